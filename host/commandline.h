// The runtime's command line: "*" (full screen) and "@" prefixes, the object
// file name (double quotes group spaces) and the text handed to scripts.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

constexpr size_t COMMAND_TOKEN_LIMIT = 2048;
constexpr size_t OBJECT_NAME_LIMIT = 256; // longer names are refused
constexpr size_t ARGLINE_LIMIT = 256; // the command-line string is cut to 255 bytes

// Reads one token from pos: characters up to a space outside double quotes;
// a quote toggles the quoted state and is not copied; the terminating space
// is consumed. Tokens are cut at COMMAND_TOKEN_LIMIT - 1 bytes.
std::string readCommandToken(std::string_view line, size_t& pos);

struct CommandLine {
    bool fullScreen = false;
    std::string objectName; // empty: "start.ax"
    std::string argline; // text after the object name
    std::string tail; // everything after the program name
};

CommandLine parseCommandLine(std::string_view raw);

} // namespace qrv
