// Screen buffers, palettes and the raster: layout, colour mapping, boxes,
// lines, pixels and masks, clipped at every edge.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {
namespace {

// Checks the screen store and the raster routines by building small buffers, drawing on them and
// reading the result back through raw rows, readPixel or the record's fields. make creates a
// buffer under an id and hands back its record, and countIndex counts the pixels that hold one
// palette index, so clipping can be checked by area. Screens live in global state that the tests
// share, so TearDown destroys them all. Calling make again with an id in use gives a fresh white
// buffer for the next case. countIndex reads one byte per pixel and therefore suits palette
// screens.
class ScreenRaster : public ::testing::Test {
protected:
    void TearDown() override { destroyAllScreens(); }

    // Uses EXPECT because a fatal assertion needs a function that returns void. After a refusal
    // the caller gets whatever the id holds, which may be null.
    ScreenRecord* make(int id, int w, int h, int palette)
    {
        // The size goes in twice; the second pair is the one that the size checks further down
        // vary.
        EXPECT_EQ(createScreen(id, SCREEN_BUFFER, -1, -1, w, h, w, h, palette), CREATE_OK);
        return screenRecord(id);
    }

    // Stops at the width, so the padding bytes at the end of a row do not count.
    static int countIndex(ScreenRecord const* r, uint8_t index)
    {
        int n = 0;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                n += screenRow(r, y)[x] == index;
        return n;
    }
};

TEST_F(ScreenRaster, NewBufferIsWhiteWithDefaults)
{
    // Both depths use id 1, so the full-colour pass also replaces a live palette screen.
    for (int palette : { 1, 0 }) {
        ScreenRecord* r = make(1, 640, 480, palette);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->inUse, 1u);
        EXPECT_EQ(r->redraw, 0);
        EXPECT_EQ(r->posX, 0);
        EXPECT_EQ(r->posY, 0);
        EXPECT_EQ(r->color, 0u);
        EXPECT_EQ(r->copyWidth, 32);
        EXPECT_EQ(r->copyMode, 0);
        EXPECT_EQ(r->objWidth, 64);
        EXPECT_EQ(r->objHeight, 24);
        EXPECT_EQ(r->paletteCount, 256);
        // With a palette, 256 entries of 4 bytes follow the 40-byte header: 40 + 1024 = 1064. Full
        // colour has the header alone.
        EXPECT_EQ(r->bitmapInfoSize, palette ? 1064 : 40);
        // No padding shows up here: 640 and 640 * 3 = 1920 are both multiples of four.
        EXPECT_EQ(r->imageSize, palette ? 640 * 480 : 640 * 480 * 3);
        EXPECT_STREQ(r->logFont.faceName, "FixedSys");
        EXPECT_EQ(r->logFont.height, -14);
        EXPECT_EQ(readPixel(r, 0, 0), 0xFFFFFFu);
        EXPECT_EQ(readPixel(r, 639, 479), 0xFFFFFFu);
        EXPECT_EQ(r->colorTable, r->bitmapInfo + 40);
        // BITMAPINFOHEADER of a bottom-up DIB.
        int32_t h;
        // Copied out because bitmapInfo is a byte pointer. The height follows two 4-byte fields,
        // hence offset 8, and a positive value marks the bottom-up order.
        std::memcpy(&h, r->bitmapInfo + 8, 4);
        EXPECT_EQ(h, 480);
        // Low byte of the 16-bit depth field, which sits after the height and the 2-byte plane
        // count.
        EXPECT_EQ(r->bitmapInfo[14], palette ? 8 : 24);
    }
}

TEST_F(ScreenRaster, RowLayoutIsBottomUpWithPaddedStride)
{
    struct Case {
        // Rows are rounded up to four bytes: 30 gives 32, 5 * 3 = 15 gives 16, 4 * 3 = 12 stays,
        // and a single byte still takes 4.
        int width, palette, stride;
    } const cases[] = { { 30, 1, 32 }, { 32, 1, 32 }, { 5, 0, 16 }, { 4, 0, 12 }, { 1, 1, 4 } };
    for (auto const& c : cases) {
        ScreenRecord* r = make(2, c.width, 3, c.palette);
        EXPECT_EQ(screenStride(r), c.stride) << c.width;
        EXPECT_EQ(screenRow(r, 2), r->pixels); // the top row is last in memory
        EXPECT_EQ(screenRow(r, 0), r->pixels + 2 * c.stride); // row 0 is the last row
        EXPECT_EQ(screenRow(r, 0) - screenRow(r, 1), c.stride); // row 1 lies one stride lower
    }
}

