// Text copied into buffers of a fixed size: lines (getline and text output)
// and whole texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrv {

// Copies text into dst, cut to size - 1 bytes and always terminated.
void copyText(char* dst, size_t size, char const* text);

// Copies one line of text, starting at pos, into dest (at most destSize - 1
// bytes, always terminated). A line ends at the byte 0, at the delimiter (when
// it is not 0) or at a CR; a CR followed by an LF ends it too. pos moves past
// the terminator, also when the line did not fit dest. At most textSize
// bytes of text are read. Returns true when the byte 0 (or the end of the
// readable text) ended the line.
bool readLineBounded(char const* text, uint32_t textSize, uint32_t& pos, char* dest, uint32_t destSize, int delimiter);

// readLineBounded over a NUL-terminated text.
bool readLine(char const* text, uint32_t& pos, char* dest, uint32_t destSize, int delimiter);

} // namespace qrv
