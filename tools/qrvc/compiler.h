// The script compiler: turns script source into an object file of token code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::compiler {

struct Options {
    bool cp932Source = false; // the source is CP932 instead of UTF-8
    bool debugInfo = false; // write the debug-info section (names and source lines)
};

struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

// Compiles source into a complete object file. On any error object is left
// empty, diagnostics holds every error found (at most a few dozen) and the
// result is false.
bool compile(std::string_view source, std::string const& fileName, Options const& options, std::vector<uint8_t>& object,
    std::vector<Diagnostic>& diagnostics);

// "file:line:column: message"
std::string formatDiagnostic(Diagnostic const& d);

// The command and system variable tables of the language reference, as
// markdown, generated from the command table so the reference cannot drift.
std::string docTables();

} // namespace qrv::compiler
