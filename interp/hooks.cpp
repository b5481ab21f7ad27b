// The interpreter's hooks and their defaults.
#include "interp/hooks.h"

#include "base/errors.h"
#include "interp/params.h"

#include <cstdio>

namespace qrv {

namespace {

// Keeps one table of callbacks that the interpreter reaches through programHooks(). It starts as a
// copy of DEFAULTS and installProgramHooks() refills it slot by slot, so no slot is ever null and
// callers need not test one.
int noLibraries(uint8_t const*, uint32_t libraryBytes, uint8_t*, uint32_t, char const*, uint32_t)
{
    if (libraryBytes == 0)
        return 0;
    std::snprintf(workBuffer(), STRING_BUFFER_SIZE, "%s", "extension libraries");
    return 1;
}

std::string noLibraryFailure()
{
    return "this runtime loads no extension libraries";
}

ProgramHooks const DEFAULTS = {
    noLibraries,
    noLibraryFailure,
    [] {},
    [](int32_t) { return int(ERR_BADCMD); },
    [] { return int32_t(0); },
    [](int) { return int32_t(0); },
    [](int, int, ScreenMemory&) { return false; },
};

ProgramHooks g_hooks = DEFAULTS;

template<typename F> void take(F& slot, F given, F fallback)
{
    slot = given ? given : fallback;
}

} // namespace

void installProgramHooks(ProgramHooks const& h)
{
    // A null entry puts the default back, not the hook installed before: a second call that sets
    // only screenValue drops the library hooks of the first. Code that changes one hook must pass
    // the others again.
    take(g_hooks.bindLibraries, h.bindLibraries, DEFAULTS.bindLibraries);
    take(g_hooks.libraryFailure, h.libraryFailure, DEFAULTS.libraryFailure);
    take(g_hooks.unloadLibraries, h.unloadLibraries, DEFAULTS.unloadLibraries);
    take(g_hooks.callLibraryFunction, h.callLibraryFunction, DEFAULTS.callLibraryFunction);
    take(g_hooks.textOutputStep, h.textOutputStep, DEFAULTS.textOutputStep);
    take(g_hooks.screenValue, h.screenValue, DEFAULTS.screenValue);
    take(g_hooks.screenMemory, h.screenMemory, DEFAULTS.screenMemory);
}

ProgramHooks const& programHooks()
{
    return g_hooks;
}

} // namespace qrv
