// MAG reader.
//
// Layout: free text up to the first 0x1A byte, then (at H, the byte after it)
// a 32-byte header, the palette (green, red, blue per entry) and three streams
// at offsets from H: flag A (one bit per flag byte: does it change?), flag B
// (the XOR to apply to the changed flag byte) and the pixel data. Each flag
// byte holds the 4-bit flags of two units; a unit is 2 bytes of pixel data
// (4 pixels of 16 colours or 2 of 256). Flag 0 takes a unit from the pixel
// stream, 1 to 15 copy it from a fixed place earlier in the picture.
//
// Every read is bounded: a stream that runs out is refused as damaged, and a
// copy source outside the picture (above the first line or left of the first
// unit, which no valid file uses) yields index 0.
//
// Choices beyond the classic decoder:
// - Stream offsets are used in full (32 bits from H), so large 256-colour
//   files whose pixel data starts beyond 64 KiB decode correctly; for every
//   file whose streams start in the first 64 KiB this equals the 16-bit rule.
// - The whole file is read, up to the loader's picture file limit.
// - An x range that does not start and end on a flag-byte boundary is
//   decoded over the enclosing boundaries (as the encoder wrote it) and cut
//   to x0..x1, so the picture is exactly x1 - x0 + 1 pixels wide.
// - A file without the 0x1A end mark, or with x1 < x0 or y1 < y0, is refused.
#include "services/picture/mag.h"

#include <cstring>

namespace qrv::picture {

namespace {

constexpr size_t HEADER_SIZE = 32;

// Copy sources per flag: units to the left, lines up.
constexpr uint8_t COPY_DX[16] = { 0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 };
constexpr uint8_t COPY_DY[16] = { 0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16 };

struct MagHeader {
    size_t base = 0; // H
    bool colors256 = false;
    int32_t x0 = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t flagA = 0;
    uint64_t flagB = 0;
    uint64_t pixelData = 0;
};

PictureStatus parseHeader(uint8_t const* data, size_t size, MagHeader& h)
{
    void const* mark = size ? std::memchr(data, 0x1A, size) : nullptr;
    if (!mark)
        return PictureStatus::failure("MAG file has no 0x1A end mark");
    h.base = size_t(static_cast<uint8_t const*>(mark) - data) + 1;
    ByteReader r(data, size);
    r.seek(h.base);
    if (!r.has(HEADER_SIZE))
        return PictureStatus::failure("MAG header is truncated");
    r.take(3); // start byte, machine code, machine flags
    h.colors256 = (r.u8() & 0x80) != 0;
    int32_t x0 = r.u16();
    int32_t y0 = r.u16();
    int32_t x1 = r.u16();
    int32_t y1 = r.u16();
    h.flagA = h.base + uint64_t(r.u32());
    h.flagB = h.base + uint64_t(r.u32());
    r.u32(); // flag B size
    h.pixelData = h.base + uint64_t(r.u32());
    if (x1 < x0 || y1 < y0)
        return PictureStatus::failure("MAG picture edges are reversed");
    h.x0 = x0;
    h.width = x1 - x0 + 1;
    h.height = y1 - y0 + 1;
    int colors = h.colors256 ? 256 : 16;
    if (size - h.base < HEADER_SIZE + size_t(colors) * 3)
        return PictureStatus::failure("MAG palette is truncated");
    return PictureStatus::success();
}

// One of the three streams: reads stay inside the file.
struct Stream {
    uint8_t const* data;
    size_t size;
    uint64_t pos;

