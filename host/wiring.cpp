// The runtime's layers joined at start-up: each lower layer reaches the ones
// above it only through the hooks installed here, once.
#include "host/host.h"

#include <algorithm>
#include <cstdint>

#include "commands/command_table.h"
#include "commands/objects.h"
#include "commands/plugin.h"
#include "interp/hooks.h"
#include "interp/vars.h"
#include "platform/memgdi.h"
#include "platform/platform.h"
#include "services/screen/screen.h"
#include "services/screen/text.h"

namespace qrv {

namespace {

int32_t screenValue(int code)
{
    switch (code) {
    case SCREEN_POS_X:
    case SCREEN_POS_Y:
        if (ScreenRecord const* r = currentScreen())
            return code == SCREEN_POS_X ? r->posX : r->posY;
        return 0;
    case SCREEN_SIZE_X:
        return screenSizeX();
    default:
        return screenSizeY();
    }
}

bool screenMemory(int which, int id, ScreenMemory& out)
{
    ScreenRecord* s = which == 2 ? screenRecord(id) : currentScreen();
    if (!s)
        return false;
    if (which == 0) {
        // The buffer as the runtime made it, whatever the record now says.
        out.data = s->pixels;
        out.avail = static_cast<uint32_t>(std::min<size_t>(screenBufferBytes(s), UINT32_MAX));
        out.size = static_cast<uint32_t>(s->width) * static_cast<uint32_t>(s->height) * 3;
        return out.avail != 0;
    }
    out.data = reinterpret_cast<uint8_t*>(s);
    out.avail = sizeof(ScreenRecord);
    out.size = 772; // the record's fields as scripts know them
    return true;
}

} // namespace

void installRuntimeHooks()
{
    ProgramHooks program {};
    program.bindLibraries = bindPlugins;
    program.libraryFailure = [] { return pluginFailureText(); };
    program.unloadLibraries = unloadPlugins;
    program.callLibraryFunction = callPluginFunction;
    program.textOutputStep = textOutputStep;
    program.screenValue = screenValue;
    program.screenMemory = screenMemory;
    installProgramHooks(program);

    screenHooks().storageGone = forgetStorage;
    screenHooks().releaseFont = releaseScreenText;
    installObjectHooks();
    setObjectResumeHandler([] { setHostState(0); });
    setMemDCHostOps(pluginHostOps());
    platform::installSystemModules(platform::createOsModuleService());
    installCommands();
}

} // namespace qrv
