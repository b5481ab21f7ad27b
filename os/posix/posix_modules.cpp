// Plug-in libraries on POSIX systems: dlopen and dlsym behind ModuleService.
//
// Scripts name Windows libraries ("koru.dll") in the runtime's directory. A
// path is first resolved with the script file-name rule (CP932 to UTF-8, "\"
// as separator, ASCII case ignored when the exact name is missing); a name
// ending in ".dll" (any case) is then looked for as the shared library with
// the same base name and the suffix ".so" ("koru.dll" -> "koru.so"), and
// only when that does not exist under the name as written. Exports are found
// under the decorated name "_name@16" or, failing that, under the plain base
// name, which is how plug-ins built for this platform export them.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/platform.h"

namespace qrv::fs {

namespace {

bool endsWithDll(std::string const& s)
{
    if (s.size() < 4)
        return false;
    char const* e = s.c_str() + s.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'd' && (e[2] | 0x20) == 'l' && (e[3] | 0x20) == 'l';
}

} // namespace

std::vector<std::string> pluginFileNames(std::string const& scriptName)
{
    if (!endsWithDll(scriptName))
        return { scriptName };
    return { scriptName.substr(0, scriptName.size() - 4) + ".so", scriptName };
}

} // namespace qrv::fs

namespace qrv::platform {

namespace {

void* openLibrary(std::string const& native)
{
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

class PosixModuleService final : public ModuleService {
public:
    void* loadModule(char const* path) override
    {
        if (!path || !*path)
            return nullptr;
        for (std::string const& name : fs::pluginFileNames(path)) {
            if (!fs::exists(name.c_str()))
                continue;
            if (void* m = openLibrary(fs::nativePath(name.c_str())))
                return m;
        }
        return nullptr;
    }

    void* findSymbol(void* module, char const* decoratedName) override
    {
        if (!module || !decoratedName)
            return nullptr;
        if (void* p = dlsym(module, decoratedName))
            return p;
        // "_name@16" -> "name"
        size_t n = std::strlen(decoratedName);
        if (n > 4 && decoratedName[0] == '_' && std::strcmp(decoratedName + n - 3, "@16") == 0) {
            std::string base(decoratedName + 1, n - 4);
            return dlsym(module, base.c_str());
        }
        return nullptr;
    }

    void freeModule(void* module) override
    {
        if (module)
            dlclose(module);
    }
};

} // namespace

std::unique_ptr<ModuleService> createOsModuleService()
{
    return std::make_unique<PosixModuleService>();
}

// Where service modules are looked for, in order: QRV_MODULE_DIR when set,
// the runtime's own directory, then the directories of an installed runtime
// (a bound program copied elsewhere uses the installed desktop modules).
std::vector<std::string> serviceModuleDirs()
{
    std::vector<std::string> dirs;
    if (char const* dir = std::getenv("QRV_MODULE_DIR"); dir && *dir)
        dirs.emplace_back(dir);
    std::string const exe = fs::executablePath();
    dirs.push_back(exe.substr(0, exe.rfind('/') + 1));
#ifdef QRV_INSTALLED_MODULE_DIR
    dirs.emplace_back(QRV_INSTALLED_MODULE_DIR);
#endif
    dirs.emplace_back("/usr/lib/quarve");
    return dirs;
}

void* loadServiceModule(char const* module, char const* factory, std::string& error)
{
    std::string looked;
    for (std::string dir : serviceModuleDirs()) {
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        std::string const path = dir + module + ".so";
        if (::access(path.c_str(), F_OK) != 0) {
            looked += (looked.empty() ? "" : ", ") + dir;
            continue;
        }
        // RTLD_LOCAL: the module's toolkit symbols stay its own; it finds the
        // runtime's through the program, which exports them.
        void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m) {
            char const* why = dlerror();
            error = why ? why : path + ": cannot be loaded";
            return nullptr;
        }
        void* f = dlsym(m, factory);
        if (!f) {
            error = path + " has no " + factory;
            dlclose(m);
        }
        return f;
    }
    error = std::string(module) + ".so is not installed (looked in " + looked + ")";
    return nullptr;
}

} // namespace qrv::platform
