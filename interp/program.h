// Loading and releasing the object program.
#pragma once

#include <cstddef>
#include <string>

namespace qrv {

// Reads the named object file into the program record. Returns 0, or 1 with
// the failure text in the string work buffer.
int loadObjectFile(char const* name);

// Why the last loadObjectFile failed, in English with the places it looked
// (the work buffer keeps the runtime's own text), or "".
std::string const& loadFailureText();

// Bytes the last loadObjectFile asked the allocator for (sections and the
// variable table), kept for tests of its memory bounds.
size_t loaderReservedBytes();

// Fresh pool and program, then loadObjectFile; on success the first token is
// current. Returns 0 or -1.
int startProgram(char const* name);

// Frees the program's variables, sections, pool and libraries.
void releaseProgram();

bool programLoaded();

// Copies a text into the string work buffer (cut to fit).
void copyTextToWork(char const* text);

} // namespace qrv
