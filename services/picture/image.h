// Decoded pictures, decoder status and the bounded byte reader the readers share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qrv::picture {

// Limits every reader checks before it allocates. A picture side above
// MAX_PICTURE_SIDE or more than MAX_PICTURE_PIXELS pixels is refused, so a
// few hostile header bytes can never ask for gigabytes.
constexpr int32_t MAX_PICTURE_SIDE = 16384;
constexpr int64_t MAX_PICTURE_PIXELS = int64_t(1) << 25;

// Outcome of a decode: ok, or a specific message for logs and tests.
struct PictureStatus {
    bool ok = true;
    std::string message;

    static PictureStatus success() { return {}; }
    static PictureStatus failure(std::string text) { return { false, std::move(text) }; }
};

// A decoded picture. Rows run top to bottom without padding: one palette
// index per pixel when indexed, else blue, green, red bytes per pixel (the
// screen buffers' own order). The palette holds paletteCount RGB triples; a
// full-colour picture may carry one too (a BMP colour table), which the
// loader sets as the screen palette. Indices at or above paletteCount stand
// for black.
struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;
    int paletteCount = 0;
    std::array<uint8_t, 256 * 3> palette {};
    std::vector<uint8_t> pixels;

    int bytesPerPixel() const { return indexed ? 1 : 3; }
    size_t rowBytes() const { return size_t(width) * size_t(bytesPerPixel()); }
    uint8_t const* row(int32_t y) const { return pixels.data() + size_t(y) * rowBytes(); }
    uint8_t* row(int32_t y) { return pixels.data() + size_t(y) * rowBytes(); }
};

// Checks width x height against the limits; on success sizes image.pixels
// (zero-filled) for the given format.
PictureStatus allocateImage(DecodedImage& image, int64_t width, int64_t height, bool indexed);

// Reads little-endian values from a span. A read past the end returns 0 and
// sets the sticky failed flag, so a decoder can read a whole header and test
// once; it never touches memory outside the span.
class ByteReader {
public:
    ByteReader(uint8_t const* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    size_t size() const { return m_size; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_pos <= m_size ? m_size - m_pos : 0; }
    bool failed() const { return m_failed; }
    bool has(size_t n) const { return n <= remaining(); }

    void seek(size_t pos)
    {
        if (pos > m_size) {
            m_failed = true;
            m_pos = m_size;
            return;
        }
        m_pos = pos;
    }

    uint8_t u8()
    {
        if (!has(1)) {
            m_failed = true;
            return 0;
        }
        return m_data[m_pos++];
    }

    uint16_t u16()
    {
        if (!has(2)) {
            m_failed = true;
            m_pos = m_size;
            return 0;
        }
        uint16_t v = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }

    uint32_t u32()
    {
        if (!has(4)) {
            m_failed = true;
            m_pos = m_size;
            return 0;
        }
        uint32_t v = uint32_t(m_data[m_pos]) | (uint32_t(m_data[m_pos + 1]) << 8) | (uint32_t(m_data[m_pos + 2]) << 16)
            | (uint32_t(m_data[m_pos + 3]) << 24);
        m_pos += 4;
        return v;
    }

    int32_t i32() { return int32_t(u32()); }

    // Pointer to the next n bytes (and skips them), or nullptr when fewer remain.
    uint8_t const* take(size_t n)
    {
        if (!has(n)) {
            m_failed = true;
            m_pos = m_size;
            return nullptr;
        }
        uint8_t const* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace qrv::picture
