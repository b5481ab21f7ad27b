// MAG reader: 16- and 256-colour palette pictures rebuilt from flag and pixel streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/picture/image.h"

namespace qrv::picture {

// Width and height of a MAG picture (x1 - x0 + 1, y1 - y0 + 1).
PictureStatus magSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height);

// Decodes a MAG file held in memory into an indexed picture with its
// 16- or 256-entry palette.
PictureStatus decodeMag(uint8_t const* data, size_t size, DecodedImage& image);

} // namespace qrv::picture
