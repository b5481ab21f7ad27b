// Drawing and colour commands: pos, color, colorindex, boxf, putdot, getdot,
// drawline and the palette commands.
#include <cstddef>

#include <algorithm>

#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

// Limits instead of truncating: INT32_MAX + 1 stays INT32_MAX, where a plain cast would give a
// large negative number.
int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void refresh64(ScreenRecord* r, int64_t x, int64_t y, int64_t w, int64_t h)
{
    refreshRect(r, clamp32(x), clamp32(y), clamp32(w), clamp32(h));
}

} // namespace

// The screen is fetched first because its position supplies the defaults, but a missing one is
// reported only after the parameter errors. The other drawing commands here that take defaults
// from the screen follow the same order.
int cmdPos()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    int32_t x = readIntParam(r ? r->posX : 0);
    int32_t y = readIntParam(r ? r->posY : 0);
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    r->posX = x;
    r->posY = y;
    return 0;
}

int cmdColor()
{
    beginParams();
    int32_t red = readIntParam(0);
    int32_t green = readIntParam(0);
    int32_t blue = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    // A red of -1 makes green a palette index. Otherwise each part is cut to its low 8 bits and
    // packed with red lowest: 255, 128, 0 becomes 0x0080FF, and 256 counts as 0.
    if (red == -1)
        setScreenColor(r, PALETTE_INDEX_FLAG + (uint32_t(green) & 0xFFFF));
    else
        setScreenColor(r, (uint32_t(red) & 0xFF) | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF) << 16);
    return 0;
}

int cmdColorindex()
{
    beginParams();
    int32_t index = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    setScreenColor(r, PALETTE_INDEX_FLAG + (uint32_t(index) & 0xFFFF));
    return 0;
}

int cmdBoxf()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    int32_t x1 = readIntParam(0);
    int32_t y1 = readIntParam(0);
    int32_t x2 = readIntParam(r ? r->width : 0);
    int32_t y2 = readIntParam(r ? r->height : 0);
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    // Both corners are included; a box whose corners are the wrong way
    // round fills nothing, as an unordered rectangle does.
    fillRect(r, x1, y1, clamp32(int64_t(x2) + 1), clamp32(int64_t(y2) + 1), pixelFor(r, r->color));
    // Sizes are inclusive, so x1 = 10 and x2 = 19 refresh 10 columns. They are worked out in 64
    // bits because the distance between two 32-bit corners can overflow.
    refresh64(r, x1, y1, int64_t(x2) - x1 + 1, int64_t(y2) - y1 + 1);
    return 0;
}

int cmdPutdot()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    int32_t x = readIntParam(r ? r->posX : 0);
    int32_t y = readIntParam(r ? r->posY : 0);
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    writePixel(r, x, y, pixelFor(r, r->color));
    refreshRect(r, x, y, 1, 1);
    return 0;
}

int cmdGetdot()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    int32_t x = readIntParam(r ? r->posX : 0);
    int32_t y = readIntParam(r ? r->posY : 0);
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    // The colour goes to the colorResult cell, which cmdPalread uses as well.
    g_cells.colorResult = readPixel(r, x, y);
    return 0;
}

// Takes the end point first; the start defaults to the current position. As the position then
// moves to the end point, successive calls with two parameters draw a connected line.
int cmdDrawline()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    int32_t x2 = readIntParam(0);
    int32_t y2 = readIntParam(0);
    int32_t x1 = readIntParam(r ? r->posX : 0);
    int32_t y1 = readIntParam(r ? r->posY : 0);
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    drawLine(r, x1, y1, x2, y2, pixelFor(r, r->color));
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    // The line may run in either direction, so the rectangle starts at the smaller coordinates.
    // From x 50 to x 20 it starts at 20 and is 31 wide, which includes both ends.
    refresh64(r, std::min(x1, x2), std::min(y1, y2), (dx < 0 ? -dx : dx) + 1, (dy < 0 ? -dy : dy) + 1);
    r->posX = x2;
    r->posY = y2;
    return 0;
}

