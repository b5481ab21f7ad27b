// Plug-in binding and calls.
//
// Decisions of this implementation:
// - Paths and decorated names are built in strings of any length, so nothing
//   is cut; a library name without its NUL within its 20 bytes is taken as
//   those 20 bytes, a function name is read only up to the end of the data
//   segment.
// - A TK_DLLFUNC index outside the function table, and a call of an entry that
//   was never resolved, fail with error 1 before any parameter is read.
// - The file's 32-bit address field cannot hold a 64-bit address: resolved
//   entries live in a side table (the field gets the low 32 bits, for show).
// - When binding fails, the libraries it already loaded are freed at once
//   (nothing of them can be called and no exit call is pending); libraries of
//   a program without functions are freed with the program like any other.
// - The archive information ("%s,%d") is cut to the 255 bytes of the
//   result-text buffer.
#include "commands/plugin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "base/errors.h"
#include "base/objfile.h"
#include "interp/cells.h"
#include "interp/params.h"
#include "interp/vars.h"
#include "platform/memgdi.h"
#include "platform/platform.h"
#include "services/files/archive.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

struct PluginFunction {
    uint32_t library = 0;
    uint32_t typeCode = 0;
    QrvPluginFunc entry = nullptr; // null: never resolved
};

struct PluginState {
    std::vector<void*> modules; // one per library table entry
    std::vector<PluginFunction> functions;
    bool librariesLoaded = false;
    bool exitCallsPending = false;
    PluginVarInfo varInfo {};
    VarRecord* varInfoSource = nullptr;
    // The variable memory passed as argument 1 of the running call.
    uint8_t const* argData = nullptr;
    uint32_t argBytes = 0;
    // The loader the libraries came from; they go back to the same one.
    platform::ModuleService* loader = nullptr;
    std::string failure; // why the last binding failed, in English
} g_plugins;

// Length of a text of at most max bytes that need not end in a NUL.
size_t boundedLength(char const* s, size_t max)
{
    void const* nul = std::memchr(s, 0, max);
    return nul ? static_cast<size_t>(static_cast<char const*>(nul) - s) : max;
}

void setWorkText(std::string const& text)
{
    copyText(workBuffer(), STRING_BUFFER_SIZE, text.c_str());
}

uint32_t hostBytesAt(void const* p)
{
    auto const* b = static_cast<uint8_t const*>(p);
    if (!b)
        return 0;
    if (g_plugins.argData && b >= g_plugins.argData && b < g_plugins.argData + g_plugins.argBytes)
        return static_cast<uint32_t>(g_plugins.argData + g_plugins.argBytes - b);
    return static_cast<uint32_t>(std::min<size_t>(screenBytesAt(b), UINT32_MAX));
}

int32_t hostIsScreen(void const* p)
{
    return isLiveScreen(p) ? 1 : 0;
}

QrvHostOps const kHostOps = {
    sizeof(QrvHostOps),
    memSetDIBColorTable,
    memCreatePalette,
    memSelectPalette,
    memDeleteObject,
    hostBytesAt,
    hostIsScreen,
};

void freeModules()
{
    for (void* m : g_plugins.modules) {
        if (m && g_plugins.loader)
            g_plugins.loader->freeModule(m);
    }
    g_plugins.modules.clear();
}

QrvArg toArg(void const* p)
{
    return reinterpret_cast<QrvArg>(p);
}

} // namespace

std::string const& pluginFailureText()
{
    return g_plugins.failure;
}

QrvHostOps const* pluginHostOps()
{
    return &kHostOps;
}

