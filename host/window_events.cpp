// Window events: what the main window's and the other screen windows'
// procedures do with them. Close requests go to the exit label when one is
// set; timers, focus and handled close requests resume a waiting program.
#include "base/errors.h"
#include "commands/media.h"
#include "commands/objects.h"
#include "host/host.h"
#include "interp/cells.h"
#include "interp/dispatch.h"
#include "services/screen/screen.h"
#include "services/screen/scroll.h"

namespace qrv {

namespace {

ScreenRecord* recordOf(platform::Event const& e)
{
    if (e.screen >= 0)
        return screenRecord(e.screen);
    return recordForWindow(platform::windowHandle(e.window));
}

// The record of the window the event names; nullptr when it names none or
// a window no screen has (recordOf falls back to the main record there).
ScreenRecord* namedRecord(platform::Event const& e)
{
    ScreenRecord* r = recordOf(e);
    if (!r || e.screen >= 0)
        return r;
    return e.window && reinterpret_cast<intptr_t>(r->window) == static_cast<intptr_t>(e.window) ? r : nullptr;
}

// Windows of screen types 3 and 7 run the main procedure, the others the
// screen procedure.
bool isMainProcedure(ScreenRecord const* r)
{
    return !r || r->screenType == SCREEN_MAIN || r->screenType == SCREEN_PREVIEW;
}

void closeRequest(ScreenRecord const* r)
{
    bool main = isMainProcedure(r);
    if (int32_t label = exitLabel()) {
        setPendingJump(label);
        setHostState(0);
        if (!main)
            g_startup.saverGrace = 4;
        return;
    }
    if (!main && g_startup.saverGrace != 0)
        return;
    // Destroying any screen window ends the program.
    closeMainWindow();
}

// A running screen saver ends on input after its grace period.
void saverInputCheck(ScreenRecord const* r)
{
    platform::input().cursorPos(g_startup.savedCursorX, g_startup.savedCursorY);
    if (g_startup.saverGrace == 0)
        closeRequest(r);
}

} // namespace

void handleEvent(platform::Event const& e)
{
    using platform::EventType;
    switch (e.type) {
    case EventType::Timer:
        if (hostState() == SLICE_EVENTWAIT) {
            platform::events().killTimer();
            setHostState(0);
        }
        break;
    case EventType::FocusIn:
        // Only the main window getting the focus ends a focus wait.
        if (ScreenRecord* r = namedRecord(e); r && isMainProcedure(r) && hostState() == SLICE_FOCUSWAIT)
            setHostState(0);
        break;
    case EventType::Close:
        closeRequest(recordOf(e));
        break;
    case EventType::MouseMove:
        g_cells.ptrx = e.a & 0xFFFF;
        g_cells.ptry = e.b & 0xFFFF;
        if (g_startup.saverInput && !isMainProcedure(recordOf(e))
            && (g_cells.ptrx != g_startup.savedCursorX || g_cells.ptry != g_startup.savedCursorY))
            saverInputCheck(recordOf(e));
        break;
    case EventType::Key:
        if (e.b && g_startup.saverInput && !isMainProcedure(recordOf(e)))
            saverInputCheck(recordOf(e));
        break;
    case EventType::Command:
        // Control reports delivered as events (a backend whose controls do
        // not report through the control service's handler).
        if (e.a >= 0x4000)
            objectNotify(isMainProcedure(recordOf(e)) ? screenRecord(0) : recordOf(e), static_cast<uint32_t>(e.a));
        break;
    case EventType::Scroll:
        // Scroll bars exist on sizeable windows only (the screen procedure).
        if (ScreenRecord* r = recordOf(e); r && !isMainProcedure(r))
            scrollRequest(r, e.a, e.b, e.c);
        break;
    case EventType::MediaNotify:
        mediaNotify(e.a);
        break;
    case EventType::MediaFrame:
        mediaFrame();
        break;
    case EventType::Paint:
        if (ScreenRecord* r = recordOf(e)) {
            paintScreen(r);
            // A resize the runtime made itself has been painted: size
            // changes count as the user's again.
            if (!isMainProcedure(r))
                r->resizeGuard = 0;
        }
        break;
    case EventType::Size:
        // A sizeable window never shows more than its buffer: every size
        // change the user makes re-fits it (a screen window's procedure).
        if (ScreenRecord* r = recordOf(e); r && !isMainProcedure(r) && r->resizeGuard == 0)
            scrollSetup(r, e.a, e.b);
        break;
    case EventType::ErrorReport:
        // Whoever sent it left the text in the string work buffer.
        reportError();
        break;
    case EventType::Menu:
        if (e.a == platform::ABOUT_ITEM) {
            platform::dialogs().messageBox(e.window, aboutText(), "QRV information", platform::MB_ICONINFO_);
        }
        break;
    default:
        break;
    }
}

} // namespace qrv