TEST_F(ScreenRaster, BadIdsAndSizesAreRefused)
{
    EXPECT_EQ(createScreen(8, SCREEN_BUFFER, -1, -1, 4, 4, 4, 4, 1), CREATE_BAD_ID);
    EXPECT_EQ(createScreen(-1, SCREEN_BUFFER, -1, -1, 4, 4, 4, 4, 1), CREATE_BAD_ID);
    EXPECT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 4, 4, 0, 4, 1), CREATE_BAD_SIZE);
    EXPECT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 4, 4, 4, -3, 1), CREATE_BAD_SIZE);
    EXPECT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 4, 4, 100000, 4, 0), CREATE_BAD_SIZE);
    // This is 16384 * 16384 * 3 = 805306368 bytes, which still fits a signed 32-bit number, so the
    // refusal does not depend on the byte count overflowing.
    EXPECT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 4, 4, 16384, 16384, 0), CREATE_BAD_SIZE);
    // None of the refusals above may leave a half-made record under the id.
    EXPECT_EQ(screenRecord(1), nullptr);
    // A refused size leaves an existing screen as it was.
    ScreenRecord* r = make(1, 8, 8, 1);
    EXPECT_EQ(createScreen(1, SCREEN_BUFFER, -1, -1, 4, 4, 0, 0, 1), CREATE_BAD_SIZE);
    // The same pointer must come back, so the size has to be checked before the old screen is torn
    // down.
    EXPECT_EQ(screenRecord(1), r);
    // The lookup checks its range too and answers null for an id outside the table.
    EXPECT_EQ(screenRecord(9), nullptr);
}

TEST_F(ScreenRaster, DefaultPaletteHasTheStaticColours)
{
    struct Entry {
        // The cube has 6 * 6 * 6 = 216 entries and so fills 10 to 225; the grey ramp follows from
        // 226 to 245.
        int index, r, g, b;
    } const entries[] = {
        { 0, 0, 0, 0 },
        { 7, 128, 128, 128 },
        { 8, 192, 220, 192 },
        { 9, 166, 202, 240 },
        { 10, 0, 0, 0 }, // cube start
        { 10 + 215, 255, 255, 255 }, // cube end
        { 226, 12, 12, 12 }, // grey ramp
        { 245, 242, 242, 242 },
        { 246, 255, 251, 240 },
        { 249, 255, 0, 0 },
        { 252, 0, 0, 255 },
        { 255, 255, 255, 255 },
    };
    ScreenRecord* r = make(1, 4, 4, 1);
    for (auto const& e : entries) {
        EXPECT_EQ(DEFAULT_PALETTE[e.index * 3], e.r) << e.index;
        EXPECT_EQ(DEFAULT_PALETTE[e.index * 3 + 1], e.g) << e.index;
        EXPECT_EQ(DEFAULT_PALETTE[e.index * 3 + 2], e.b) << e.index;
        // DEFAULT_PALETTE holds red, green, blue in three bytes, the colour table blue, green, red
        // and a zero in four. Red therefore moves from offset 0 to offset 2.
        EXPECT_EQ(r->colorTable[e.index * 4 + 2], e.r);
        EXPECT_EQ(r->colorTable[e.index * 4 + 3], 0);
        // The work table is reloaded by a clear.
        EXPECT_EQ(workPalette()[e.index * 3 + 1], e.g);
    }
}

