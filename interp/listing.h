// Object-file listing: header, tables and the token code decoded statement by
// statement with word offsets, for finding out what a script really does.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qrv {

// Names and source lines come from the debug-info section when there is one
// (interp/debug_info.h).

// Lists a complete object file. A file too short for its header or without
// the magic gives an empty result and a message in error; anything else is
// listed as the loader would read it (a short file's missing bytes read as
// zero, noted in the listing).
std::string listObject(std::span<uint8_t const> file, std::string& error);

} // namespace qrv
