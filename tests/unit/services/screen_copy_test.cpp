// Image copies: byte copies with transparency and clipping, converting
// copies, nearest-pixel stretching and mirroring.
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

#include "services/screen/copy.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {
namespace {

class ScreenCopy : public ::testing::Test {
protected:
    void TearDown() override { destroyAllScreens(); }

    ScreenRecord* make(int id, int w, int h, int palette)
    {
        EXPECT_EQ(createScreen(id, SCREEN_BUFFER, -1, -1, w, h, w, h, palette), CREATE_OK);
        return screenRecord(id);
    }

    // Fills a palette buffer with index = (x + 10 y) % 256 + base.
    static void pattern(ScreenRecord* r, int base = 1)
    {
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                screenRow(r, y)[x] = uint8_t((x + 10 * y + base) % 256);
    }

    static uint8_t at(ScreenRecord const* r, int x, int y) { return screenRow(r, y)[x]; }
};

TEST_F(ScreenCopy, PaletteMode2UsesTheDestinationTable)
{
    ScreenRecord* src = make(1, 4, 4, 1);
    ScreenRecord* dst = make(2, 4, 4, 1);
    pattern(src, 0); // (0, 0) holds index 0
    // Entry 0 of the source table is red: it plays no part.
    src->colorTable[2] = 255;
    byteCopy(dst, src, 0, 0, 0, 0, 4, 4, 2);
    EXPECT_EQ(at(dst, 0, 0), 225); // the white of the clear stays
    EXPECT_EQ(at(dst, 1, 0), 1);
    // Entry 10 of the default table is black too (the cube's first colour).
    ScreenRecord* d2 = make(3, 4, 4, 1);
    ScreenRecord* s2 = make(4, 4, 4, 1);
    fillRect(s2, 0, 0, 4, 4, pixelFor(s2, PALETTE_INDEX_FLAG + 10));
    byteCopy(d2, s2, 0, 0, 0, 0, 4, 4, 2);
    EXPECT_EQ(at(d2, 3, 3), 225);
    // Mode 1 writes every pixel.
    byteCopy(d2, s2, 0, 0, 0, 0, 4, 4, 1);
    EXPECT_EQ(at(d2, 3, 3), 10);
}

TEST_F(ScreenCopy, FullColourModesLeaveBlackOut)
{
    for (int mode : { 1, 2, 7 }) {
        ScreenRecord* src = make(1, 3, 1, 0);
        ScreenRecord* dst = make(2, 3, 1, 0);
        writePixel(src, 0, 0, pixelFor(src, 0x000000));
        writePixel(src, 1, 0, pixelFor(src, 0x010000));
        writePixel(src, 2, 0, pixelFor(src, 0x123456));
        byteCopy(dst, src, 0, 0, 0, 0, 3, 1, mode);
        EXPECT_EQ(readPixel(dst, 0, 0), 0xFFFFFFu) << mode;
        EXPECT_EQ(readPixel(dst, 1, 0), 0x010000u) << mode;
        EXPECT_EQ(readPixel(dst, 2, 0), 0x123456u) << mode;
    }
}

TEST_F(ScreenCopy, ByteCopyClipsAgainstTheDestination)
{
    struct Case {
        int dx, dy, w, h;
        int firstDx, firstSx, columns; // first written column and its source
    } const cases[] = {
        { -10, 0, 50, 1, 0, 10, 40 }, // the edge case of a copy left of the screen
        { 0, 0, 64, 1, 0, 0, 64 },
        { 60, 0, 10, 1, 60, 0, 4 },
        { 64, 0, 10, 1, -1, 0, 0 }, // at the destination width: nothing
        { 100, 0, 10, 1, -1, 0, 0 },
        { -60, 0, 50, 1, -1, 0, 0 },
        { INT_MIN, 0, INT_MAX, 1, -1, 0, 0 },
    };
    for (auto const& c : cases) {
        ScreenRecord* src = make(1, 128, 4, 1);
        ScreenRecord* dst = make(2, 64, 4, 1);
        pattern(src, 1);
        byteCopy(dst, src, c.dx, c.dy, 0, 0, c.w, c.h, 1);
        int written = 0;
        for (int x = 0; x < 64; ++x)
            written += at(dst, x, 0) != 225;
        EXPECT_EQ(written, c.columns) << c.dx;
        if (c.firstDx >= 0) {
            EXPECT_EQ(at(dst, c.firstDx, 0), at(src, c.firstSx, 0)) << c.dx;
        }
    }
}

TEST_F(ScreenCopy, ByteCopyRowsClipAtTopAndBottom)
{
    ScreenRecord* src = make(1, 4, 8, 1);
    ScreenRecord* dst = make(2, 4, 4, 1);
    pattern(src, 1);
    byteCopy(dst, src, 0, -2, 0, 0, 4, 8, 1);
    EXPECT_EQ(at(dst, 0, 0), at(src, 0, 2));
    EXPECT_EQ(at(dst, 0, 3), at(src, 0, 5));
    ScreenRecord* d2 = make(3, 4, 4, 1);
    byteCopy(d2, src, 0, 3, 0, 0, 4, 8, 1);
    EXPECT_EQ(at(d2, 0, 3), at(src, 0, 0));
    EXPECT_EQ(at(d2, 0, 2), 225);
}

TEST_F(ScreenCopy, SourceOutsideItsBufferIsSkipped)
{
    ScreenRecord* src = make(1, 4, 4, 1);
    ScreenRecord* dst = make(2, 8, 8, 1);
    pattern(src, 1);
    byteCopy(dst, src, 0, 0, -2, -2, 8, 8, 1);
    EXPECT_EQ(at(dst, 0, 0), 225);
    EXPECT_EQ(at(dst, 2, 2), at(src, 0, 0));
    EXPECT_EQ(at(dst, 5, 5), at(src, 3, 3));
    EXPECT_EQ(at(dst, 6, 6), 225);
    byteCopy(dst, src, 0, 0, INT_MAX, INT_MIN, 8, 8, 1);
    blitCopy(dst, src, 0, 0, INT_MIN, INT_MAX, INT_MAX, INT_MAX);
    stretchCopy(dst, src, 0, 0, 8, 8, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
}

TEST_F(ScreenCopy, CopyWithinOneBufferReadsRowsAlreadyWritten)
{
    ScreenRecord* s = make(1, 4, 6, 1);
    pattern(s, 1);
    uint8_t first = at(s, 0, 0);
    byteCopy(s, s, 0, 1, 0, 0, 4, 5, 1); // one row down, top to bottom
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(at(s, 0, y), first) << y;
    // Mode 0 reads the whole source first.
    ScreenRecord* t = make(2, 4, 6, 1);
    pattern(t, 1);
    uint8_t row0 = at(t, 1, 0), row4 = at(t, 1, 4);
    blitCopy(t, t, 0, 1, 0, 0, 4, 5);
    EXPECT_EQ(at(t, 1, 1), row0);
    EXPECT_EQ(at(t, 1, 5), row4);
}

TEST_F(ScreenCopy, BlitConvertsThroughRgb)
{
    // Palette to full colour: the source's colour table.
    ScreenRecord* p = make(1, 2, 1, 1);
    ScreenRecord* f = make(2, 2, 1, 0);
    screenRow(p, 0)[0] = 249;
    screenRow(p, 0)[1] = 4;
    blitCopy(f, p, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(readPixel(f, 0, 0), 0x0000FFu);
    EXPECT_EQ(readPixel(f, 1, 0), 0x800000u);
    // Full colour to palette: the nearest entry of the destination.
    ScreenRecord* q = make(3, 2, 1, 1);
    writePixel(f, 0, 0, pixelFor(f, 0x00FBFF)); // (255, 251, 0): nearest is yellow
    blitCopy(q, f, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(readPixel(q, 0, 0), 0x00FFFFu);
    EXPECT_EQ(readPixel(q, 1, 0), 0x800000u);
    // Palette to palette with another table: by colour, not by index.
    ScreenRecord* r = make(4, 2, 1, 1);
    uint8_t rgb[3 * 2] = { 0, 0, 128, 255, 0, 0 }; // entry 0 navy, 1 red
    setScreenPalette(r, 2, rgb);
    blitCopy(r, p, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(screenRow(r, 0)[0], 1);
    EXPECT_EQ(screenRow(r, 0)[1], 0);
    // Equal tables copy the indexes themselves, duplicates included.
    ScreenRecord* e = make(5, 2, 1, 1);
    screenRow(p, 0)[0] = 248; // the second (128, 128, 128)
    blitCopy(e, p, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(screenRow(e, 0)[0], 248);
}

TEST_F(ScreenCopy, CrossFormatByteCopyConverts)
{
    ScreenRecord* p = make(1, 2, 1, 1);
    ScreenRecord* f = make(2, 2, 1, 0);
    screenRow(p, 0)[0] = 0; // black: transparent on a full-colour destination
    screenRow(p, 0)[1] = 252;
    byteCopy(f, p, 0, 0, 0, 0, 2, 1, 1);
    EXPECT_EQ(readPixel(f, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(readPixel(f, 1, 0), 0xFF0000u);
    ScreenRecord* q = make(3, 2, 1, 1);
    writePixel(f, 0, 0, pixelFor(f, 0));
    byteCopy(q, f, 0, 0, 0, 0, 2, 1, 2); // black maps to index 0, transparent in mode 2
    EXPECT_EQ(screenRow(q, 0)[0], 225);
    EXPECT_EQ(readPixel(q, 1, 0), 0xFF0000u);
}

TEST_F(ScreenCopy, StretchScalesAndMirrors)
{
    ScreenRecord* src = make(1, 2, 2, 1);
    screenRow(src, 0)[0] = 1;
    screenRow(src, 0)[1] = 2;
    screenRow(src, 1)[0] = 3;
    screenRow(src, 1)[1] = 4;
    struct Case {
        int dx, dy, dw, dh;
        uint8_t expect[4][4]; // 0 = untouched (white 225)
    } const cases[] = {
        { 0, 0, 4, 4, { { 1, 1, 2, 2 }, { 1, 1, 2, 2 }, { 3, 3, 4, 4 }, { 3, 3, 4, 4 } } },
        { 4, 0, -4, 4, { { 2, 2, 1, 1 }, { 2, 2, 1, 1 }, { 4, 4, 3, 3 }, { 4, 4, 3, 3 } } },
        { 0, 2, 2, -2, { { 3, 4, 0, 0 }, { 1, 2, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } } },
        { 0, 0, 1, 1, { { 1, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } } },
        { 0, 0, 0, 0, { { 0 } } },
        { -2, -2, 4, 4, { { 4, 4, 0, 0 }, { 4, 4, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } } },
    };
    for (auto const& c : cases) {
        ScreenRecord* dst = make(2, 4, 4, 1);
        stretchCopy(dst, src, c.dx, c.dy, c.dw, c.dh, 0, 0, 2, 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(at(dst, x, y), c.expect[y][x] ? c.expect[y][x] : 225)
                    << c.dx << "," << c.dw << " at " << x << "," << y;
    }
    // A negative source size mirrors too; both negative do not.
    ScreenRecord* dst = make(2, 4, 4, 1);
    stretchCopy(dst, src, 0, 0, 2, 2, 2, 0, -2, 2);
    EXPECT_EQ(at(dst, 0, 0), 2);
    stretchCopy(dst, src, 2, 0, -2, 2, 2, 0, -2, 2);
    EXPECT_EQ(at(dst, 0, 0), 1);
    // Huge sizes finish at once and stay inside.
    stretchCopy(dst, src, 0, 0, INT_MAX, INT_MAX, 0, 0, 2, 2);
    EXPECT_EQ(at(dst, 3, 3), 1);
    stretchCopy(dst, src, 0, 0, INT_MIN, INT_MIN, 0, 0, INT_MIN, 1);
}

// A record whose size a plug-in enlarged beyond its buffer is left alone.
TEST_F(ScreenCopy, RecordsLargerThanTheirBufferAreNotTouched)
{
    ScreenRecord* src = make(1, 4, 4, 1);
    ScreenRecord* dst = make(2, 4, 4, 1);
    struct Change {
        int32_t width, height;
        uint32_t paletteMode;
    } const changes[] = { { 400, 4, 1 }, { 4, 400, 1 }, { 4, 4, 0 }, { 0, 4, 1 }, { -4, 4, 1 } };
    for (auto const& c : changes) {
        dst->width = c.width;
        dst->height = c.height;
        dst->paletteMode = c.paletteMode;
        EXPECT_FALSE(bufferIntact(dst));
        fillRect(dst, 0, 0, 400, 400, PixelValue {});
        drawLine(dst, 0, 0, 399, 399, PixelValue {});
        writePixel(dst, 300, 3, PixelValue {});
        blitCopy(dst, src, 0, 0, 0, 0, 400, 400);
        byteCopy(dst, src, 0, 0, 0, 0, 400, 400, 1);
        stretchCopy(dst, src, 0, 0, 400, 400, 0, 0, 4, 4);
        byteCopy(src, dst, 0, 0, 0, 0, 4, 4, 1);
        EXPECT_EQ(readPixel(dst, 0, 0), 0xFFFFFFFFu);
        clearScreen(dst, 4);
    }
    dst->width = 4;
    dst->height = 4;
    dst->paletteMode = 1;
    EXPECT_TRUE(bufferIntact(dst));
    EXPECT_EQ(at(dst, 0, 0), 225); // nothing was drawn meanwhile
    dst->width = 2; // smaller is fine
    EXPECT_TRUE(bufferIntact(dst));
    dst->width = 4;
}

// So is one whose pixel address was moved: its size says nothing about
// the memory there.
TEST_F(ScreenCopy, RecordsWithAMovedBufferAreNotTouched)
{
    ScreenRecord* src = make(1, 4, 4, 1);
    ScreenRecord* dst = make(2, 4, 4, 1);
    uint8_t* const pixels = dst->pixels;
    dst->pixels = pixels + 8;
    EXPECT_FALSE(bufferIntact(dst));
    fillRect(dst, 0, 0, 4, 4, PixelValue {});
    blitCopy(dst, src, 0, 0, 0, 0, 4, 4);
    dst->pixels = pixels;
    EXPECT_TRUE(bufferIntact(dst));
    EXPECT_EQ(at(dst, 0, 0), 225); // nothing was drawn meanwhile
}

// Any coordinates and sizes stay inside the buffers (run under the
// sanitizer build, this catches every stray read or write).
// The fast paths of the copies against their simple forms: random buffers
// (widths around the vector blocks, rows that end the buffer without
// padding), colour tables with none to many black runs, clipped and mirrored
// rectangles, every mode, within one buffer and between two. Each operation
// runs on two identical pairs of buffers; the sanitizer build catches a
// write past a buffer.
TEST_F(ScreenCopy, FastPathsMatchTheSimpleForms)
{
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto bytesOf = [](ScreenRecord const* r) {
        return std::vector<uint8_t>(r->pixels, r->pixels + size_t(screenStride(r)) * size_t(r->height));
    };
    int const widths[] = { 1, 5, 15, 16, 17, 32, 36, 47, 64, 70, 100, 130, 131 };
    int checked = 0, changed = 0;
    for (int round = 0; round < 600; ++round) {
        // Each vector width the processor has, and none.
        limitCopyVectors(round % 3 == 0 ? 512 : round % 3 == 1 ? 256 : 0);
        int palette[2] = { int(next() % 2), int(next() % 2) }; // destination, source
        // Every other round wide buffers with copies near their left edge,
        // so rows are long enough for every vector path.
        bool wide = round % 2 == 0;
        int w[2] = { wide ? 200 + int(next() % 3) : widths[next() % 13],
            wide ? 200 + int(next() % 3) : widths[next() % 13] };
        int h[2] = { int(next() % 12) + 1, int(next() % 12) + 1 };
        // Screens 1, 2: the fast copy's destination and source; 3, 4: the
        // reference's. The same random bytes fill both pairs.
        ScreenRecord* r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = make(k + 1, w[k % 2], h[k % 2], palette[k % 2]);
        std::vector<uint8_t> edges;
        for (int k = 0; k < 2; ++k) {
            // Full-colour buffers have no colour table.
            if (palette[k]) {
                for (int i = 0; i < 256 * 4; ++i)
                    r[k]->colorTable[i] = uint8_t(next() | 1);
                // Black entries: often entry 0 (the zeros below), then up to
                // five single entries or runs; the vector path takes four
                // singles and two runs.
                if (next() % 2)
                    std::fill(r[k]->colorTable, r[k]->colorTable + 3, 0);
                for (uint32_t run = next() % 6; run > 0; --run) {
                    uint32_t at = next() % 256, end = std::min<uint32_t>(256, at + (next() % 2 ? 1 : next() % 40 + 1));
                    for (uint32_t i = at; i < end; ++i)
                        std::fill(r[k]->colorTable + i * 4, r[k]->colorTable + i * 4 + 3, 0);
                    // Indices at and beside the run's ends, for the pixels.
                    for (uint32_t e : { at - 1, at, end - 1, end })
                        edges.push_back(uint8_t(e));
                }
                if (k == 1 && palette[0] && next() % 2 == 0)
                    std::copy(r[0]->colorTable, r[0]->colorTable + 1024, r[1]->colorTable);
                std::copy(r[k]->colorTable, r[k]->colorTable + 1024, r[k + 2]->colorTable);
            }
            size_t size = size_t(screenStride(r[k])) * size_t(r[k]->height);
            for (size_t i = 0; i < size; ++i) {
                // Many zeros, so black and transparent pixels come often.
                uint32_t pick = next() % 5;
                uint8_t v = pick < 2 ? 0 : pick == 2 && !edges.empty() ? edges[next() % edges.size()] : uint8_t(next());
                r[k]->pixels[i] = r[k + 2]->pixels[i] = v;
            }
        }
        for (int op = 0; op < 6; ++op) {
            bool within = next() % 4 == 0; // source and destination one buffer
            ScreenRecord *fd = r[0], *fs = within ? r[0] : r[1], *rd = r[2], *rs = within ? r[2] : r[3];
            // Positions from a little left of (above) each buffer to inside
            // it, then sizes up to a little more than the buffers: x, y of
            // the destination and the source, the destination's and the
            // source's width and height. Stretches get mirrored sizes too.
            auto around = [&](int32_t size) { return int32_t(next() % uint32_t(size + 4)) - 4; };
            int32_t a[8] = { around(wide ? 8 : w[0]), around(h[0]), around(wide ? 8 : w[1]), around(h[1]),
                around(w[0] + 12), around(h[0] + 12), around(w[1] + 12), around(h[1] + 12) };
            int32_t mode = int32_t(next() % 3);
            std::vector<uint8_t> before = bytesOf(fd);
            switch (next() % 3) {
            case 0:
                byteCopy(fd, fs, a[0], a[1], a[2], a[3], a[4], a[5], mode);
                reference::byteCopy(rd, rs, a[0], a[1], a[2], a[3], a[4], a[5], mode);
                break;
            case 1:
                blitCopy(fd, fs, a[0], a[1], a[2], a[3], a[4], a[5]);
                reference::blitCopy(rd, rs, a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            default:
                for (int k = 4; k < 8; ++k)
                    a[k] = next() % 4 == 0 ? -a[k] : a[k];
                stretchCopy(fd, fs, a[0], a[1], a[4], a[5], a[2], a[3], a[6], a[7]);
                reference::stretchCopy(rd, rs, a[0], a[1], a[4], a[5], a[2], a[3], a[6], a[7]);
                break;
            }
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(bytesOf(r[k]), bytesOf(r[k + 2])) << "round " << round << " op " << op;
            ++checked;
            changed += bytesOf(fd) != before;
        }
        destroyAllScreens();
    }
    limitCopyVectors(512);
    EXPECT_EQ(checked, 3600);
    EXPECT_GT(changed, 900); // a good share of the operations drew something
}

TEST_F(ScreenCopy, RandomOperationsStayInside)
{
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto value = [&]() -> int32_t {
        static int32_t const EXTREMES[]
            = { INT_MIN, INT_MIN + 1, -65536, -1, 0, 1, 2, 3, 7, 8, 9, 31, 32, 33, INT_MAX };
        uint32_t k = next() % 4;
        if (k == 0)
            return EXTREMES[next() % (sizeof EXTREMES / sizeof EXTREMES[0])];
        return int32_t(next() % 80) - 20;
    };
    ScreenRecord* screens[4] = { make(1, 7, 5, 1), make(2, 33, 9, 0), make(3, 1, 1, 1), make(4, 16, 16, 0) };
    // Each buffer moves into a copy fenced by guard bytes, so a stray write
    // shows in any build, not only under the sanitizers.
    constexpr size_t GUARD = 64;
    constexpr uint8_t FENCE = 0xA5;
    std::vector<uint8_t> fenced[4];
    uint8_t* own[4];
    for (int k = 0; k < 4; ++k) {
        ScreenRecord* r = screens[k];
        size_t bytes = size_t(screenStride(r)) * size_t(r->height);
        fenced[k].assign(GUARD + bytes + GUARD, FENCE);
        std::copy(r->pixels, r->pixels + bytes, fenced[k].begin() + GUARD);
        own[k] = r->pixels;
        r->pixels = fenced[k].data() + GUARD;
        r->dibSection = r->pixels;
    }
    for (int i = 0; i < 4000; ++i) {
        ScreenRecord* d = screens[next() % 4];
        ScreenRecord* s = screens[next() % 4];
        PixelValue v = pixelFor(d, next());
        switch (next() % 7) {
        case 0:
            fillRect(d, value(), value(), value(), value(), v);
            break;
        case 1:
            drawLine(d, value(), value(), value(), value(), v);
            break;
        case 2:
            writePixel(d, value(), value(), v);
            readPixel(d, value(), value());
            break;
        case 3:
            byteCopy(d, s, value(), value(), value(), value(), value(), value(), int32_t(next() % 3));
            break;
        case 4:
            blitCopy(d, s, value(), value(), value(), value(), value(), value());
            break;
        case 5:
            stretchCopy(d, s, value(), value(), value(), value(), value(), value(), value(), value());
            break;
        default: {
            uint8_t const mask[6] = { 1, 0, 1, 1, 0, 1 };
            fillMask(d, value(), value(), 3, 2, mask, 3);
            break;
        }
        }
    }
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> const& f = fenced[k];
        EXPECT_EQ(std::count(f.begin(), f.begin() + GUARD, FENCE), long(GUARD)) << "before screen " << k + 1;
        EXPECT_EQ(std::count(f.end() - GUARD, f.end(), FENCE), long(GUARD)) << "after screen " << k + 1;
        screens[k]->pixels = own[k];
        screens[k]->dibSection = own[k];
    }
}

} // namespace
} // namespace qrv
