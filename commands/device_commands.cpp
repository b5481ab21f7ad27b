// Display, input-device and time commands: dispmode, keystate, keybits,
// clockpart, seedrand, ginfo and cursorpos.
#include <cstddef>

#include "commands/devices.h"
#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/random.h"
#include "platform/platform.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

// Input state that lasts between commands; resetInputState puts all of it back to these initial
// values.
struct InputState {
    uint32_t previousKeyBits = 0;
    bool cursorShown = true;
    bool displayChanged = false;
    int32_t savedCursorX = 0, savedCursorY = 0;
} g_input;

bool keyDown(int32_t vk)
{
    return platform::input().keyDown(vk);
}

} // namespace

// The index of a key is its bit in the keybits value: Enter, at index 5, reports 32. cmdKeybits
// loops over a literal 11, so the table and that loop have to change together.
int32_t const KEYBITS_KEYS[11] = { 0x25, 0x26, 0x27, 0x28, 0x20, 0x0D, 0x11, 0x1B, 0x01, 0x02, 0x09 };

void queryDisplay()
{
    // These sizes stand if displayInfo leaves its outputs untouched.
    int32_t width = 1024, height = 768;
    bool paletteDevice = false;
    platform::windows().displayInfo(width, height, paletteDevice);
    g_cells.dispx = width;
    g_cells.dispy = height;
    g_cells.palmode = paletteDevice ? 1 : 0;
    g_input.displayChanged = false;
}

void restoreDisplay()
{
    if (!g_input.displayChanged)
        return;
    platform::input().restoreDisplayMode();
}

bool displayChanged()
{
    return g_input.displayChanged;
}

// Masking makes negative coordinates wrap: -1 is kept as 65535.
void noteMouseMove(int32_t x, int32_t y)
{
    g_cells.ptrx = x & 0xFFFF;
    g_cells.ptry = y & 0xFFFF;
}

// Works out the presses from the change since the last call and updates previous for the next one.
// With previous 1, down 3 and holdMask 0 the result is 2, as bit 0 was already down; with holdMask
// 1 it is 3. A second call with the same keys and no mask gives 0.
uint32_t keybitsReport(uint32_t& previous, uint32_t down, uint32_t holdMask)
{
    uint32_t newly = down & ~previous;
    previous = down;
    return (down & holdMask) | newly;
}

void resetInputState()
{
    g_input = InputState {};
}

// dispmode: 0 restores the mode of the system; 1 asks for 640 x 480 in full
// colour, 3 in the kind the display has now, anything else in 256 colours.
// stat: 0 changed, 1 changed without the colour depth, 2 not changed. A
// refusal of the first request that is not a "restart" answer counts as not
// changed (stat 2), so a failed change is never reported as a success.
int cmdDispmode()
{
    beginParams();
    int32_t mode = readIntParam(0);
    if (int e = paramError())
        return e;
    platform::InputService& in = platform::input();
    if (mode == 0) {
        if (!g_input.displayChanged)
            return ERR_RANGE;
        in.restoreDisplayMode();
        return 0;
    }
    // Mode 1 gives false and mode 2 true; mode 3 follows the palette flag that queryDisplay stored
    // last.
    bool want256 = mode == 3 ? g_cells.palmode != 0 : (mode - 1) != 0;
    platform::DisplayMode chosen;
    bool found = false;
    platform::DisplayMode m;
    // The loop does not stop at a match, so the last fitting mode in the list is the one chosen.
    // The bound of 4096 ends it even if the service keeps returning modes.
    for (int i = 0; i < 4096 && in.displayMode(i, m); ++i) {
        if (m.width == 640 && m.height == 480 && (m.bitsPerPixel == 8) == want256) {
            chosen = m;
            found = true;
        }
    }
    if (!found)
        return ERR_RANGE;
    int answer = in.setDisplayMode(chosen, true);
    if (answer == platform::DISP_OK)
        g_cells.stat = 0;
    else if (answer == platform::DISP_RESTART)
        g_cells.stat = in.setDisplayMode(chosen, false) == platform::DISP_OK ? 1 : 2;
    else
        g_cells.stat = 2;
    if (g_cells.stat < 2) {
        queryDisplay();
        // Has to come after queryDisplay, which clears this flag; the other way round,
        // restoreDisplay would find nothing to undo.
        g_input.displayChanged = true;
        in.cursorPos(g_input.savedCursorX, g_input.savedCursorY);
    }
    return 0;
}