int bindPlugins(uint8_t const* libraryTable, uint32_t libraryBytes, uint8_t* functionTable, uint32_t functionBytes,
    char const* data, uint32_t dataBytes)
{
    if (g_plugins.librariesLoaded || !g_plugins.modules.empty())
        unloadPlugins();
    uint32_t libraryCount = libraryTable ? libraryBytes / LIBRARY_ENTRY_SIZE : 0;
    uint32_t functionCount = functionTable ? functionBytes / FUNCTION_ENTRY_SIZE : 0;
    g_plugins.modules.assign(libraryCount, nullptr);
    // Entries stay unresolved unless every library loads.
    g_plugins.functions.assign(functionCount, PluginFunction {});
    for (uint32_t i = 0; i < functionCount; ++i) {
        uint8_t const* e = functionTable + i * FUNCTION_ENTRY_SIZE;
        g_plugins.functions[i].library = loadLE32(e);
        g_plugins.functions[i].typeCode = loadLE32(e + 4);
    }
    if (libraryCount == 0)
        return 0;

    g_plugins.loader = &platform::modules();
    for (uint32_t i = 0; i < libraryCount; ++i) {
        char const* name = reinterpret_cast<char const*>(libraryTable + i * LIBRARY_ENTRY_SIZE + 4);
        std::string path = g_cells.exedir;
        path += '\\';
        path.append(name, boundedLength(name, LIBRARY_NAME_SIZE));
        void* m = g_plugins.loader->loadModule(path.c_str());
        if (!m) {
            g_plugins.failure = "cannot load the extension library \""
                + cp932ToUtf8(std::string(name, boundedLength(name, LIBRARY_NAME_SIZE)))
                + "\": extension libraries are looked for in the runtime's own folder \"" + cp932ToUtf8(g_cells.exedir)
                + "\" (copy it there, or bind it with qrvpack bind --plugins)";
            setWorkText(path);
            freeModules();
            return 1;
        }
        g_plugins.modules[i] = m;
        auto init = reinterpret_cast<QrvPluginFunc>(g_plugins.loader->findSymbol(m, "_" QRV_PLUGIN_INIT_NAME "@16"));
        if (init)
            init(toArg(&kHostOps), sizeof(QrvHostOps), 0, 0);
    }
    if (functionCount == 0)
        return 0;

    for (uint32_t i = 0; i < functionCount; ++i) {
        PluginFunction& f = g_plugins.functions[i];
        uint32_t nameOffset = loadLE32(functionTable + i * FUNCTION_ENTRY_SIZE + 8);
        std::string decorated = "_";
        if (data && nameOffset < dataBytes)
            decorated.append(data + nameOffset, boundedLength(data + nameOffset, dataBytes - nameOffset));
        decorated += "@16";
        void* entry = f.library < libraryCount
            ? g_plugins.loader->findSymbol(g_plugins.modules[f.library], decorated.c_str())
            : nullptr;
        if (!entry) {
            g_plugins.failure = "the extension library has no function \"" + decorated.substr(1, decorated.size() - 4)
                + "\" (exported as \"" + decorated + "\" or under its bare name)";
            setWorkText(decorated);
            for (PluginFunction& g : g_plugins.functions)
                g.entry = nullptr;
            freeModules();
            return 1;
        }
        f.entry = reinterpret_cast<QrvPluginFunc>(entry);
        storeLE32(
            functionTable + i * FUNCTION_ENTRY_SIZE + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry)));
    }
    g_plugins.librariesLoaded = true;
    g_plugins.exitCallsPending = true;
    return 0;
}

