// Drawing in the screen buffers: our own raster, the same on every backend.
//
// All functions clip to the buffer, so any coordinates are safe. None of them
// refreshes the window; the commands do that with the rectangle they touched.
#pragma once

#include <cstdint>

#include "plugin/qrvplugin.h"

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
