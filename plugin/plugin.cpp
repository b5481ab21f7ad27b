// Plug-in binding and calls.
#include "plugin/plugin.h"

#include "interp/errors.h"

namespace qrv {

// Binding returns 0 only when libraryBytes is zero; plug-in calls return ERR_BADCMD, and exit
// calls and unloading do nothing.
int bindPlugins(uint8_t const*, uint32_t libraryBytes, uint8_t*, uint32_t, char const*, uint32_t)
{
    return libraryBytes == 0 ? 0 : 1;
}

int callPluginFunction(int32_t) { return ERR_BADCMD; }

void runPluginExitCalls() { }

void unloadPlugins() { }

} // namespace qrv
