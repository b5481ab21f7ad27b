// Screen commands: screen, buffer, barescreen, gsel, redraw, winsize, title,
// noop and wipe.
#include <cstddef>

#include <string>

#include "base/saturate.h"
#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "platform/platform.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

// buffer, screen and barescreen: id, width, height, palette mode, x, y, view
// width and view height. An id outside 0 to 7 does nothing; a size outside
// 1..MAX_SCREEN_SIDE (or a buffer too large) is refused with error 3.
int makeScreen(int typeForId(int))
{
    beginParams();
    int32_t id = readIntParam(0);
    int32_t width = readIntParam(640);
    int32_t height = readIntParam(480);
    int32_t palette = readIntParam(g_cells.palmode);
    int32_t x = readIntParam(-1);
    int32_t y = readIntParam(-1);
    // The view defaults to the size just read, so the order of these reads matters: width 320 and
    // height 200 with nothing after them give a 320 by 200 view.
    int32_t viewWidth = readIntParam(width);
    int32_t viewHeight = readIntParam(height);
    if (int e = paramError())
        return e;
    int type = typeForId(id);
    int result = createScreen(id, type, x, y, viewWidth, viewHeight, width, height, palette);
    // This runs before the result is looked at, so a window request that createScreen refused also
    // sets SLICE_CATCHUP; a SCREEN_BUFFER request never does.
    if (type != SCREEN_BUFFER)
        setSliceResult(SLICE_CATCHUP);
    return result == CREATE_BAD_SIZE ? ERR_RANGE : 0;
}

} // namespace

int cmdBuffer()
{
    return makeScreen([](int) { return int(SCREEN_BUFFER); });
}

int cmdScreen()
{
    // Ids 0 and 1 become SCREEN_MAIN and ids from 2 up SCREEN_SIZEABLE; the id arrives unchecked,
    // so a negative one also yields SCREEN_MAIN here.
    return makeScreen([](int id) { return int(id <= 1 ? SCREEN_MAIN : SCREEN_SIZEABLE); });
}

int cmdBarescreen()
{
    return makeScreen([](int) { return int(SCREEN_POPUP); });
}

int cmdGsel()
{
    beginParams();
    int32_t id = readIntParam(0);
    int32_t mode = readIntParam(0);
    if (int e = paramError())
        return e;
    // Selecting comes first because currentScreen below must return the newly chosen record; mode
    // 0 stops at that and leaves the window alone.
    if (!selectScreen(id))
        return ERR_RANGE;
    platform::WindowService& ws = platform::windows();
    ScreenRecord* r = currentScreen();
    if (mode < 0) {
        ws.showWindow(platform::windowOf(r), false);
    } else if (mode > 0) {
        ws.showWindow(platform::windowOf(r), true);
        ws.activateWindow(platform::windowOf(r), mode >= 2);
    }
    return 0;
}

int cmdRedraw()
{
    beginParams();
    int32_t mode = readIntParam(1);
    int32_t x = readIntParam(0);
    int32_t y = readIntParam(0);
    int32_t w = readIntParam(0);
    int32_t h = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    if (mode == 0) {
        r->redraw = 0;
        return 0;
    }
    // Modes below 2 draw at once, negative ones included. From 2 up only the flag changes, through
    // the low bit taken at the end: 2 stores 0 and 3 stores 1.
    if (mode < 2) {
        r->redraw = 1;
        // A zero width or height selects a full refresh, and x and y are then ignored.
        if (w != 0 && h != 0)
            refreshRect(r, x, y, w, h);
        else
            refreshAll(r);
    }
    r->redraw = int16_t(mode & 1);
    return 0;
}

int cmdWinsize()
{
    beginParams();
    int32_t width = readIntParam(-1);
    int32_t height = readIntParam(-1);
    int32_t x = readIntParam(-1);
    int32_t y = readIntParam(-1);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    platform::WindowService& ws = platform::windows();
    if (r) {
        int32_t left, top, right, bottom;
        ws.windowRect(platform::windowOf(r), left, top, right, bottom);
        int32_t fx = 0, fy = 0;
        if (r->screenType == SCREEN_MAIN)
            ws.frameExtra(SCREEN_MAIN, fx, fy);
        // -1 keeps the present outer size, so the frame extra is added only to a requested width:
        // 640 with an fx of 16 asks for 656. The sum is made in 64 bits because a width near the
        // int32_t limit would overflow before windowCoord gets it.
        int32_t outerWidth = width == -1 ? right - left : windowCoord(int64_t(width) + fx);
        int32_t outerHeight = height == -1 ? bottom - top : windowCoord(int64_t(height) + fy);
        ws.moveWindow(platform::windowOf(r), x == -1 ? left : windowCoord(x), y == -1 ? top : windowCoord(y),
            outerWidth, outerHeight);
    }
    setSliceResult(SLICE_CATCHUP);
    return 0;
}

int cmdTitle()
{
    beginParams();
    std::string text = readStrParam();
    int32_t id = readIntParam(-1);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    if (id < 0) {
        platform::windows().setTitle(platform::windowOf(r), text.c_str());
        return 0;
    }
    // The range test must stand first, since it keeps the index inside objects; negative ids have
    // already left above.
    if (id >= QRV_OBJECT_SLOTS || !r->objects[id])
        return ERR_RANGE;
    // With no hook installed the command succeeds and changes nothing.
    if (auto set = screenHooks().setObjectText)
        return set(r, id, text.c_str());
    return 0;
}

int cmdNoop()
{
    beginParams();
    return paramError();
}

int cmdWipe()
{
    beginParams();
    int32_t brush = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    clearScreen(r, brush);
    return 0;
}

} // namespace qrv
