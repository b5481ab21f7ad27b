// Windows BMP reader.
//
// Every field comes through a bounded reader and is checked before any
// arithmetic that depends on it: magic, header size, dimensions against the
// picture limits, plane count, bit depth, compression, bit-field masks, the
// colour table and the pixel data inside the file. Only then is the image
// allocated.
//
// Choices where files in the wild differ:
// - The colour table is read right after the header (after the three masks
//   of a 40-byte BI_BITFIELDS header), where every writer puts it.
// - The pixel data starts at the file header's data offset when that lies
//   inside the file after the headers, else right after the colour table.
// - The file-size field is not trusted; the real length of the data is.
// - Top-down files (negative height) are read; top-down RLE files are not
//   valid and are refused.
// - 16 and 32 bits per pixel decode to full colour (5-5-5 and 8-8-8 without
//   masks, any contiguous masks with BI_BITFIELDS). Alpha is ignored.
// - A palette never takes more than 256 entries; pixel indices beyond the
//   table read as black.
// - Pixels that an RLE stream skips keep index 0. A stream that ends before
//   its end-of-bitmap code and before the last row is truncated and refused.
#include "services/picture/bmp.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace qrv::picture {

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr size_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = 12;
constexpr uint32_t MAX_HEADER_SIZE = 4096;

// One colour channel of a 16- or 32-bit pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    uint8_t extract(uint32_t pixel) const
    {
        if (!bits)
            return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return uint8_t(v >> (bits - 8));
        uint32_t max = (1u << bits) - 1;
        return uint8_t((v * 255 + max / 2) / max);
    }
};

struct BmpInfo {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = BI_RGB;
    uint32_t colorCount = 0;
    size_t entrySize = 4;
    size_t tableOffset = 0;
    size_t bitsOffset = 0;
    Channel channels[3]; // red, green, blue
};

bool makeChannel(uint32_t mask, Channel& c)
{
    c = {};
    if (!mask)
        return true;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    uint32_t v = mask >> c.shift;
    if ((v & (v + 1)) != 0)
        return false; // holes in the mask
    c.bits = std::popcount(v);
    return true;
}