int callPluginFunction(int32_t value)
{
    // Checked before any token is read; the dispatcher skips the rest of a
    // failed statement when errors are ignored.
    int64_t index = int64_t(value) - TABLE_TOKEN_BASE;
    if (index < 0 || index >= static_cast<int64_t>(g_plugins.functions.size()))
        return ERR_BADCMD;
    PluginFunction const& f = g_plugins.functions[static_cast<size_t>(index)];
    if (!f.entry)
        return ERR_BADCMD;
    beginParams();
    uint32_t const type = f.typeCode;

    QrvArg a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    VarRecord* infoSource = nullptr;
    uint8_t const* argData = nullptr;
    uint32_t argBytes = 0;
    switch (type & DLLF_ARG1_MASK) {
    case DLLF_ARG1_INT:
        a1 = readIntParam(0);
        break;
    case DLLF_ARG1_VARPTR: {
        VarElem e = readVarParam();
        if (!e)
            return ERR_VARPARAM;
        a1 = toArg(e.ptr);
        argData = e.ptr;
        argBytes = e.avail;
        break;
    }
    case DLLF_ARG1_SCREEN: {
        ScreenRecord* r = currentScreen();
        if (!r)
            return ERR_RANGE;
        a1 = toArg(r);
        break;
    }
    case DLLF_ARG1_VARINFO: {
        VarElem e = readVarParam();
        if (!e)
            return ERR_VARPARAM;
        // Whatever index was written, the whole variable is passed.
        argData = e.var->data;
        argBytes = varExtent(e.var);
        if (type & DLLF_LIVEVAR) {
            a1 = toArg(e.var);
        } else {
            VarRecord const* v = e.var;
            PluginVarInfo& info = g_plugins.varInfo;
            info.type = v->type;
            info.storage = v->storage;
            info.unit = static_cast<int16_t>(v->unit);
            info.dim1 = static_cast<int16_t>(v->dim1);
            info.dim2 = static_cast<int16_t>(v->dim2);
            info.dim3 = static_cast<int16_t>(v->dim3);
            info.dim4 = static_cast<int16_t>(v->dim4);
            info.data = v->data;
            infoSource = e.var;
            a1 = toArg(&info);
        }
        break;
    }
    }

    if (type & DLLF_ARG2_STR) {
        char const* s = readStrParam();
        // The accumulator holds the text until the next string evaluation;
        // the plug-in gets its own copy in the work buffer.
        copyText(workBuffer(), STRING_BUFFER_SIZE, s ? s : "");
        a2 = toArg(workBuffer());
    } else {
        a2 = readIntParam(0);
    }
    a3 = readIntParam(0);
    switch (type & DLLF_ARG4_MASK) {
    case DLLF_ARG4_INT:
        a4 = readIntParam(0);
        break;
    case DLLF_ARG4_RESULTBUF:
        a4 = toArg(g_cells.resultText);
        break;
    case DLLF_ARG4_ARCHIVEINFO:
        copyText(g_cells.resultText, RESULT_TEXT_SIZE, archiveInfo().c_str());
        a4 = toArg(g_cells.resultText);
        break;
    case DLLF_ARG4_PALETTE:
        a4 = toArg(workPalette());
        break;
    }
    if (int err = paramError())
        return err;

    if (infoSource)
        g_plugins.varInfoSource = infoSource;
    g_plugins.argData = argData;
    g_plugins.argBytes = argBytes;
    int32_t r = f.entry(a1, a2, a3, a4);
    g_plugins.argData = nullptr;
    g_plugins.argBytes = 0;

    g_cells.stat = r;
    if (r < 0) {
        // -INT32_MIN wraps to itself, as 32-bit arithmetic does.
        g_cells.stat = static_cast<int32_t>(0u - static_cast<uint32_t>(r));
        if ((type & DLLF_ARG1_MASK) == DLLF_ARG1_VARINFO && !(type & DLLF_LIVEVAR) && infoSource) {
            // Only the two types the interpreter knows; anything else would
            // leave the variable unreadable.
            int16_t t = g_plugins.varInfo.type;
            if (t == QRV_VAR_STRING || t == QRV_VAR_INT)
                setVarType(infoSource, t);
        }
        return 0;
    }
    if (r <= 255)
        return r;
    setSliceResult(r & QRV_RESULT_WAIT_MASK);
    g_cells.stat = 0;
    return 0;
}

void runPluginExitCalls()
{
    if (!g_plugins.exitCallsPending)
        return;
    // Cleared first: an exit function that ends up here again finds nothing to do.
    g_plugins.exitCallsPending = false;
    for (PluginFunction const& f : g_plugins.functions) {
        if ((f.typeCode & DLLF_EXITCALL) && f.entry)
            f.entry(0, 0, 0, 0);
    }
}

void unloadPlugins()
{
    // Every library that was loaded is freed, also when the program declared
    // no functions (the bound flags stay clear then).
    freeModules();
    g_plugins.functions.clear();
    g_plugins.exitCallsPending = false;
    g_plugins.librariesLoaded = false;
    g_plugins.varInfoSource = nullptr;
}

} // namespace qrv
