// Plug-ins on the web: a page cannot load libraries, so the ones that come
// with the runtime are linked into it and found here by name. A script's
// "#lib" name is matched without its folder, its ".dll" or ".so" and ASCII
// case; any other name fails as a library that is not there.
#include <cstring>
#include <string>

#include "backends/web/web_backend.h"
#include "base/qrvplugin.h"

// The koru functions, one QRV_BUILTIN(name) per export (generated from
// tests/koru_exports.txt by the build).
#define QRV_BUILTIN(name) extern "C" int32_t QRV_PLUGIN_CALL name(QrvArg, QrvArg, QrvArg, QrvArg);
#include "builtin_koru.inc"
#undef QRV_BUILTIN

namespace qrv::platform::web {

namespace {

struct Symbol {
    char const* name;
    QrvPluginFunc function;
};

#define QRV_BUILTIN(name) { #name, name },
Symbol const kKoru[] = {
#include "builtin_koru.inc"
};
#undef QRV_BUILTIN

struct BuiltinModule {
    char const* name; // lower case, without suffix
    Symbol const* symbols;
    size_t count;
};

BuiltinModule const kModules[] = {
    { "koru", kKoru, sizeof kKoru / sizeof kKoru[0] },
};

std::string moduleName(char const* path)
{
    std::string name(path);
    size_t const slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (char const* suffix : { ".dll", ".so" }) {
        size_t const n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    return name;
}

class BuiltinModules final : public ModuleService {
public:
    void* loadModule(char const* path) override
    {
        if (!path || !*path)
            return nullptr;
        std::string const name = moduleName(path);
        for (auto const& m : kModules) {
            if (name == m.name)
                return const_cast<BuiltinModule*>(&m);
        }
        return nullptr;
    }

    // Decorated names ("_name@16") or plain ones.
    void* findSymbol(void* module, char const* decoratedName) override
    {
        if (!module || !decoratedName)
            return nullptr;
        std::string name(decoratedName);
        if (name.size() > 4 && name[0] == '_' && name.compare(name.size() - 3, 3, "@16") == 0)
            name = name.substr(1, name.size() - 4);
        auto const* m = static_cast<BuiltinModule const*>(module);
        for (size_t i = 0; i < m->count; ++i) {
            if (name == m->symbols[i].name)
                return reinterpret_cast<void*>(m->symbols[i].function);
        }
        return nullptr;
    }

    void freeModule(void*) override { }
};

} // namespace

std::unique_ptr<ModuleService> createBuiltinModuleService()
{
    return std::make_unique<BuiltinModules>();
}

} // namespace qrv::platform::web
