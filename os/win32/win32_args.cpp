// Program arguments and the console on Windows: the wide command line, so
// that a name outside the ANSI code page (a CP932 name on a Western system)
// arrives whole instead of as question marks, and a console that shows UTF-8.
#include "platform/native_text.h"

#include <windows.h>

#include <cstdlib>

#include <shellapi.h>

#include "os/win32/win32_text.h"

namespace qrv::platform {

namespace {

UINT g_consoleCodePage = 0; // the console's own, put back at exit

void restoreConsoleCodePage()
{
    SetConsoleOutputCP(g_consoleCodePage);
}

} // namespace

void useUtf8Console()
{
    if (g_consoleCodePage)
        return;
    UINT const current = GetConsoleOutputCP(); // 0 without a console
    if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    g_consoleCodePage = current;
    std::atexit(restoreConsoleCodePage);
}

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