    bool has(size_t n) const { return pos <= size && size - pos >= n; }
};

} // namespace

PictureStatus magSize(uint8_t const* data, size_t size, int32_t& width, int32_t& height)
{
    MagHeader h;
    PictureStatus st = parseHeader(data, size, h);
    if (!st.ok)
        return st;
    width = h.width;
    height = h.height;
    return st;
}

PictureStatus decodeMag(uint8_t const* data, size_t size, DecodedImage& image)
{
    MagHeader h;
    PictureStatus st = parseHeader(data, size, h);
    if (!st.ok)
        return st;

    int const colors = h.colors256 ? 256 : 16;
    int const pixelsPerUnit = h.colors256 ? 2 : 4;
    int const align = pixelsPerUnit * 2; // pixels per flag byte
    int32_t const alignedX0 = h.x0 & ~(align - 1);
    int32_t const alignedX1 = (h.x0 + h.width - 1) | (align - 1);
    int32_t const fullWidth = alignedX1 - alignedX0 + 1;
    int32_t const cut = h.x0 - alignedX0;

    // Flag A holds one bit per flag byte of the picture; a file too short for
    // that cannot be valid, so a few header bytes cannot make us allocate a
    // huge picture.
    if (fullWidth > MAX_PICTURE_SIDE || h.height > MAX_PICTURE_SIDE
        || int64_t(fullWidth) * h.height > MAX_PICTURE_PIXELS)
        return PictureStatus::failure("MAG picture is too large");
    uint64_t const flagBitsTotal = uint64_t(fullWidth / align) * uint64_t(h.height);
    if (h.flagA > size || (flagBitsTotal + 7) / 8 > size - h.flagA)
        return PictureStatus::failure("MAG flag A stream runs past the end of the file");

    // Decode over the aligned width, then cut when the x range was unaligned.
    DecodedImage full;
    st = allocateImage(full, fullWidth, h.height, true);
    if (!st.ok)
        return st;
    if (fullWidth != h.width) {
        st = allocateImage(image, h.width, h.height, true);
        if (!st.ok)
            return st;
    }

    uint8_t const* pal = data + h.base + HEADER_SIZE;
    full.paletteCount = colors;
    for (int i = 0; i < colors; ++i) {
        full.palette[i * 3] = pal[i * 3 + 1];
        full.palette[i * 3 + 1] = pal[i * 3];
        full.palette[i * 3 + 2] = pal[i * 3 + 2];
    }

    int32_t const flagBytes = fullWidth / align;
    int32_t const units = flagBytes * 2;
    std::vector<uint8_t> flags(size_t(flagBytes), 0);
    Stream a { data, size, h.flagA };
    Stream b { data, size, h.flagB };
    Stream p { data, size, h.pixelData };
    uint8_t mask = 0;
    uint8_t flagA = 0;
    size_t const stride = size_t(fullWidth);

    for (int32_t y = 0; y < h.height; ++y) {
        for (int32_t i = 0; i < flagBytes; ++i) {
            if (!mask) {
                if (!a.has(1))
                    return PictureStatus::failure("MAG flag A stream runs past the end of the file");
                flagA = a.data[a.pos++];
                mask = 0x80;
            }
            if (flagA & mask) {
                if (!b.has(1))
                    return PictureStatus::failure("MAG flag B stream runs past the end of the file");
                flags[size_t(i)] ^= b.data[b.pos++];
            }
            mask >>= 1;
        }
        uint8_t* line = full.row(y);
        for (int32_t u = 0; u < units; ++u) {
            uint8_t fb = flags[size_t(u >> 1)];
            int f = (u & 1) ? (fb & 0x0F) : (fb >> 4);
            uint8_t* dst = line + size_t(u) * pixelsPerUnit;
            if (f == 0) {
                if (!p.has(2))
                    return PictureStatus::failure("MAG pixel stream runs past the end of the file");
                uint8_t b0 = p.data[p.pos];
                uint8_t b1 = p.data[p.pos + 1];
                p.pos += 2;
                if (h.colors256) {
                    dst[0] = b0;
                    dst[1] = b1;
                } else {
                    dst[0] = b0 >> 4;
                    dst[1] = b0 & 0x0F;
                    dst[2] = b1 >> 4;
                    dst[3] = b1 & 0x0F;
                }
                continue;
            }
            int32_t sy = y - COPY_DY[f];
            int32_t su = u - COPY_DX[f];
            if (sy < 0 || su < 0)
                continue; // outside the picture: stays 0
            std::memcpy(
                dst, full.pixels.data() + size_t(sy) * stride + size_t(su) * pixelsPerUnit, size_t(pixelsPerUnit));
        }
    }

    if (fullWidth == h.width) {
        image = std::move(full);
        return PictureStatus::success();
    }
    image.paletteCount = full.paletteCount;
    image.palette = full.palette;
    for (int32_t y = 0; y < h.height; ++y)
        std::memcpy(image.row(y), full.row(y) + cut, size_t(h.width));
    return PictureStatus::success();
}

} // namespace qrv::picture
