// Screen table and screen records: building, clearing, palettes, refresh.
#include "services/screen/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/saturate.h"
#include "platform/memgdi.h"
#include "platform/platform.h"
#include "services/screen/screen_internal.h"
#include "services/screen/scroll.h"

namespace qrv {

namespace {

// The screen table. `ownWindow` remembers the window a window-type screen
// made, so re-creating the id (even as a buffer in between) reuses it.
struct ScreenTable {
    ScreenRecord* records[SCREEN_COUNT] = {};
    int32_t types[SCREEN_COUNT] = {};
    platform::WindowId windows[SCREEN_COUNT] = {};
    platform::WindowId ownWindow[SCREEN_COUNT] = {};
    ScreenRecord* current = nullptr;
    int currentId = 0;
    bool fullScreen = false;
    bool hideMain = false;
    platform::WindowId previewParent = 0;
} g_screens;

uint8_t g_workPalette[256 * 3];

// What the surface service handed us for each record we built. Scripts
// (through memmap) and plug-ins can rewrite any field of a record, so the
// runtime frees only what is noted here and draws only while the record's
// buffer fields still agree with it.
std::unordered_map<ScreenRecord const*, platform::Surface>& surfaceOf()
{
    static std::unordered_map<ScreenRecord const*, platform::Surface> m;
    return m;
}

platform::Surface const* ownSurface(ScreenRecord const* r)
{
    auto it = surfaceOf().find(r);
    return it == surfaceOf().end() ? nullptr : &it->second;
}

// The memory DC the runtime made for r (null for records built elsewhere).
QrvHandle ownDC(ScreenRecord const* r)
{
    platform::Surface const* s = ownSurface(r);
    return s ? s->memDC : r->memDC;
}

ScreenHooks g_hooks;

// Variables may refer into a record or its buffer (varref): their owner
// turns them away before the memory goes.
void storageGone(void const* data, size_t bytes)
{
    if (g_hooks.storageGone)
        g_hooks.storageGone(data, bytes);
}

// The window title every screen window gets: "Quarve ver2.5β7" with β as
// the Shift_JIS pair 0x83 0xC0.
char const WINDOW_TITLE[] = "Quarve ver2.5\x83\xC0"
                            "7";

int64_t strideFor(int32_t width, bool palette)
{
    return ((int64_t(width) * (palette ? 1 : 3)) + 3) & ~int64_t(3);
}

bool sizeAllowed(int32_t w, int32_t h, bool palette)
{
    if (w < 1 || h < 1 || w > MAX_SCREEN_SIDE || h > MAX_SCREEN_SIDE)
        return false;
    return strideFor(w, palette) * h <= MAX_SCREEN_BYTES;
}

// Destroys a record (only when inUse is 1). Everything the record owns goes;
// variables that refer into it are turned away first.
void destroyRecord(ScreenRecord* r)
{
    if (!r || r->inUse != 1)
        return;
    if (g_hooks.releaseFont)
        g_hooks.releaseFont(r);
    removeObjects(r);
    deleteSolid(r->brush);
    deleteSolid(r->pen);
    r->brush = r->pen = nullptr;
    platform::SurfaceService& ss = platform::surfaces();
    auto it = surfaceOf().find(r);
    if (it != surfaceOf().end()) {
        platform::Surface& own = it->second;
        // The palette fields are the plug-ins' to change (through the host
        // operations, which check every handle), so they are taken as found.
        if (r->palette) {
            ss.selectPalette(own.memDC, r->oldPalette);
            ss.deletePalette(own.memDC, r->palette);
        }
        storageGone(own.pixels, own.pixelBytes);
        storageGone(own.bitmapInfo, size_t(own.bitmapInfoSize));
        ss.destroySurface(own);
        surfaceOf().erase(it);
    }
    storageGone(r, sizeof(ScreenRecord));
    r->inUse = 0;
    std::free(r);
}

// Build record: a zeroed record with its buffer, cleared white, redraw off.
// Returns nullptr when memory runs out (nothing is left allocated then).
ScreenRecord* buildRecord(platform::WindowId window, int32_t w, int32_t h, bool palette)
{
    auto* r = static_cast<ScreenRecord*>(std::calloc(1, sizeof(ScreenRecord)));
    platform::Surface surface;
    if (!r || !platform::surfaces().createSurface(w, h, palette, surface)) {
        std::free(r);
        return nullptr;
    }
    surfaceOf()[r] = surface;
    r->inUse = 1;
    r->width = w;
    r->height = h;
    r->paletteMode = palette ? 1 : 0;
    r->memDC = surface.memDC;
    r->pixels = surface.pixels;
    r->bitmapInfo = surface.bitmapInfo;
    r->dibSection = surface.dibSection;
    r->oldBitmap = surface.oldBitmap;
    r->colorTable = surface.colorTable ? surface.colorTable : surface.bitmapInfo + 40;
    r->window = platform::windowHandle(window);
    r->bitmapInfoSize = surface.bitmapInfoSize;
    r->imageSize = palette ? w * h : w * h * 3;

    // The font every new screen starts with: "FixedSys" of size 14, plain.
    // The text code makes the font itself from this description.
    r->logFont.height = -14;
    r->logFont.weight = 400;
    r->logFont.charSet = 1;
    std::strcpy(r->logFont.faceName, "FixedSys");

    r->redrawDefault = 0;
    clearScreen(r, 0);
    return r;
}

} // namespace

ScreenHooks& screenHooks()
{
    return g_hooks;
}

QrvHandle newSolid(uint32_t color)
{
    return new (std::nothrow) SolidObject { color };
}

void deleteSolid(QrvHandle h)
{
    delete static_cast<SolidObject*>(h);
}

void removeObjects(ScreenRecord* r)
{
    if (g_hooks.removeObjects)
        g_hooks.removeObjects(r);
    std::memset(r->objects, 0, sizeof r->objects);
    std::memset(r->objectValues, 0, sizeof r->objectValues);
    r->reserved676 = 0;
}

// ---- the table ------------------------------------------------------------------

int createScreen(
    int id, int type, int x, int y, int viewWidth, int viewHeight, int bufferWidth, int bufferHeight, int paletteMode)
{
    if (id < 0 || id >= SCREEN_COUNT)
        return CREATE_BAD_ID;
    // Every caller's geometry (screen commands, picload's view) is held in
    // the window system's range here, so no sum with a frame can overflow.
    x = windowCoord(x);
    y = windowCoord(y);
    viewWidth = windowCoord(viewWidth);
    viewHeight = windowCoord(viewHeight);
    bool palette = paletteMode != 0;
    if (!sizeAllowed(bufferWidth, bufferHeight, palette))
        return CREATE_BAD_SIZE;
    platform::WindowService& ws = platform::windows();

    // Build first, so a failed allocation leaves the old screen in place.
    platform::WindowId mainWindow = g_screens.windows[g_screens.fullScreen ? 1 : 0];
    bool reuse = type > SCREEN_BUFFER && g_screens.ownWindow[id] != 0;
    platform::WindowId window = mainWindow;
    if (type > SCREEN_BUFFER)
        window = g_screens.ownWindow[id];
    ScreenRecord* r = buildRecord(window, bufferWidth, bufferHeight, palette);
    if (!r)
        return CREATE_BAD_SIZE;

    ScreenRecord* old = g_screens.records[id];
    g_screens.records[id] = nullptr;
    bool wasCurrent = old && g_screens.current == old;
    destroyRecord(old);
    if (wasCurrent)
        g_screens.current = nullptr;

    int32_t fx = 0, fy = 0;
    ws.frameExtra(type, fx, fy);
    bool hidden = type == SCREEN_MAIN && g_screens.hideMain;
    if (type > SCREEN_BUFFER && !reuse) {
        platform::WindowDesc desc;
        desc.screenType = type;
        desc.x = x;
        desc.y = y;
        desc.viewWidth = viewWidth;
        desc.viewHeight = viewHeight;
        desc.visible = !hidden;
        desc.owner = g_screens.fullScreen && id != 1 ? g_screens.windows[1] : 0;
        if (type == SCREEN_PREVIEW)
            desc.owner = g_screens.previewParent;
        desc.title = WINDOW_TITLE;
        window = ws.createWindow(desc);
        g_screens.ownWindow[id] = window;
        r->window = platform::windowHandle(window);
    }
    if (type == SCREEN_BUFFER && g_screens.ownWindow[id])
        ws.showWindow(g_screens.ownWindow[id], false);

    r->screenType = type;
    r->screenId = id;
    g_screens.records[id] = r;
    g_screens.types[id] = type;
    g_screens.windows[id] = window;
    g_screens.current = r;
    if (type == SCREEN_BUFFER)
        return CREATE_OK;

    r->redrawDefault = r->redraw = 1;
    r->viewWidth = viewWidth;
    r->viewHeight = viewHeight;
    r->resizeGuard = r->scrollX = r->scrollY = 0;
    if (reuse) {
        ws.moveWindow(window, x, y, viewWidth + fx, viewHeight + fy);
        if (!hidden)
            ws.showWindow(window, true);
    }
    // A sizeable window shows at most its buffer, with scroll offsets.
    if (type == SCREEN_SIZEABLE)
        scrollSetup(r, viewWidth, viewHeight);
    paintScreen(r);
    return CREATE_OK;
}

ScreenRecord* screenRecord(int id)
{
    return id >= 0 && id < SCREEN_COUNT ? g_screens.records[id] : nullptr;
}

ScreenRecord* currentScreen()
{
    return g_screens.current;
}

int currentScreenId()
{
    return g_screens.currentId;
}

bool selectScreen(int id)
{
    ScreenRecord* r = screenRecord(id);
    if (!r)
        return false;
    g_screens.current = r;
    g_screens.currentId = id;
    return true;
}

namespace {

// The current screen's size: its window's client area where it has a
// window, its buffer's otherwise.
void screenSize(int32_t& width, int32_t& height)
{
    width = height = 0;
    ScreenRecord* r = currentScreen();
    if (!r)
        return;
    int32_t left, top, right, bottom;
    if (r->screenType != SCREEN_BUFFER
        && platform::windows().windowRect(platform::windowOf(r), left, top, right, bottom)) {
        width = right - left;
        height = bottom - top;
        return;
    }
    width = r->width;
    height = r->height;
}

} // namespace

int32_t screenSizeX()
{
    int32_t width, height;
    screenSize(width, height);
    return width;
}

int32_t screenSizeY()
{
    int32_t width, height;
    screenSize(width, height);
    return height;
}

void destroyScreen(int id)
{
    ScreenRecord* r = screenRecord(id);
    if (!r)
        return;
    g_screens.records[id] = nullptr;
    g_screens.types[id] = SCREEN_NONE;
    if (g_screens.current == r)
        g_screens.current = g_screens.records[0];
    destroyRecord(r);
}

void destroyAllScreens()
{
    for (int id = 0; id < SCREEN_COUNT; ++id)
        destroyScreen(id);
    for (auto& w : g_screens.ownWindow) {
        if (w)
            platform::windows().destroyWindow(w);
        w = 0;
    }
    std::memset(g_screens.windows, 0, sizeof g_screens.windows);
    g_screens.current = nullptr;
    g_screens.currentId = 0;
}

bool bufferIntact(ScreenRecord const* r)
{
    if (!r || !r->pixels || r->width < 1 || r->height < 1 || r->width > MAX_SCREEN_SIDE || r->height > MAX_SCREEN_SIDE)
        return false;
    platform::Surface const* own = ownSurface(r);
    if (!own)
        return true; // a record built elsewhere (tests, plug-ins) is taken as it is
    // A palette record needs its own colour table too: drawing matches colours in it.
    if (r->pixels != own->pixels || (r->paletteMode && r->colorTable != own->bitmapInfo + 40))
        return false;
    return strideFor(r->width, r->paletteMode != 0) * r->height <= int64_t(own->pixelBytes);
}

size_t screenBufferBytes(ScreenRecord const* r)
{
    if (!bufferIntact(r))
        return 0;
    platform::Surface const* own = ownSurface(r);
    return own ? own->pixelBytes : size_t(strideFor(r->width, r->paletteMode != 0) * r->height);
}

bool isLiveScreen(void const* p)
{
    return p && ownSurface(static_cast<ScreenRecord const*>(p)) != nullptr;
}

size_t screenBytesAt(void const* p)
{
    auto const* b = static_cast<uint8_t const*>(p);
    if (!b)
        return 0;
    for (auto const& [record, own] : surfaceOf()) {
        if (b >= own.pixels && b < own.pixels + own.pixelBytes)
            return size_t(own.pixels + own.pixelBytes - b);
        uint8_t const* table = own.bitmapInfo + 40;
        if (own.bitmapInfoSize > 40 && b >= table && b < own.bitmapInfo + own.bitmapInfoSize)
            return size_t(own.bitmapInfo + own.bitmapInfoSize - b);
    }
    return 0;
}

int32_t screenStride(ScreenRecord const* r)
{
    return int32_t(strideFor(r->width, r->paletteMode != 0));
}

uint8_t* screenRow(ScreenRecord const* r, int32_t y)
{
    return r->pixels + size_t(r->height - 1 - y) * size_t(screenStride(r));
}

ScreenRecord* recordForWindow(QrvHandle window)
{
    platform::WindowId w = reinterpret_cast<platform::WindowId>(window);
    for (int id = 0; id < SCREEN_COUNT; ++id) {
        if (w && g_screens.records[id] && g_screens.types[id] > SCREEN_BUFFER && g_screens.windows[id] == w)
            return g_screens.records[id];
    }
    return g_screens.records[g_screens.fullScreen ? 1 : 0];
}

int activeScreenId()
{
    platform::WindowId active = platform::windows().activeWindow();
    if (!active)
        return -1;
    if (g_screens.records[0] && platform::windowOf(g_screens.records[0]) == active)
        return 0;
    for (int id = 2; id < SCREEN_COUNT; ++id) {
        if (g_screens.records[id] && g_screens.types[id] > SCREEN_BUFFER && g_screens.windows[id] == active)
            return id;
    }
    return -1;
}

void setFullScreenFlag(bool on)
{
    g_screens.fullScreen = on;
}

void setMainWindowHidden(bool hidden)
{
    g_screens.hideMain = hidden;
}

void setPreviewParent(intptr_t parent)
{
    g_screens.previewParent = parent;
}

// ---- palettes ------------------------------------------------------------------

uint8_t* workPalette()
{
    return g_workPalette;
}

void setScreenPalette(ScreenRecord* r, int count, uint8_t const* rgb)
{
    if (!r || !rgb)
        return;
    int n = std::clamp(count, 0, 256);
    platform::SurfaceService& ss = platform::surfaces();
    QrvHandle dc = ownDC(r);
    if (r->palette) {
        ss.selectPalette(dc, r->oldPalette);
        ss.deletePalette(dc, r->palette);
        r->palette = r->oldPalette = nullptr;
    }
    if (r->paletteMode) {
        uint8_t quads[256 * 4] = {};
        for (int i = 0; i < n; ++i) {
            quads[i * 4] = rgb[i * 3 + 2];
            quads[i * 4 + 1] = rgb[i * 3 + 1];
            quads[i * 4 + 2] = rgb[i * 3];
            quads[i * 4 + 3] = 0;
        }
        ss.setColorTable(dc, 0, uint32_t(n), quads);
    }
    if (n > 0) {
        QrvLogPalette lp {};
        lp.version = 0x300;
        lp.count = uint16_t(n);
        for (int i = 0; i < n; ++i) {
            lp.entries[i][0] = rgb[i * 3];
            lp.entries[i][1] = rgb[i * 3 + 1];
            lp.entries[i][2] = rgb[i * 3 + 2];
            lp.entries[i][3] = QRV_PC_NOCOLLAPSE;
        }
        r->palette = ss.createPalette(dc, lp);
        if (r->palette)
            r->oldPalette = ss.selectPalette(dc, r->palette);
    }
    r->paletteCount = n;
}

void reloadWorkPalette(ScreenRecord* r)
{
    if (!r || !r->paletteMode || !bufferIntact(r))
        return;
    int n = std::clamp(r->paletteCount, 0, 256);
    for (int i = 0; i < n; ++i) {
        g_workPalette[i * 3] = r->colorTable[i * 4 + 2];
        g_workPalette[i * 3 + 1] = r->colorTable[i * 4 + 1];
        g_workPalette[i * 3 + 2] = r->colorTable[i * 4];
    }
}

bool logicalPaletteEntry(ScreenRecord const* r, int i, uint8_t rgb[3])
{
    return r && r->palette && platform::surfaces().paletteEntry(r->palette, i, rgb);
}

// ---- clearing and refresh ------------------------------------------------------

void clearScreen(ScreenRecord* r, int brush)
{
    if (!r)
        return;
    removeObjects(r);
    // editCount survives a clear: a later input box does not take the focus again.
    r->posX = r->posY = 0;
    setScreenColor(r, 0);
    setScreenPalette(r, 256, DEFAULT_PALETTE);
    if (r->paletteMode)
        reloadWorkPalette(r);

    // Stock brushes: white, light grey, grey, dark grey, black; 5 (hollow)
    // and any other value fill nothing.
    static uint8_t const GREYS[5] = { 255, 192, 128, 64, 0 };
    if (brush >= 0 && brush < 5 && bufferIntact(r)) {
        uint8_t v = GREYS[brush];
        int64_t stride = strideFor(r->width, r->paletteMode != 0);
        if (r->paletteMode) {
            uint8_t index = nearestEntry(r->colorTable, 256, v, v, v);
            std::memset(r->pixels, index, size_t(stride * r->height));
        } else {
            // Every byte of a grey pixel is the same, padding included.
            std::memset(r->pixels, v, size_t(stride * r->height));
        }
    }
    r->copyWidth = r->copyHeight = 32;
    r->copyMode = 0;
    r->printWait = 0;
    r->objWidth = 64;
    r->objHeight = 24;
    r->minAdvance = 0;
    r->redraw = r->redrawDefault;
    refreshAll(r);
}

namespace {

// The record's buffer as the window service takes it (the record's fields
// were checked by bufferIntact).
platform::Picture pictureOf(ScreenRecord const* r)
{
    platform::Picture p;
    p.width = r->width;
    p.height = r->height;
    p.stride = screenStride(r);
    p.bitsPerPixel = r->paletteMode ? 8 : 24;
    p.bottomUp = true;
    p.pixels = r->pixels;
    p.colorTable = r->paletteMode ? r->colorTable : nullptr;
    return p;
}

void present(ScreenRecord const* r, int32_t x, int32_t y, int32_t w, int32_t h)
{
    platform::windows().present(platform::windowOf(r), pictureOf(r), x, y, w, h);
}

} // namespace

void refreshRect(ScreenRecord* r, int x, int y, int w, int h)
{
    if (!r || r->redraw != 1 || r->screenType == 0 || !bufferIntact(r))
        return;
    // Only the part inside the buffer can be copied.
    int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
    int64_t x2 = std::min<int64_t>(int64_t(x) + w, r->width), y2 = std::min<int64_t>(int64_t(y) + h, r->height);
    if (w <= 0 || h <= 0 || x1 >= x2 || y1 >= y2)
        return;
    present(r, int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1));
}

void refreshAll(ScreenRecord* r)
{
    if (r && r->redraw == 1)
        paintScreen(r);
}

void paintScreen(ScreenRecord* r)
{
    if (!r || r->screenType == 0 || !bufferIntact(r))
        return;
    if (r->screenType == SCREEN_POPUP) {
        present(r, 0, 0, r->width, r->height);
        return;
    }
    int32_t x = std::clamp(r->scrollX, 0, r->width);
    int32_t y = std::clamp(r->scrollY, 0, r->height);
    int32_t w = std::min(r->viewWidth, r->width - x);
    int32_t h = std::min(r->viewHeight, r->height - y);
    if (w > 0 && h > 0)
        present(r, x, y, w, h);
}

} // namespace qrv
