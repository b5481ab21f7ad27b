// Program start on Windows: CreateProcess for command lines, ShellExecute
// for "open" and "print".
//
// The command line is handed to the new program as the script wrote it (it
// splits its own arguments); only the program is looked up first, in the
// current directory and along PATH with ".exe" assumed, so that a missing
// program is reported instead of searched for by the system in other places.
#include <windows.h>

#include <string>
#include <vector>

#include "os/win32/win32_text.h"
#include "platform/platform.h"

namespace qrv::platform {

namespace {

// Full path of the program named by the first argument, or "".
std::wstring findProgram(char const* commandLine)
{
    std::vector<std::string> args = splitCommandLine(commandLine);
    if (args.empty() || args[0].empty())
        return {};
    std::wstring const name = win32::wideFromCp932(args[0]);
    wchar_t buf[MAX_PATH * 4];
    DWORD const n = SearchPathW(nullptr, name.c_str(), L".exe", DWORD(std::size(buf)), buf, nullptr);
    if (n == 0 || n >= std::size(buf))
        return {};
    DWORD const attributes = GetFileAttributesW(buf);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return std::wstring(buf, n);
}

class Win32Process final : public ProcessService {
public:
    bool startProgram(char const* commandLine, int32_t showState) override
    {
        std::wstring const program = findProgram(commandLine);
        if (program.empty())
            return false;
        std::wstring line = win32::wideFromCp932(commandLine);
        STARTUPINFOW si {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = WORD(showState);
        PROCESS_INFORMATION pi {};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    }

    bool openDocument(char const* verb, char const* file, int32_t showState) override
    {
        if (!verb || !file || !*file)
            return false;
        std::wstring const v = win32::wideFromCp932(verb);
        std::wstring const f = win32::wideFromCp932(file);
        HINSTANCE const r = ShellExecuteW(nullptr, v.c_str(), f.c_str(), nullptr, nullptr, showState);
        return reinterpret_cast<INT_PTR>(r) > 32;
    }

    bool programExists(char const* commandLine) override { return !findProgram(commandLine).empty(); }
};

} // namespace

std::unique_ptr<ProcessService> createOsProcessService()
{
    return std::make_unique<Win32Process>();
}

} // namespace qrv::platform
