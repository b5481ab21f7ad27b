// Image copy between screen buffers: byte copies with transparency, the
// converting 1:1 copy and the nearest-pixel stretch.
//
// Every function clips to both buffers: any position, size or source
// rectangle is safe, and pixels whose source lies outside the source buffer
// leave the destination unchanged.
#pragma once

#include <cstdint>

#include "base/qrvplugin.h"

namespace qrv {

// gcopy in a mode other than 0: the source rectangle (sx, sy, w, h) of src to
// (dx, dy) of dst, rows top to bottom and columns left to right, so a copy
// within one buffer reads what it has already written.
// - palette destination, mode 2: a source index whose entry in the
//   destination's colour table is black is transparent;
// - palette destination, other modes: every pixel is written;
// - full-colour destination: a pixel whose three bytes are all 0 is
//   transparent.
// Between a palette and a full-colour buffer the pixels are converted through
// their RGB colours (the palette entry of the source, or the nearest entry of
// the destination's colour table) and the rules apply to the result.
void byteCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
    int32_t h, int32_t mode);

// gcopy mode 0: a plain copy that converts colours through RGB when the two
// buffers differ in format or colour table. A copy within one buffer behaves
// as if the source were read completely before anything is written.
void blitCopy(
    ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h);

// gstretch: the source rectangle (sx, sy, sw, sh) scaled to the destination
// rectangle (dx, dy, dw, dh) by nearest pixel. A negative size spans from the
// given edge leftwards (upwards): the rectangle covers [x + w, x). When the
// signs of dw and sw (dh and sh) differ the picture is mirrored. Colours are
// converted as in blitCopy.
void stretchCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh);

// For tests: the widest vectors the fast paths may use, 512, 256 or 0 bits
// (0: only the scalar fast paths). The default, 512, takes what the
// processor has.
void limitCopyVectors(int bits);

// The simple per-pixel forms of the three copies above, with the same
// arguments and results. The copies above take faster paths where they can;
// these stay as the reference the fast paths are checked against.
namespace reference {
void byteCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
    int32_t h, int32_t mode);
void blitCopy(
    ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h);
void stretchCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh);
} // namespace reference

} // namespace qrv