// An RGB colour has to become one byte here, so the closest table entry is taken and ties go to
// the lower index. Cube steps are 51 apart with red counting most: (51, 102, 153) is step 1, 2, 3
// and lands on 10 + 36 + 12 + 3 = 61, while pure red is 10 + 5 * 36 = 190.
TEST_F(ScreenRaster, RgbOnPaletteScreensTakesTheNearestEntry)
{
    struct Case {
        uint8_t r, g, b;
        uint8_t index;
    } const cases[] = {
        { 0, 0, 0, 0 }, // exact, lowest index of several blacks
        { 255, 0, 0, 190 }, // exact: the cube's red comes before entry 249
        { 250, 6, 3, 190 }, // near red
        { 255, 251, 240, 246 }, // exact static colour
        { 128, 128, 128, 7 }, // 7 and 248 are equal: the lower index
        { 51, 102, 153, 10 + 36 + 12 + 3 }, // a cube colour
        { 13, 12, 11, 226 }, // near the first grey
    };
    ScreenRecord* s = make(1, 4, 4, 1);
    for (auto const& c : cases) {
        EXPECT_EQ(nearestEntry(s->colorTable, 256, c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g);
        // Colour references keep red in the low byte, the reverse of the byte order in the colour
        // table.
        uint32_t ref = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
        EXPECT_EQ(pixelFor(s, ref).index, c.index);
    }
    // Index colours are the index itself; indexes above 255 give 0.
    EXPECT_EQ(pixelFor(s, PALETTE_INDEX_FLAG + 5).index, 5);
    // Taking the low byte instead would give 300 - 256 = 44.
    EXPECT_EQ(pixelFor(s, PALETTE_INDEX_FLAG + 300).index, 0);
}

// A full-colour screen has no colour table, so an index is looked up in the logical palette and
// comes back as separate red, green and blue. Entry 249 is pure red.
TEST_F(ScreenRaster, IndexColoursOnFullColourScreensUseTheLogicalPalette)
{
    ScreenRecord* s = make(1, 4, 4, 0);
    PixelValue v = pixelFor(s, PALETTE_INDEX_FLAG + 249);
    EXPECT_EQ(v.r, 255);
    EXPECT_EQ(v.g, 0);
    EXPECT_EQ(v.b, 0);
    // Read from the low byte up, this is red 0x99, green 0x66, blue 0x33.
    v = pixelFor(s, 0x00336699);
    EXPECT_EQ(v.r, 0x99);
    EXPECT_EQ(v.g, 0x66);
    EXPECT_EQ(v.b, 0x33);
}

// The right and bottom edges are exclusive: (-5, -5) to (3, 3) leaves columns and rows 0 to 2, so
// 9 pixels. In the INT_MIN to INT_MAX case the width itself does not fit an int, so edges must be
// clipped before they are subtracted.
TEST_F(ScreenRaster, FillRectClipsAtEveryEdge)
{
    struct Case {
        int x1, y1, x2, y2, expected;
    } const cases[] = {
        { 0, 0, 8, 6, 48 },
        { -5, -5, 3, 3, 9 },
        { 6, 4, 100, 100, 4 },
        { -100, 2, 100, 3, 8 },
        { 8, 0, 20, 6, 0 },
        { 3, 3, 3, 5, 0 }, // empty
        { 5, 5, 2, 2, 0 }, // wrong way round
        { INT_MIN, INT_MIN, INT_MAX, INT_MAX, 48 },
    };
    for (auto const& c : cases) {
        // A new buffer for each case, or the counts would add up.
        ScreenRecord* s = make(1, 8, 6, 1);
        fillRect(s, c.x1, c.y1, c.x2, c.y2, pixelFor(s, PALETTE_INDEX_FLAG + 3));
        EXPECT_EQ(countIndex(s, 3), c.expected) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
    // Full colour: every byte of the pixels written, padding untouched.
    ScreenRecord* f = make(2, 5, 2, 0);
    // A row is 5 * 3 = 15 bytes plus one of padding. Filling everything with 0xAA first makes a
    // write to byte 15 visible.
    std::memset(f->pixels, 0xAA, size_t(screenStride(f)) * 2);
    fillRect(f, 0, 0, 5, 2, pixelFor(f, 0x00030201));
    EXPECT_EQ(readPixel(f, 4, 1), 0x030201u);
    EXPECT_EQ(screenRow(f, 0)[15], 0xAA);
}

TEST_F(ScreenRaster, LinesLeaveOutTheEndPoint)
{
    ScreenRecord* s = make(1, 16, 16, 1);
    // Index colours pass through unchanged, so this ink also serves the other two palette screens
    // below.
    PixelValue ink = pixelFor(s, PALETTE_INDEX_FLAG + 1);
    drawLine(s, 0, 0, 5, 0, ink);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(screenRow(s, 0)[x], 1) << x;
    EXPECT_NE(screenRow(s, 0)[5], 1);

    ScreenRecord* d = make(2, 16, 16, 1);
    drawLine(d, 0, 0, 4, 4, ink);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(screenRow(d, i)[i], 1);
    EXPECT_NE(screenRow(d, 4)[4], 1);
    EXPECT_EQ(countIndex(d, 1), 4);

    // A steep line has one pixel per row; a point line nothing.
    ScreenRecord* t = make(3, 16, 16, 1);
    // Rows 10 down to 1 are drawn and row 0, the end point, is left out: 10 pixels.
    drawLine(t, 2, 10, 5, 0, ink);
    EXPECT_EQ(countIndex(t, 1), 10);
    drawLine(t, 7, 7, 7, 7, ink);
    EXPECT_EQ(countIndex(t, 1), 10);
}

TEST_F(ScreenRaster, LinesFarOutsideStayInTheBuffer)
{
    struct Case {
        // An expected value of -1 asks for some pixels without fixing the number.
        int x1, y1, x2, y2, expected;
    } const cases[] = {
        { -1000000, 3, 1000000, 3, 16 },
        { INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1 }, // diagonal through the buffer
        { INT_MAX, 0, INT_MIN, 0, 16 },
        { -50, -50, -10, -10, 0 },
        { 3, -100000, 3, 100000, 16 },
    };
    for (auto const& c : cases) {
        ScreenRecord* s = make(1, 16, 16, 1);
        // The distance from INT_MIN to INT_MAX needs more than 32 bits, and walking it point by
        // point would take about four thousand million steps.
        drawLine(s, c.x1, c.y1, c.x2, c.y2, pixelFor(s, PALETTE_INDEX_FLAG + 2));
        if (c.expected >= 0) {
            EXPECT_EQ(countIndex(s, 2), c.expected) << c.x1 << "," << c.y1;
        } else {
            EXPECT_GT(countIndex(s, 2), 0);
        }
    }
}

TEST_F(ScreenRaster, PixelsReadAndWriteInsideOnly)
{
    ScreenRecord* s = make(1, 4, 4, 1);
    writePixel(s, 1, 2, pixelFor(s, 0x0000FF));
    EXPECT_EQ(readPixel(s, 1, 2), 0x0000FFu);
    EXPECT_EQ(screenRow(s, 2)[1], 190);
    // Width and stride are both 4, so an unchecked write at (-1, 0) would land on pixel (3, 1),
    // because row 1 lies just below row 0 in memory.
    for (auto [x, y] : { std::pair { -1, 0 }, { 0, -1 }, { 4, 0 }, { 0, 4 }, { INT_MIN, INT_MAX } }) {
        writePixel(s, x, y, pixelFor(s, 0));
        // This value has all 32 bits set, which keeps it apart from white, 0xFFFFFF.
        EXPECT_EQ(readPixel(s, x, y), 0xFFFFFFFFu);
    }
    EXPECT_EQ(countIndex(s, 0), 0);
}

TEST_F(ScreenRaster, MasksPaintTheCurrentColourClipped)
{
    ScreenRecord* s = make(1, 4, 4, 1);
    // fillMask takes no colour argument, so the screen's colour must be set first.
    setScreenColor(s, PALETTE_INDEX_FLAG + 9);
    uint8_t const mask[3 * 3] = { 1, 0, 1, 0, 1, 0, 1, 0, 1 };
    // The visible part of the mask is 1, 0 over 0, 1. It paints (0, 0) and (1, 1), and the zeros
    // leave their pixels alone.
    fillMask(s, -1, -1, 3, 3, mask, 3); // only the lower right 2 x 2 lands
    EXPECT_EQ(screenRow(s, 0)[0], 9);
    EXPECT_NE(screenRow(s, 0)[1], 9);
    EXPECT_EQ(screenRow(s, 1)[1], 9);
    EXPECT_EQ(countIndex(s, 9), 2);
    // Just the mask's first cell falls inside, on the last pixel, raising the count from 2 to 3.
    fillMask(s, 3, 3, 3, 3, mask, 3);
    EXPECT_EQ(screenRow(s, 3)[3], 9);
    EXPECT_EQ(countIndex(s, 9), 3);
}

// Negative levels scale and positive ones add, both clamped to 0..255. 100 at -128 gives 100 * 128
// / 256 = 50, 255 at -1 gives 255 * 255 / 256 = 254, and 100 at 200 gives 300, cut to 255.
TEST_F(ScreenRaster, PalshadeArithmetic)
{
    struct Case {
        int v, level, expected;
    } const cases[] = {
        { 100, 0, 100 },
        { 100, -128, 50 },
        { 100, -256, 0 },
        { 100, -1000, 0 },
        { 100, 200, 255 },
        { 100, 50, 150 },
        { 255, -1, 254 },
        { 0, 300, 255 },
        { 7, 2147483647, 255 }, // no wrap to a dark colour
        { 200, -2147483647 - 1, 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(palshadeValue(c.v, c.level), c.expected) << c.v << " " << c.level;
}

TEST_F(ScreenRaster, PaletteSetAndReload)
{
    ScreenRecord* s = make(1, 4, 4, 1);
    uint8_t rgb[2 * 3] = { 1, 2, 3, 4, 5, 6 };
    setScreenPalette(s, 2, rgb);
    EXPECT_EQ(s->paletteCount, 2);
    EXPECT_EQ(s->colorTable[0], 3); // blue first
    EXPECT_EQ(s->colorTable[2], 1);
    // Entry 1 starts at byte 4, and its green is one further.
    EXPECT_EQ(s->colorTable[4 + 1], 5);
    uint8_t e[3];
    EXPECT_TRUE(logicalPaletteEntry(s, 1, e));
    EXPECT_EQ(e[0], 4);
    // The palette holds two entries, so index 2 is the first one refused.
    EXPECT_FALSE(logicalPaletteEntry(s, 2, e));
    reloadWorkPalette(s);
    // Three bytes per entry here, so offset 3 is the red of entry 1.
    EXPECT_EQ(workPalette()[3], 4);
    // Counts are clamped; a full-colour screen keeps only the logical palette.
    setScreenPalette(s, 1000, DEFAULT_PALETTE);
    EXPECT_EQ(s->paletteCount, 256);
    ScreenRecord* f = make(2, 4, 4, 0);
    setScreenPalette(f, 2, rgb);
    EXPECT_TRUE(logicalPaletteEntry(f, 0, e));
    EXPECT_EQ(e[2], 3);
}

TEST_F(ScreenRaster, ClearWithStockBrushes)
{
    struct Case {
        int brush;
        uint32_t color;
    } const cases[] = { { 0, 0xFFFFFF }, { 1, 0xC0C0C0 }, { 2, 0x808080 }, { 3, 0x404040 }, { 4, 0 } };
    for (auto const& c : cases) {
        ScreenRecord* f = make(1, 5, 3, 0);
        clearScreen(f, c.brush);
        // Checked on a full-colour screen, where the brush colour is stored without a palette
        // match.
        EXPECT_EQ(readPixel(f, 4, 2), c.color) << c.brush;
    }
    // Hollow (5) and unknown brushes fill nothing but still reset the state.
    for (int brush : { 5, 6, -1 }) {
        ScreenRecord* p = make(1, 5, 3, 1);
        // Paints all 15 pixels, so a brush that filled anything would lower the count.
        fillRect(p, 0, 0, 5, 3, pixelFor(p, PALETTE_INDEX_FLAG + 4));
        p->posX = 7;
        clearScreen(p, brush);
        EXPECT_EQ(countIndex(p, 4), 15);
        EXPECT_EQ(p->posX, 0);
    }
}

// A plug-in that installs its own colour table and logical palette through
// the palette calls of the public header: the runtime then uses them as if
// its own palette command had set them, and frees them with the screen.
TEST_F(ScreenRaster, PalettesInstalledByPluginsAreUsed)
{
    for (int palette : { 1, 0 }) {
        ScreenRecord* r = make(1, 4, 4, palette);
        // Points pixel (0, 0) at entry 0 on the palette screen, so it shows whatever colour that
        // entry is given.
        screenRow(r, 0)[0] = 0;
        uint8_t const quads[4] = { 0, 0, 255, 0 }; // entry 0 red
        if (palette) {
            EXPECT_EQ(qrvSetDIBColorTable(r->memDC, 0, 1, quads), 1u);
        }
        if (r->palette) {
            // GDI does not delete a palette that is still selected, so the old one goes back into
            // the DC first.
            qrvSelectPalette(r->memDC, r->oldPalette, 0);
            EXPECT_EQ(qrvDeleteObject(r->memDC, r->palette), 1);
        }
        QrvLogPalette lp {};
        lp.version = 0x300;
        lp.count = 2;
        lp.entries[0][0] = 255; // red
        lp.entries[1][1] = 255; // green
        r->palette = qrvCreatePalette(r->memDC, &lp);
        ASSERT_NE(r->palette, nullptr);
        // The palette that was replaced is kept in the record, so that it can be selected back
        // before this one is deleted.
        r->oldPalette = qrvSelectPalette(r->memDC, r->palette, 0);
        if (palette) {
            EXPECT_EQ(readPixel(r, 0, 0), 0x0000FFu);
        } else {
            // There is no colour table to set on this screen, so the new palette shows through an
            // index colour instead.
            PixelValue v = pixelFor(r, PALETTE_INDEX_FLAG + 1);
            EXPECT_EQ(v.g, 255);
            EXPECT_EQ(v.r, 0);
        }
        // The runtime's own palette command replaces it cleanly.
        setScreenPalette(r, 256, DEFAULT_PALETTE);
        EXPECT_EQ(readPixel(r, 3, 3), 0xFFFFFFu);
        destroyScreen(1);
        EXPECT_EQ(screenRecord(1), nullptr);
    }
}

} // namespace
} // namespace qrv
