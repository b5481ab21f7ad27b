// Windows BMP reader: header check, colour table and pixel decoding from memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/picture/image.h"
#include "services/picture/picture.h"

namespace qrv::picture {

// Width and height of a BMP (height as a positive number also for top-down
// files). Checks the whole header, so a file that passes here fails a decode
// only for damaged pixel data.
PictureStatus bmpSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height);

// Decodes a BMP held in memory. Supported: Windows headers of 16 to 124 bytes
// and the 12-byte OS/2 header; 1, 4 and 8 bits per pixel (indexed), RLE8 and
// RLE4; 16 and 32 bits per pixel (plain or with bit-field masks) and 24 bits
// per pixel (full colour); bottom-up and top-down rows.
PictureStatus decodeBmp(uint8_t const* data, size_t size, DecodedImage& image);

// Uncompressed 8-bit rows onto a palette screen and 24-bit rows onto a
// full-colour one, straight into target (a PictureReader::decodeInto); any
// other BMP is not taken. The whole file is checked before a row is written.
bool decodeBmpInto(
    uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image, PictureStatus& status);

} // namespace qrv::picture
