// The file-type filter of the file dialogs, built from an extension and a
// description.
#pragma once

#include <cstddef>

namespace qrv {

constexpr size_t FILTER_BUFFER_SIZE = 128;
constexpr size_t FILE_NAME_BUFFER_SIZE = 260;
constexpr size_t EXTENSION_SIZE = 16;
constexpr size_t DESCRIPTION_SIZE = 128;

// Builds the filter list for extension ext (without its dot; "" = "*") and
// description desc ("" = the extension followed by the half-width katakana
// word for "file") into filter (FILTER_BUFFER_SIZE bytes), and the initial
// name "*." + extension into fileName (FILE_NAME_BUFFER_SIZE bytes).
//
// The text "DESC (*.EXT)@*.EXT@" (left out when the extension starts with
// "*") and the all-files entry are turned into the list by a walk over its
// bytes: a byte with the high bit set is taken as the first byte of a
// double-byte character and the byte after it is skipped; every other "@"
// becomes a NUL. Texts that do not fit are cut: the extension to 15 bytes,
// the description to 127, the filter text to 126 so that the list always
// ends in two NULs. Returns the number of bytes of the list up to and
// including its final NUL.
size_t buildFileFilter(char const* ext, char const* desc, char* filter, char* fileName);

} // namespace qrv
