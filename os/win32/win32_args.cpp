// Program arguments on Windows: the wide command line, so that a name
// outside the ANSI code page (a CP932 name on a Western system) arrives
// whole instead of as question marks.
#include "platform/native_text.h"

#include <windows.h>

#include <shellapi.h>

#include "os/win32/win32_text.h"

namespace qrv::platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Where the two splitters disagree (an empty command line, which
    // CommandLineToArgvW reads as the program's path, or rare quoting), the
    // C runtime's arguments are kept.
    if (!wide || count != argc) {
        if (wide)
            LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(win32::utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

} // namespace qrv::platform
