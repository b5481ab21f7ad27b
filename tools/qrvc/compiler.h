// The script compiler: turns script source into an object file of token code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::compiler {

// What becomes of warnings: statements that compile but always fail when
// they run (a text given to an integer parameter, a text in parentheses).
enum class Warnings : uint8_t {
    Off, // not reported: the default for callers that compile in memory
    Show, // reported; the object file is still written
    Errors, // reported, and any warning fails the compile like an error
};

struct Options {
    bool cp932Source = false; // the source is CP932 instead of UTF-8
    bool debugInfo = false; // write the debug-info section (names and source lines)
    Warnings warnings = Warnings::Off;
};

enum class Severity : uint8_t { Error, Warning };

struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    Severity severity = Severity::Error;
};

// Compiles source into a complete object file. On any error (or, with
// Warnings::Errors, any warning) object is left empty and the result is
// false. diagnostics holds every error and warning found, at most a few
// dozen of each, in the order they were found.
bool compile(std::string_view source, std::string const& fileName, Options const& options, std::vector<uint8_t>& object,
    std::vector<Diagnostic>& diagnostics);

// "file:line:column: message" for an error,
// "file:line:column: warning: message" for a warning.
std::string formatDiagnostic(Diagnostic const& d);

// The command and system variable tables of the language reference, as
// markdown, generated from the command table so the reference cannot drift.
std::string docTables();

} // namespace qrv::compiler
