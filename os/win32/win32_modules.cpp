// Plug-in libraries on Windows: LoadLibrary and GetProcAddress.
//
// A library is loaded by the path the script gives, resolved like any script
// name; a bare name is never searched for along the system's DLL path, so a
// library of the same name elsewhere cannot stand in for the one beside the
// script. Exports are found under the decorated name ("_name@16"), or the
// plain base name that a library exported through a .def file carries.
#include <windows.h>

#include <cstring>
#include <string>

#include "os/win32/win32_text.h"
#include "platform/fs.h"
#include "platform/platform.h"

namespace qrv::platform {

namespace {

class Win32ModuleService final : public ModuleService {
public:
    void* loadModule(char const* path) override
    {
        if (!path || !*path || !fs::exists(path))
            return nullptr;
        std::wstring const wide = win32::wideFromCp932(path);
        // A full path, so LoadLibrary takes exactly this file; the library's
        // own dependencies are looked for beside it first.
        DWORD const n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (n == 0)
            return nullptr;
        std::wstring full(n, L'\0');
        DWORD const got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
        if (got == 0 || got >= n)
            return nullptr;
        full.resize(got);
        // No error box for a file that is no library: the load just fails.
        UINT const old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE m = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(old);
        return reinterpret_cast<void*>(m);
    }

    void* findSymbol(void* module, char const* decoratedName) override
    {
        if (!module || !decoratedName)
            return nullptr;
        auto const m = static_cast<HMODULE>(module);
        if (FARPROC p = GetProcAddress(m, decoratedName))
            return reinterpret_cast<void*>(p);
        // "_name@16" -> "name"
        size_t const n = std::strlen(decoratedName);
        if (n > 4 && decoratedName[0] == '_' && std::strcmp(decoratedName + n - 3, "@16") == 0) {
            std::string const base(decoratedName + 1, n - 4);
            return reinterpret_cast<void*>(GetProcAddress(m, base.c_str()));
        }
        return nullptr;
    }

    void freeModule(void* module) override
    {
        if (module)
            FreeLibrary(static_cast<HMODULE>(module));
    }
};

} // namespace

// The Windows build has its backend built in; service modules are DLLs
// beside the runtime all the same.
void* loadServiceModule(char const* module, char const* factory, std::string& error)
{
    std::wstring path = win32::wideFromUtf8(fs::executablePath());
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + win32::wideFromUtf8(module) + L".dll";
    HMODULE m = LoadLibraryW(path.c_str());
    if (!m) {
        error = win32::utf8FromWide(path) + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto f = reinterpret_cast<void*>(GetProcAddress(m, factory));
    if (!f) {
        error = win32::utf8FromWide(path) + " has no " + factory;
        FreeLibrary(m);
    }
    return f;
}

std::unique_ptr<ModuleService> createOsModuleService()
{
    return std::make_unique<Win32ModuleService>();
}

} // namespace qrv::platform

namespace qrv::fs {

// Windows loads the library under the name the script gives.
std::vector<std::string> pluginFileNames(std::string const& scriptName)
{
    return { scriptName };
}

} // namespace qrv::fs
