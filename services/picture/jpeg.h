// JPEG reader: libjpeg behind one guarded wrapper, decoding from memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/picture/image.h"
#include "services/picture/picture.h"

namespace qrv::picture {

// What the target screen wants: full colour (blue, green, red pixels) or
// palette indices with the colour map of libjpeg's one-pass quantiser.
enum class JpegOutput { FullColour, Palette };

// Number of colours asked of the quantiser for palette screens.
constexpr int JPEG_PALETTE_COLOURS = 220;

// The picture's real width and height (the loader rounds the width up to a
// multiple of 4 when it remakes a screen).
PictureStatus jpegSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height);

// Decodes a JPEG held in memory. Grayscale files give gray output; CMYK and
// YCCK files are refused. Palette output is quantised in one pass with
// Floyd-Steinberg dithering; the image's palette is the colour map.
PictureStatus decodeJpeg(uint8_t const* data, size_t size, JpegOutput output, DecodedImage& image);

// Decodes straight into a screen buffer (full colour: blue, green, red rows;
// palette: indices quantised as decodeJpeg does, the colour map in image's
// palette). image gets the size and palette, no pixels. A damaged file may
// fail after some rows are written.
PictureStatus decodeJpegInto(uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image);

} // namespace qrv::picture
