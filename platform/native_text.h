// Native texts at a program's edge: its arguments and the paths the tools
// work with are UTF-8 inside the programs, whatever the system passes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qrv::platform {

// The program's arguments, argv[0] first, as UTF-8. POSIX systems pass bytes
// and these are taken as they are (UTF-8 locales); Windows passes the
// command line in its ANSI code page to main, which cannot hold every name,
// so there it is read again as wide text and split as the C runtime splits
// it.
std::vector<std::string> programArguments(int argc, char** argv);

// Lets the console show the UTF-8 the programs write (messages, Japanese
// error texts). A Windows console reads output in its own code page, so for
// the program's life it is set to UTF-8 and put back at exit; output to files
// and pipes, and every POSIX system, are unchanged.
void useUtf8Console();

// A native (UTF-8) path for the standard library's files and streams, and
// back; a plain std::string would be taken in the ANSI code page on Windows.
inline std::filesystem::path pathFromNative(std::string const& nativePath)
{
    return std::filesystem::path(std::u8string(nativePath.begin(), nativePath.end()));
}

inline std::string nativeFromPath(std::filesystem::path const& path)
{
    std::u8string const text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace qrv::platform
