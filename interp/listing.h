// Object-file listing: header, tables and the token code decoded statement by
// statement with word offsets, for finding out what a script really does.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qrv {

// The debug-info section, when a script was compiled with debugging
// information, is ours alone (the runtime carries it without reading it):
//   "QDBG", u32 version 1,
//   u32 length + bytes of the source file name,
//   u32 variable count, that many NUL-terminated names in index order,
//   u32 label count, that many NUL-terminated names in index order (empty for
//       labels the compiler made),
//   u32 user-command count, that many NUL-terminated names in table order,
//   u32 statement count, that many (u32 code-word offset, u32 source line).
// All numbers little-endian. The listing shows names and lines from it.

// Lists a complete object file. A file too short for its header or without
// the magic gives an empty result and a message in error; anything else is
// listed as the loader would read it (a short file's missing bytes read as
// zero, noted in the listing).
std::string listObject(std::span<uint8_t const> file, std::string& error);

} // namespace qrv