PictureStatus parseHeader(uint8_t const* data, size_t size, BmpInfo& info)
{
    ByteReader r(data, size);
    if (size < FILE_HEADER_SIZE + 4)
        return PictureStatus::failure("BMP file is too short for its headers");
    if (r.u8() != 'B' || r.u8() != 'M')
        return PictureStatus::failure("BMP file does not start with \"BM\"");
    r.seek(10);
    uint32_t dataOffset = r.u32();
    info.headerSize = r.u32();
    uint32_t const hs = info.headerSize;

    uint16_t planes = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t colorsUsed = 0;
    if (hs == CORE_HEADER_SIZE) {
        if (size < FILE_HEADER_SIZE + hs)
            return PictureStatus::failure("BMP header runs past the end of the file");
        width = r.u16();
        height = r.u16();
        planes = r.u16();
        info.bitsPerPixel = r.u16();
        info.entrySize = 3;
    } else {
        if (hs < 16 || hs > MAX_HEADER_SIZE)
            return PictureStatus::failure("BMP header size is not supported");
        if (size - FILE_HEADER_SIZE < hs)
            return PictureStatus::failure("BMP header runs past the end of the file");
        // Short OS/2 headers end early; the fields they lack read as 0.
        auto field = [&](uint32_t offset) -> uint32_t {
            if (offset + 4 > hs)
                return 0;
            r.seek(FILE_HEADER_SIZE + offset);
            return r.u32();
        };
        width = int32_t(field(4));
        height = int32_t(field(8));
        uint32_t planesAndBits = field(12);
        planes = uint16_t(planesAndBits & 0xFFFF);
        info.bitsPerPixel = uint16_t(planesAndBits >> 16);
        info.compression = field(16);
        colorsUsed = field(32);
    }

    if (width <= 0)
        return PictureStatus::failure("BMP width is not positive");
    if (height == 0)
        return PictureStatus::failure("BMP height is zero");
    info.topDown = height < 0;
    if (height < 0)
        height = -height; // int64: INT32_MIN cannot overflow here
    if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE || width * height > MAX_PICTURE_PIXELS)
        return PictureStatus::failure("BMP picture is too large");
    info.width = int32_t(width);
    info.height = int32_t(height);
    if (planes != 1)
        return PictureStatus::failure("BMP plane count is not 1");

    uint16_t const bpp = info.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        char text[64];
        std::snprintf(text, sizeof text, "BMP with %u bits per pixel is not supported", unsigned(bpp));
        return PictureStatus::failure(text);
    }
    switch (info.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (bpp != 8)
            return PictureStatus::failure("BMP RLE8 compression needs 8 bits per pixel");
        break;
    case BI_RLE4:
        if (bpp != 4)
            return PictureStatus::failure("BMP RLE4 compression needs 4 bits per pixel");
        break;
    case BI_BITFIELDS:
        if (bpp != 16 && bpp != 32)
            return PictureStatus::failure("BMP bit-field masks need 16 or 32 bits per pixel");
        break;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "BMP compression %u is not supported", unsigned(info.compression));
        return PictureStatus::failure(text);
    }
    }
    bool const rle = info.compression == BI_RLE8 || info.compression == BI_RLE4;
    if (rle && info.topDown)
        return PictureStatus::failure("BMP RLE picture cannot be top-down");

    info.tableOffset = FILE_HEADER_SIZE + hs;
    uint32_t masks[3] = { 0, 0, 0 };
    if (info.compression == BI_BITFIELDS) {
        // Version 2 and later headers hold the masks; a 40-byte header is
        // followed by them.
        size_t maskOffset = info.tableOffset;
        if (hs >= 52)
            maskOffset = FILE_HEADER_SIZE + 40;
        else
            info.tableOffset += 12;
        r.seek(maskOffset);
        for (auto& m : masks)
            m = r.u32();
        if (r.failed())
            return PictureStatus::failure("BMP bit-field masks run past the end of the file");
    } else if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    for (int i = 0; i < 3; ++i) {
        if (!makeChannel(masks[i], info.channels[i]))
            return PictureStatus::failure("BMP bit-field mask is not contiguous");
    }

    info.colorCount = colorsUsed ? colorsUsed : (bpp <= 8 ? 1u << bpp : 0u);
    uint64_t const tableEnd = uint64_t(info.tableOffset) + uint64_t(info.colorCount) * info.entrySize;
    uint64_t const usedTableEnd
        = uint64_t(info.tableOffset) + uint64_t(info.colorCount > 256 ? 256 : info.colorCount) * info.entrySize;
    if (usedTableEnd > size)
        return PictureStatus::failure("BMP colour table runs past the end of the file");
    if (dataOffset >= FILE_HEADER_SIZE + hs && dataOffset < size)
        info.bitsOffset = dataOffset;
    else if (tableEnd < size)
        info.bitsOffset = size_t(tableEnd);
    else
        return PictureStatus::failure("BMP has no pixel data");
    if (!rle) {
        // Checked here, before anything is allocated. The last row's padding
        // may be missing; its pixels may not.
        uint64_t const bitsPerRow = uint64_t(info.width) * bpp;
        uint64_t const stride = (bitsPerRow + 31) / 32 * 4;
        uint64_t const needed = stride * uint64_t(info.height - 1) + (bitsPerRow + 7) / 8;
        if (needed > size - info.bitsOffset)
            return PictureStatus::failure("BMP pixel data is truncated");
    }
    return PictureStatus::success();
}

void readPalette(uint8_t const* data, BmpInfo const& info, DecodedImage& image)
{
    int count = info.colorCount > 256 ? 256 : int(info.colorCount);
    image.paletteCount = count;
    for (int i = 0; i < count; ++i) {
        uint8_t const* e = data + info.tableOffset + size_t(i) * info.entrySize;
        image.palette[i * 3] = e[2];
        image.palette[i * 3 + 1] = e[1];
        image.palette[i * 3 + 2] = e[0];
    }
}

