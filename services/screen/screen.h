// The screen table: eight screens, each a ScreenRecord with its DIB buffer.
//
// Buffer layout (the DIB form plug-ins rely on): rows are stored bottom-up,
// stride = width x bytes per pixel rounded up to a multiple of 4, so row y
// (y = 0 at the top) starts at pixels + (height - 1 - y) x stride. Palette
// buffers hold one colour-table index per pixel, full-colour buffers the bytes
// blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qrvplugin.h"

namespace qrv {

constexpr int SCREEN_COUNT = 8;

enum ScreenType : int32_t {
    SCREEN_NONE = 0,
    SCREEN_BUFFER = 1,
    SCREEN_POPUP = 2,
    SCREEN_MAIN = 3,
    SCREEN_SIZEABLE = 5,
    SCREEN_PREVIEW = 7,
};

// Largest buffer side we build. Larger requests (and sizes below 1) are
// refused: createScreen returns CREATE_BAD_SIZE and nothing changes.
constexpr int32_t MAX_SCREEN_SIDE = 16384;
// Largest pixel buffer in bytes (stride x height).
constexpr int64_t MAX_SCREEN_BYTES = int64_t(256) << 20;

// Results of createScreen.
constexpr int CREATE_OK = 0;
constexpr int CREATE_BAD_ID = 1; // id outside 0 to 7: nothing changes
constexpr int CREATE_BAD_SIZE = 2; // size outside 1..MAX_SCREEN_SIDE or too many bytes

// Creates (or re-creates) screen id. x or y of -1: default position for a
// new window, current position for an existing one. The new record becomes
// the current screen (the current screen id is not changed).
int createScreen(
    int id, int type, int x, int y, int viewWidth, int viewHeight, int bufferWidth, int bufferHeight, int paletteMode);

// Record of screen id, or nullptr when there is none (or id is out of range).
ScreenRecord* screenRecord(int id);

// The screen drawing commands use (never null once screen 0 exists).
ScreenRecord* currentScreen();
int currentScreenId();
// gsel: makes screen id current (returns false when it has no screen).
bool selectScreen(int id);

// sizex / sizey: buffer size for a buffer screen, outer window size otherwise.
int32_t screenSizeX();
int32_t screenSizeY();

// Destroys every screen (shutdown).
void destroyAllScreens();

// Destroys the record of screen id (its window handle stays in the table),
// as when its window was destroyed.
void destroyScreen(int id);

// False when the record's width, height and pixel format describe more bytes
// than its buffer holds, when its pixel address is not that of its buffer (a
// plug-in or script may rewrite them all) or when it has no buffer at all:
// every drawing and copy function then leaves the record alone.
bool bufferIntact(ScreenRecord const* r);

// Bytes from p to the end of the pixel buffer or colour table of a live
// screen that p points into (from the runtime's own notes, whatever the
// records say); 0 when p is in none of them.
size_t screenBytesAt(void const* p);

// True when p is the address of a screen record the runtime made and has
// not destroyed (plug-ins ask before they read a record they were handed).
bool isLiveScreen(void const* p);

// Bytes behind r's pixel buffer: what the runtime allocated for a record it
// built (stride x height for one built elsewhere); 0 when !bufferIntact(r).
size_t screenBufferBytes(ScreenRecord const* r);

// Row stride in bytes of a record's buffer.
int32_t screenStride(ScreenRecord const* r);
// Start of buffer row y (0 = top); y must be inside 0..height-1.
uint8_t* screenRow(ScreenRecord const* r, int32_t y);

// ---- palettes ----------------------------------------------------------------

// The 256 default entries (RGB triples) a clear installs.
extern uint8_t const DEFAULT_PALETTE[256 * 3];

// The palette work table shared by all screens (256 RGB triples).
uint8_t* workPalette();

// Sets the colour table (palette mode) and the logical palette of r from
// count RGB triples (count is clamped to 0..256); paletteCount = count.
void setScreenPalette(ScreenRecord* r, int count, uint8_t const* rgb);

// Palette mode only: work table entry i = colour-table entry i, i < paletteCount.
void reloadWorkPalette(ScreenRecord* r);

// RGB triple of entry i of the screen's logical palette (what a palette-index
// colour means on a full-colour screen); false when there is no such entry.
bool logicalPaletteEntry(ScreenRecord const* r, int i, uint8_t rgb[3]);

// ---- clearing and refresh ------------------------------------------------------

// Stock brushes of a clear: 0 white, 1 light grey, 2 grey, 3 dark grey,
// 4 black, 5 hollow (nothing is filled). Other values fill nothing either.
void clearScreen(ScreenRecord* r, int brush);

// Copies the rectangle to the window when the redraw flag is on.
void refreshRect(ScreenRecord* r, int x, int y, int w, int h);
// Copies the visible part to the window when the redraw flag is on.
void refreshAll(ScreenRecord* r);
// Copies the visible part to the window regardless of the flag (paint).
void paintScreen(ScreenRecord* r);

// The record shown in a window (the host's window procedures use it): the
// record whose table entry holds that window, else screen 0's (screen 1's in
// full-screen mode).
ScreenRecord* recordForWindow(QrvHandle window);

// Active screen id: 0 when screen 0's window is active, else 2..7 whose window
// is active, else -1.
int activeScreenId();

// The full-screen flag of start-up: buffers then belong to screen 1's window.
void setFullScreenFlag(bool on);
// Start-up options that keep a new main window (type 3) hidden until a gsel
// shows it (bit 0 of the start flags, screen-saver mode 2).
void setMainWindowHidden(bool hidden);
// The window a screen-saver preview (type 7) is made inside: the one the
// system handed over with /p (0: none).
void setPreviewParent(intptr_t parent);

// Sets the current colour of r (COLORREF or 0x01000000 + index) and remakes
// its brush and pen.
void setScreenColor(ScreenRecord* r, uint32_t colorref);

// Hooks of the subsystems that own parts of a record. They are called when a
// record is cleared or destroyed; each owner installs its own before it puts
// anything there.
struct ScreenHooks {
    // Destroys the controls of r (the table itself is emptied afterwards).
    void (*removeObjects)(ScreenRecord* r) = nullptr;
    // Releases r's font (font, oldFont) before the record goes.
    void (*releaseFont)(ScreenRecord* r) = nullptr;
    // Sets the text of control id of r (title with an object id); 0 or an
    // error number.
    int (*setObjectText)(ScreenRecord* r, int id, char const* text) = nullptr;
    // Memory of a record or its buffer is about to go away (variables that
    // refer into it must let go).
    void (*storageGone)(void const* data, size_t bytes) = nullptr;
};
ScreenHooks& screenHooks();

} // namespace qrv