// Values of palette entries are taken modulo 256, as colours are; an index
// outside 0 to 255 changes nothing.
int cmdPalentry()
{
    beginParams();
    int32_t index = readIntParam(0);
    int32_t red = readIntParam(0);
    int32_t green = readIntParam(0);
    int32_t blue = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    if (!r->paletteMode || index < 0 || index > 255)
        return 0;
    // Only the work palette changes here. cmdPalshade is what hands it to the screen, and with
    // level 0 it passes the entries on unaltered.
    uint8_t* work = workPalette();
    work[index * 3] = uint8_t(red);
    work[index * 3 + 1] = uint8_t(green);
    work[index * 3 + 2] = uint8_t(blue);
    return 0;
}

// A positive level is added, zero or less scales by (level + 256) / 256. For level 50, 230 becomes
// 280 and is limited to 255; for level -128, 200 becomes 200 * 128 >> 8 = 100. Level 0 changes
// nothing, and -256 or lower gives 0.
int palshadeValue(int v, int level)
{
    int64_t const result = level > 0 ? int64_t(v) + level : (v * std::max<int64_t>(int64_t(level) + 256, 0)) >> 8;
    return int(std::clamp<int64_t>(result, 0, 255));
}

// The changed colour table shows at once: the visible part is copied again
// when redraw is on.
int cmdPalshade()
{
    beginParams();
    int32_t level = readIntParam(0);
    int32_t first = readIntParam(0);
    int32_t last = readIntParam(255);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    if (!r->paletteMode)
        return 0;
    // Limits the loop to the 768 bytes of the local array, whatever count the record holds.
    int count = std::clamp(r->paletteCount, 0, 256);
    // Shading starts from the work palette and is written to a local copy, so repeated calls do
    // not build on each other: level 0 brings the unshaded colours back.
    uint8_t const* work = workPalette();
    uint8_t shaded[256 * 3];
    // Entry numbers become byte positions, three per entry with last included: first = last = 10
    // covers bytes 30 to 32. In 64 bits an extreme parameter cannot overflow, and a range with
    // first above last shades nothing.
    int64_t lo = int64_t(first) * 3, hi = int64_t(last) * 3 + 2;
    for (int i = 0; i < count * 3; ++i)
        shaded[i] = (i >= lo && i <= hi) ? uint8_t(palshadeValue(work[i], level)) : work[i];
    setScreenPalette(r, count, shaded);
    refreshAll(r);
    return 0;
}

// On a full-colour screen (no colour table) palread reads the screen's
// logical palette, the colours that palette-index colours give there. An
// index outside 0 to 255, or beyond that palette, is error 3.
int cmdPalread()
{
    beginParams();
    int32_t index = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r || index < 0 || index > 255)
        return ERR_RANGE;
    if (r->paletteMode) {
        if (!bufferIntact(r))
            return ERR_RANGE;
        uint8_t const* q = r->colorTable + index * 4;
        // Table entries are stored blue, green, red, while the result has red in the lowest byte.
        // Bytes 0x10, 0x20, 0x30 read as 0x102030.
        g_cells.colorResult = uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16;
        return 0;
    }
    uint8_t rgb[3];
    if (!logicalPaletteEntry(r, index, rgb))
        return ERR_RANGE;
    g_cells.colorResult = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    return 0;
}

int cmdPalfrom()
{
    beginParams();
    int32_t id = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* src = screenRecord(id);
    ScreenRecord* r = currentScreen();
    if (!src || !r)
        return ERR_RANGE;
    // A source without a colour table, or whose buffer is not intact, is no error: the current
    // screen simply keeps its palette.
    if (!src->paletteMode || !bufferIntact(src))
        return 0;
    int count = std::clamp(src->paletteCount, 0, 256);
    uint8_t rgb[256 * 3];
    // Turns four-byte blue, green, red entries into the three-byte red, green, blue that
    // setScreenPalette is given. The colours are all copied out before that call, so the source
    // may be the current screen itself.
    for (int i = 0; i < count; ++i) {
        rgb[i * 3] = src->colorTable[i * 4 + 2];
        rgb[i * 3 + 1] = src->colorTable[i * 4 + 1];
        rgb[i * 3 + 2] = src->colorTable[i * 4];
    }
    setScreenPalette(r, count, rgb);
    refreshAll(r);
    return 0;
}

} // namespace qrv
