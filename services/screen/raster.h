// Drawing in the screen buffers: our own raster, the same on every backend.
//
// All functions clip to the buffer, so any coordinates are safe. None of them
// refreshes the window; the commands do that with the rectangle they touched.
#pragma once

#include <cstdint>
#include <vector>

#include "base/qrvplugin.h"

namespace qrv {

// A colour made ready for one screen: the index byte (palette buffers) or the
// blue, green, red bytes (full-colour buffers).
struct PixelValue {
    uint8_t b = 0, g = 0, r = 0; // full colour
    uint8_t index = 0; // palette
};

constexpr uint32_t PALETTE_INDEX_FLAG = 0x01000000;

// Turns a COLORREF (or 0x01000000 + palette index) into the pixel value for
// screen s:
// - palette buffer, index colour: that index (indexes above 255 give 0);
// - palette buffer, RGB colour: the nearest colour-table entry (below);
// - full-colour buffer, RGB colour: the bytes as they are;
// - full-colour buffer, index colour: the RGB of that logical palette entry
//   (black when there is none).
PixelValue pixelFor(ScreenRecord const* s, uint32_t colorref);

// Nearest colour-table entry to (red, green, blue) among the first count
// entries (RGBQUAD order blue, green, red, reserved): smallest sum of squared
// differences, the lowest index on a tie.
uint8_t nearestEntry(uint8_t const* colorTable, int count, uint8_t red, uint8_t green, uint8_t blue);

// nearestEntry over all 256 entries of one colour table, for many colours:
// the same answers, ties included. Recent answers are memoised; a search
// scans only the entries that can be nearest to some colour of the searched
// colour's cell (RGB cut into 8 x 8 x 8 cells, each listed on first use).
// Holds a copy of the table, so it stays valid while the table is unchanged.
class NearestColours {
public:
    explicit NearestColours(uint8_t const* colorTable);
    bool hasTable(uint8_t const* colorTable) const;

    uint8_t find(uint8_t red, uint8_t green, uint8_t blue)
    {
        return findBgr(uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16);
    }

    // The colour as a pixel's three bytes read as a little-endian word
    // (blue | green << 8 | red << 16); higher bits are ignored.
    uint8_t findBgr(uint32_t bgr)
    {
        uint32_t key = MEMO_VALID | (bgr & 0xFFFFFF);
        // Two ways per set: the newest answer first, the one before second,
        // so two colours of one set do not push each other out.
        uint32_t set = ((key * 0x9E3779B1u) >> (32 - MEMO_BITS)) * 2;
        if (m_memoKey[set] == key)
            return m_memoValue[set];
        if (m_memoKey[set + 1] == key)
            return m_memoValue[set + 1];
        m_memoKey[set + 1] = m_memoKey[set];
        m_memoValue[set + 1] = m_memoValue[set];
        m_memoKey[set] = key;
        m_memoValue[set] = search(uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key));
        return m_memoValue[set];
    }

private:
    static constexpr uint32_t MEMO_VALID = 0x01000000;
    static constexpr int MEMO_BITS = 12; // sets of two
    uint8_t search(uint8_t red, uint8_t green, uint8_t blue);
    void listCell(int cell);

    uint8_t m_table[256 * 4];
    std::vector<uint8_t> m_cells[512];
    uint32_t m_memoKey[2 << MEMO_BITS] = {};
    uint8_t m_memoValue[2 << MEMO_BITS] = {};
};

// The NearestColours of a colour table (256 entries), kept between calls for
// the last few tables used, so repeated copies to one screen share answers.
NearestColours& nearestColoursFor(uint8_t const* colorTable);

// COLORREF of the pixel at (x, y): the RGB bytes, or the colour-table entry of
// the index. 0xFFFFFFFF outside the buffer.
uint32_t readPixel(ScreenRecord const* s, int32_t x, int32_t y);

// Writes one pixel (nothing outside the buffer).
void writePixel(ScreenRecord* s, int32_t x, int32_t y, PixelValue v);

// Fills the rectangle [x1, x2) x [y1, y2), clipped.
void fillRect(ScreenRecord* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelValue v);

// Line from (x1, y1) towards (x2, y2); the end point itself is not painted.
void drawLine(ScreenRecord* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelValue v);

// Paints the screen's current colour where mask != 0. The mask is w x h
// bytes, rows top-down, maskStride bytes apart; (x, y) is where its top-left
// byte lands. Clipped to the buffer.
void fillMask(ScreenRecord* s, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t const* mask, int32_t maskStride);

// palshade's shading of one colour byte: v + level for level > 0, else
// v x max(level + 256, 0) / 256; clamped to 0..255.
int palshadeValue(int v, int level);

} // namespace qrv
