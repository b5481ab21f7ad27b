// Screen table and screen records.
#include "screen/screen.h"

#include <cstdlib>
#include <cstring>

#include "interp/vars.h"

namespace qrv {

namespace {

// Owns the screen records and remembers which one is selected. createScreen builds a record from
// zeroed heap blocks, stores it in its slot and selects it; the lookups and size queries read the
// same table. An empty slot is nullptr, so the size queries give 0 while the selected slot is
// empty. freeRecord releases a record both on re-creation and at shutdown.
struct ScreenTable {
    ScreenRecord* records[SCREEN_COUNT] = {};
    int current = 0;
} g_screens;

void freeRecord(ScreenRecord* r)
{
    if (!r)
        return;
    // These calls take their pointer and size from the record, so they come before the frees.
    forgetStorage(r->pixels, static_cast<size_t>(r->imageSize));
    forgetStorage(r, sizeof(ScreenRecord));
    std::free(r->pixels);
    std::free(r->bitmapInfo);
    std::free(r);
}

} // namespace

int createScreen(int id, int type, int, int, int viewWidth, int viewHeight, int bufferWidth, int bufferHeight,
                 int paletteMode)
{
    if (id < 0 || id >= SCREEN_COUNT)
        return 1;
    freeRecord(g_screens.records[id]);
    auto* r = static_cast<ScreenRecord*>(std::calloc(1, sizeof(ScreenRecord)));
    int bpp = paletteMode ? 1 : 3;
    // Rows are padded to a multiple of 4 bytes: 5 full-colour pixels need 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    int stride = (bufferWidth * bpp + 3) & ~3;
    r->inUse = 1;
    r->width = bufferWidth;
    r->height = bufferHeight;
    r->paletteMode = paletteMode ? 1 : 0;
    r->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * bufferHeight + 4, 1));
    r->bitmapInfoSize = paletteMode ? 1064 : 40;
    r->bitmapInfo = static_cast<uint8_t*>(std::calloc(1064, 1));
    r->colorTable = r->bitmapInfo + 40;
    r->imageSize = bufferWidth * bufferHeight * bpp;
    r->screenType = type;
    r->screenId = id;
    r->viewWidth = viewWidth;
    r->viewHeight = viewHeight;
    r->copyWidth = 32;
    r->copyHeight = 32;
    g_screens.records[id] = r;
    g_screens.current = id;
    return 0;
}

ScreenRecord* screenRecord(int id) { return id >= 0 && id < SCREEN_COUNT ? g_screens.records[id] : nullptr; }

ScreenRecord* currentScreen() { return g_screens.records[g_screens.current]; }

int currentScreenId() { return g_screens.current; }

int32_t screenSizeX()
{
    ScreenRecord* r = currentScreen();
    return r ? r->width : 0;
}

int32_t screenSizeY()
{
    ScreenRecord* r = currentScreen();
    return r ? r->height : 0;
}

void destroyAllScreens()
{
    for (auto*& r : g_screens.records) {
        freeRecord(r);
        // Clearing the slot keeps a later createScreen from freeing the same record again.
        r = nullptr;
    }
    g_screens.current = 0;
}

} // namespace qrv