PictureStatus decodeUncompressed(uint8_t const* data, size_t size, BmpInfo const& info, DecodedImage& image)
{
    uint64_t const stride = (uint64_t(info.width) * info.bitsPerPixel + 31) / 32 * 4;
    int32_t const w = info.width;
    for (int32_t fileRow = 0; fileRow < info.height; ++fileRow) {
        uint8_t const* src = data + info.bitsOffset + size_t(stride) * size_t(fileRow);
        uint8_t* dst = image.row(info.topDown ? fileRow : info.height - 1 - fileRow);
        switch (info.bitsPerPixel) {
        case 1:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(dst, src, size_t(w));
            break;
        case 24:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        case 16:
        case 32: {
            int const step = info.bitsPerPixel / 8;
            for (int32_t x = 0; x < w; ++x) {
                uint8_t const* p = src + size_t(x) * step;
                uint32_t v = step == 2
                    ? uint32_t(p[0] | (p[1] << 8))
                    : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
                dst[x * 3] = info.channels[2].extract(v);
                dst[x * 3 + 1] = info.channels[1].extract(v);
                dst[x * 3 + 2] = info.channels[0].extract(v);
            }
            break;
        }
        }
    }
    return PictureStatus::success();
}

PictureStatus decodeRle(uint8_t const* data, size_t size, BmpInfo const& info, DecodedImage& image)
{
    bool const four = info.compression == BI_RLE4;
    ByteReader r(data + info.bitsOffset, size - info.bitsOffset);
    int64_t x = 0;
    int64_t row = 0; // counted from the bottom
    auto put = [&](uint8_t v) {
        if (row < info.height && x < info.width)
            image.row(int32_t(info.height - 1 - row))[x] = v;
        ++x;
    };
    while (row < info.height) {
        if (!r.has(2))
            return PictureStatus::failure("BMP RLE data is truncated");
        uint8_t n = r.u8();
        uint8_t c = r.u8();
        if (n) {
            for (int i = 0; i < n; ++i)
                put(four ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : c);
            continue;
        }
        if (c == 0) {
            x = 0;
            ++row;
        } else if (c == 1) {
            return PictureStatus::success();
        } else if (c == 2) {
            if (!r.has(2))
                return PictureStatus::failure("BMP RLE data is truncated");
            x += r.u8();
            row += r.u8();
        } else {
            size_t bytes = four ? (size_t(c) + 1) / 2 : size_t(c);
            uint8_t const* p = r.take(bytes);
            if (!p)
                return PictureStatus::failure("BMP RLE data is truncated");
            for (int i = 0; i < c; ++i)
                put(four ? ((i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4)) : p[i]);
            if ((bytes & 1) && r.has(1))
                r.u8(); // runs are padded to 16 bits
        }
    }
    return PictureStatus::success();
}

} // namespace

PictureStatus bmpSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height)
{
    BmpInfo info;
    PictureStatus st = parseHeader(data, size, info);
    if (!st.ok)
        return st;
    width = info.width;
    height = info.height;
    return st;
}

PictureStatus decodeBmp(uint8_t const* data, size_t size, DecodedImage& image)
{
    BmpInfo info;
    PictureStatus st = parseHeader(data, size, info);
    if (!st.ok)
        return st;
    st = allocateImage(image, info.width, info.height, info.bitsPerPixel <= 8);
    if (!st.ok)
        return st;
    readPalette(data, info, image);
    if (info.compression == BI_RLE8 || info.compression == BI_RLE4)
        return decodeRle(data, size, info, image);
    return decodeUncompressed(data, size, info, image);
}

bool decodeBmpInto(
    uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image, PictureStatus& status)
{
    BmpInfo info;
    status = parseHeader(data, size, info);
    if (!status.ok)
        return true;
    // Rows whose bytes are the screen's own: 8-bit indices onto a palette
    // screen, 24-bit pixels onto a full-colour one. The header check has
    // made sure every row is in the file, so nothing fails part way.
    int const bytes = target.palette ? 1 : 3;
    if (info.compression != BI_RGB || info.bitsPerPixel != bytes * 8)
        return false;
    if (target.x < 0 || target.y < 0 || int64_t(target.x) + info.width > target.width
        || int64_t(target.y) + info.height > target.height) {
        status = PictureStatus::failure("BMP does not fit the screen");
        return true;
    }
    image.width = info.width;
    image.height = info.height;
    image.indexed = target.palette;
    readPalette(data, info, image);
    size_t const stride = (size_t(info.width) * size_t(bytes) + 3) & ~size_t(3);
    for (int32_t fileRow = 0; fileRow < info.height; ++fileRow) {
        uint8_t const* src = data + info.bitsOffset + stride * size_t(fileRow);
        std::memcpy(target.row(info.topDown ? fileRow : info.height - 1 - fileRow), src, size_t(info.width) * bytes);
    }
    return true;
}

} // namespace qrv::picture
