// Command-line parsing.
#include "host/commandline.h"

namespace qrv {

std::string readCommandToken(std::string_view line, size_t& pos)
{
    std::string token;
    bool quoted = false;
    while (pos < line.size()) {
        char c = line[pos];
        if (c == ' ' && !quoted) {
            // One space is consumed, so after two spaces in a row the next call returns an empty
            // token.
            ++pos;
            break;
        }
        ++pos;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Past the limit the scan goes on without storing, so pos still ends up behind the whole
        // token.
        if (token.size() + 1 < COMMAND_TOKEN_LIMIT)
            token += c;
    }
    return token;
}

CommandLine parseCommandLine(std::string_view raw)
{
    CommandLine cl;
    size_t pos = 0;
    readCommandToken(raw, pos); // the program's own name
    // Copied before the prefixes are skipped, so tail keeps them.
    cl.tail = std::string(raw.substr(pos));
    if (pos < raw.size() && raw[pos] == '*') {
        cl.fullScreen = true;
        ++pos;
    }
    // Tested after the star: "*@a.ax" loses both prefixes, but "@*a.ax" gives the name "*a.ax" and
    // no full screen.
    if (pos < raw.size() && raw[pos] == '@')
        ++pos;
    cl.objectName = readCommandToken(raw, pos);
    cl.argline = std::string(raw.substr(pos));
    if (cl.argline.size() >= ARGLINE_LIMIT)
        cl.argline.resize(ARGLINE_LIMIT - 1);
    return cl;
}

} // namespace qrv