int cmdKeystate()
{
    beginParams();
    VarElem v = readVarParam();
    int32_t key = readIntParam(1);
    if (int e = paramError())
        return e;
    if (!v)
        return ERR_VARPARAM;
    storeInt(v, keyDown(key) ? 1 : 0);
    return 0;
}

int cmdKeybits()
{
    beginParams();
    VarElem v = readVarParam();
    int32_t hold = readIntParam(0);
    int32_t onlyActive = readIntParam(0);
    if (int e = paramError())
        return e;
    if (!v)
        return ERR_VARPARAM;
    setVarType(v.var, QRV_VAR_INT);
    // This exit leaves previousKeyBits alone, so a key pressed while no screen is active, and
    // still down at the next full poll, counts as a new press then.
    if (onlyActive != 0 && activeScreenId() == -1) {
        storeInt(v, 0);
        return 0;
    }
    uint32_t down = 0;
    for (int i = 0; i < 11; ++i) {
        if (keyDown(KEYBITS_KEYS[i]))
            down |= 1u << i;
    }
    storeInt(v, int32_t(keybitsReport(g_input.previousKeyBits, down, uint32_t(hold))));
    return 0;
}

// clockpart: parts 0 to 7 are year, month, day of week, day, hour, minute,
// second and milliseconds; any other part is error 3.
int cmdClockpart()
{
    beginParams();
    VarElem v = readVarParam();
    int32_t part = readIntParam(0);
    if (int e = paramError())
        return e;
    if (!v)
        return ERR_VARPARAM;
    // Checked before part is used as an index into the eight values.
    if (part < 0 || part > 7)
        return ERR_RANGE;
    int parts[8] = {};
    platform::events().localTime(parts);
    storeInt(v, parts[part] & 0xFFFF);
    return 0;
}

int cmdSeedrand()
{
    beginParams();
    uint32_t tick = platform::events().tickCount();
    // Without a parameter the seed is the tick count. The casts to signed and back keep its bits.
    int32_t seed = readIntParam(int32_t(tick));
    if (int e = paramError())
        return e;
    seedRandom(uint32_t(seed));
    return 0;
}

// The answer goes into the prmx and prmy cells. A kind outside 0 to 4 is no error and leaves both
// as they were; kinds 2 to 4 give zeros when there is no current screen.
int cmdGinfo()
{
    beginParams();
    int32_t kind = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    switch (kind) {
    case 0:
        platform::input().cursorPos(g_cells.prmx, g_cells.prmy);
        break;
    case 1:
        g_cells.prmx = activeScreenId();
        g_cells.prmy = currentScreenId();
        break;
    case 2:
    case 3:
        if (r)
            platform::windows().windowRect(platform::windowOf(r), left, top, right, bottom);
        g_cells.prmx = kind == 2 ? left : right;
        g_cells.prmy = kind == 2 ? top : bottom;
        break;
    case 4:
        g_cells.prmx = r ? r->scrollX : 0;
        g_cells.prmy = r ? r->scrollY : 0;
        break;
    default:
        break;
    }
    return 0;
}

int cmdCursorpos()
{
    beginParams();
    platform::InputService& in = platform::input();
    int32_t cx = 0, cy = 0;
    // Read first so that an omitted coordinate keeps its present value and the pointer moves along
    // one axis only.
    in.cursorPos(cx, cy);
    int32_t x = readIntParam(cx);
    int32_t y = readIntParam(cy);
    if (int e = paramError())
        return e;
    // One negative coordinate is enough to hide a visible cursor, and the pointer is then not
    // moved.
    if ((x < 0 || y < 0) && g_input.cursorShown) {
        in.showCursor(false);
        g_input.cursorShown = false;
        return 0;
    }
    in.setCursorPos(x, y);
    if (!g_input.cursorShown) {
        in.showCursor(true);
        g_input.cursorShown = true;
    }
    return 0;
}

} // namespace qrv
