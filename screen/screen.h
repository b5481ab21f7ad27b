// The screen table: eight screens, each a ScreenRecord with its DIB buffer.
#pragma once

#include <cstdint>

#include "plugin/qrvplugin.h"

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

// Creates (or re-creates) screen id. x or y of -1: default position for a
// new window, current position for an existing one. Returns 0, or 1 when id
// is outside 0 to 7.
int createScreen(int id, int type, int x, int y, int viewWidth, int viewHeight, int bufferWidth, int bufferHeight,
                 int paletteMode);

// Record of screen id, or nullptr when there is none.
ScreenRecord* screenRecord(int id);

// The screen drawing commands use (never null once screen 0 exists).
ScreenRecord* currentScreen();
int currentScreenId();

// sizex / sizey: buffer size for a buffer screen, outer window size otherwise.
int32_t screenSizeX();
int32_t screenSizeY();

// Destroys every screen (shutdown).
void destroyAllScreens();

} // namespace qrv
