// Image copy between screen buffers.
#include "screen/copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/raster.h"
#include "screen/screen.h"

namespace qrv {

namespace {

// Turns source pixels into destination pixel bytes. Palette to palette goes
// through a 256-entry map (the identity when both colour tables are equal);
// full colour to palette through the nearest entry, with a small cache.
class Converter {
public:
    // Keeps pointers to both records, so they must outlive the converter. The colour tables are
    // compared once here and mapped results are kept, so neither table may change while the
    // converter is in use.
    Converter(ScreenRecord const* dst, ScreenRecord const* src)
        : m_dst(dst)
        , m_src(src)
    {
        m_dstPalette = dst->paletteMode != 0;
        m_srcPalette = src->paletteMode != 0;
        // Index maps and the colour cache are filled as pixels need them, so
        // small copies stay cheap.
        if (m_dstPalette && m_srcPalette)
            m_identity = std::memcmp(dst->colorTable, src->colorTable, 256 * 4) == 0;
        // Keys hold 24 bits, so 0xFFFFFFFF matches no colour and marks a slot as empty. Other
        // format pairs leave the keys uninitialised because they do not reach the cache.
        if (m_dstPalette && !m_srcPalette)
            std::fill(std::begin(m_cacheKey), std::end(m_cacheKey), 0xFFFFFFFFu);
    }

    // True when source bytes can be copied unchanged: both sides full colour, or both palette with
    // equal colour tables.
    bool samePixels() const { return m_dstPalette == m_srcPalette && (!m_dstPalette || m_identity); }
    int dstBytes() const { return m_dstPalette ? 1 : 3; }
    int srcBytes() const { return m_srcPalette ? 1 : 3; }

    // Writes the converted pixel s into d.
    void convert(uint8_t const* s, uint8_t* d)
    {
        if (m_dstPalette) {
            if (m_srcPalette) {
                *d = m_identity ? *s : mapped(*s);
            } else {
                *d = nearestCached(s[2], s[1], s[0]);
            }
        } else if (m_srcPalette) {
            // Table entries are stored blue, green, red, 0, the same order as a 24-bit pixel, so
            // three bytes carry over without swapping.
            uint8_t const* q = m_src->colorTable + *s * 4;
            d[0] = q[0];
            d[1] = q[1];
            d[2] = q[2];
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }

private:
    // A separate flag records which entries are done, because 0 is a valid mapped index and cannot
    // mean "not yet computed".
    uint8_t mapped(uint8_t i)
    {
        if (!m_mapped[i]) {
            uint8_t const* q = m_src->colorTable + i * 4;
            m_map[i] = nearestEntry(m_dst->colorTable, 256, q[2], q[1], q[0]);
            m_mapped[i] = true;
        }
        return m_map[i];
    }

    // Each colour has one possible slot, and a colliding colour simply replaces the old one,
    // costing a new search but not a wrong result. The product wraps at 32 bits and its top 12
    // bits give slot 0 to 4095: key 1 (red 1, green and blue 0) lands in slot 2531.
    uint8_t nearestCached(uint8_t r, uint8_t g, uint8_t b)
    {
        uint32_t key = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
        uint32_t slot = (key * 2654435761u) >> 20; // 4096 slots
        if (m_cacheKey[slot] != key) {
            m_cacheKey[slot] = key;
            m_cacheValue[slot] = nearestEntry(m_dst->colorTable, 256, r, g, b);
        }
        return m_cacheValue[slot];
    }

    ScreenRecord const* m_dst;
    ScreenRecord const* m_src;
    bool m_dstPalette = false;
    bool m_srcPalette = false;
    bool m_identity = false;
    uint8_t m_map[256] = {};
    bool m_mapped[256] = {};
    uint32_t m_cacheKey[4096];
    uint8_t m_cacheValue[4096] = {};
};

// Does no range check: callers clip x and y to the buffer first. bytes must match the pixel format
// of r.
uint8_t* pixelAt(ScreenRecord const* r, int64_t x, int64_t y, int bytes)
{
    return screenRow(r, int32_t(y)) + size_t(x) * size_t(bytes);
}

// A snapshot of a rectangle of a buffer in its own pixel format, for copies
// whose source and destination are the same buffer.
struct Snapshot {
    std::vector<uint8_t> bytes;
    int64_t x = 0, y = 0, w = 0, h = 0;
    int bpp = 1;
    // Takes coordinates of the original buffer, not of the snapshot, and rows are packed without
    // padding. With x = 10, y = 5, w = 4 and bpp = 3, at(11, 6) is byte (1 * 4 + 1) * 3 = 15.
    uint8_t const* at(int64_t px, int64_t py) const { return bytes.data() + size_t(((py - y) * w + (px - x)) * bpp); }
};

// x2 and y2 are exclusive. The rectangle must be non-empty and already clipped to the buffer,
// since rows are copied unchecked.
Snapshot takeSnapshot(ScreenRecord const* r, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    Snapshot s;
    s.bpp = r->paletteMode ? 1 : 3;
    s.x = x1;
    s.y = y1;
    s.w = x2 - x1;
    s.h = y2 - y1;
    s.bytes.resize(size_t(s.w * s.h * s.bpp));
    for (int64_t y = y1; y < y2; ++y)
        std::memcpy(s.bytes.data() + size_t((y - y1) * s.w * s.bpp), pixelAt(r, x1, y, s.bpp), size_t(s.w * s.bpp));
    return s;
}

} // namespace

// Copies with black treated as see-through: always for a full-colour destination, and in mode 2
// for a palette one. No snapshot is taken, so an overlapping copy within one buffer can read
// pixels it has already written; blitCopy avoids that.
void byteCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx32, int32_t dy32, int32_t sx32, int32_t sy32,
    int32_t w32, int32_t h32, int32_t mode)
{
    if (!bufferIntact(dst) || !bufferIntact(src))
        return;
    int64_t dx = dx32, dy = dy32, sx = sx32, sy = sy32, w = w32, h = h32;
    // Clip against the destination.
    if (dx < 0) {
        w += dx;
        if (w <= 0)
            return;
        // The source moves by the amount cut off, keeping pixels paired: dx = -3, sx = 5, w = 10
        // becomes dx = 0, sx = 8, w = 7.
        sx -= dx;
        dx = 0;
    }
    if (dx + w > dst->width) {
        if (dx > dst->width)
            return;
        w = dst->width - dx;
    }
    if (dy < 0) {
        h += dy;
        if (h <= 0)
            return;
        sy -= dy;
        dy = 0;
    }
    if (dy + h > dst->height) {
        if (dy > dst->height)
            return;
        h = dst->height - dy;
    }
    // Catches sizes that were zero or negative on entry, and the zero width or height left when dx
    // or dy equals the destination's size.
    if (w <= 0 || h <= 0)
        return;
    // Source pixels outside the source buffer are skipped: only columns
    // c0..c1-1 and rows r0..r1-1 have a source.
    int64_t c0 = std::max<int64_t>(0, -sx), c1 = std::min<int64_t>(w, src->width - sx);
    int64_t r0 = std::max<int64_t>(0, -sy), r1 = std::min<int64_t>(h, src->height - sy);
    if (c0 >= c1 || r0 >= r1)
        return;

    Converter conv(dst, src);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    bool dstPalette = dst->paletteMode != 0;
    // Marks all black entries of the destination table, as several indexes may hold black.
    bool transparentIndex[256] = {};
    if (dstPalette && mode == 2) {
        for (int i = 0; i < 256; ++i) {
            uint8_t const* q = dst->colorTable + i * 4;
            transparentIndex[i] = q[0] == 0 && q[1] == 0 && q[2] == 0;
        }
    }
    bool sameBuffer = dst->pixels == src->pixels;
    // Buffers of one format copy their bytes as they are, colour tables aside.
    bool sameFormat = dst->paletteMode == src->paletteMode;
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* d = pixelAt(dst, dx + c0, dy + r, db);
        uint8_t const* s = pixelAt(src, sx + c0, sy + r, sb);
        int64_t n = c1 - c0;
        if (dstPalette && sameFormat) {
            if (mode == 2) {
                for (int64_t c = 0; c < n; ++c) {
                    // Indexes are copied unconverted, so the source index is tested against the
                    // destination's table, which decides how it will look there.
                    if (!transparentIndex[s[c]])
                        d[c] = s[c];
                }
            } else if (sameBuffer) {
                // Left to right, one pixel at a time, as the copy is defined.
                for (int64_t c = 0; c < n; ++c)
                    d[c] = s[c];
            } else {
                // memcpy requires areas that do not overlap, hence the separate loop for a shared
                // buffer.
                std::memcpy(d, s, size_t(n));
            }
        } else if (!dstPalette && sameFormat) {
            for (int64_t c = 0; c < n; ++c, d += 3, s += 3) {
                // Black source pixels leave the destination as it is, whatever the mode.
                if (s[0] | s[1] | s[2]) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        } else {
            for (int64_t c = 0; c < n; ++c, d += db, s += sb) {
                uint8_t v[3] = { 0, 0, 0 };
                // Converted into a temporary first, because the transparency test needs the
                // destination value before anything is written.
                conv.convert(s, v);
                if (dstPalette) {
                    if (mode != 2 || !transparentIndex[v[0]])
                        d[0] = v[0];
                } else if (v[0] | v[1] | v[2]) {
                    d[0] = v[0];
                    d[1] = v[1];
                    d[2] = v[2];
                }
            }
        }
    }
}

// Copies opaquely, black included, and translates colours: between palettes with different tables,
// an index becomes the nearest destination entry, where byteCopy would keep the number.
void blitCopy(
    ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || !bufferIntact(dst) || !bufferIntact(src))
        return;
    // Destination columns/rows whose pixel and source pixel both exist.
    int64_t c0 = std::max<int64_t>({ 0, -int64_t(dx), -int64_t(sx) });
    // Widening to 64 bits keeps the subtractions from overflowing. With dx = -10, sx = 0, w = 50
    // and both buffers 100 wide, c0 is 10 and c1 is min(50, 110, 100) = 50.
    int64_t c1 = std::min<int64_t>({ int64_t(w), int64_t(dst->width) - dx, int64_t(src->width) - sx });
    int64_t r0 = std::max<int64_t>({ 0, -int64_t(dy), -int64_t(sy) });
    int64_t r1 = std::min<int64_t>({ int64_t(h), int64_t(dst->height) - dy, int64_t(src->height) - sy });
    if (c0 >= c1 || r0 >= r1)
        return;
    Converter conv(dst, src);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    Snapshot snap;
    bool sameBuffer = dst->pixels == src->pixels;
    // Overlapping rectangles would otherwise read pixels this call has already overwritten.
    if (sameBuffer)
        snap = takeSnapshot(src, sx + c0, sy + r0, sx + c1, sy + r1);
    int64_t n = c1 - c0;
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* d = pixelAt(dst, dx + c0, dy + r, db);
        uint8_t const* s = sameBuffer ? snap.at(sx + c0, sy + r) : pixelAt(src, sx + c0, sy + r, sb);
        if (conv.samePixels()) {
            // db equals sb here, because samePixels implies one format.
            std::memcpy(d, s, size_t(n * db));
        } else {
            for (int64_t c = 0; c < n; ++c, d += db, s += sb)
                conv.convert(s, d);
        }
    }
}

// Scales by repeating or dropping whole pixels, without blending. A negative size extends left or
// up from the given point. Destination pixels whose source falls outside the source buffer stay
// unchanged.
void stretchCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh)
{
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0 || !bufferIntact(dst) || !bufferIntact(src))
        return;
    // Normalise both rectangles to left/top + positive size, noting mirrors.
    int64_t dl = dw < 0 ? int64_t(dx) + dw : dx, dt = dh < 0 ? int64_t(dy) + dh : dy;
    // As with the destination, sx = 20 and sw = -5 give left edge 15 and width 5, covering columns
    // 15 to 19.
    int64_t sl = sw < 0 ? int64_t(sx) + sw : sx, st = sh < 0 ? int64_t(sy) + sh : sy;
    int64_t adw = dw < 0 ? -int64_t(dw) : dw, adh = dh < 0 ? -int64_t(dh) : dh;
    int64_t asw = sw < 0 ? -int64_t(sw) : sw, ash = sh < 0 ? -int64_t(sh) : sh;
    // Two negative sizes on one axis cancel out, so the image is mirrored when exactly one is
    // negative.
    bool flipX = (dw < 0) != (sw < 0), flipY = (dh < 0) != (sh < 0);

    // i and j count from the edge of the unclipped destination, so clipping hides part of the
    // picture without changing its scale.
    int64_t i0 = std::max<int64_t>(0, -dl), i1 = std::min<int64_t>(adw, dst->width - dl);
    int64_t j0 = std::max<int64_t>(0, -dt), j1 = std::min<int64_t>(adh, dst->height - dt);
    if (i0 >= i1 || j0 >= j1)
        return;

    // Source column of each destination column: whole columns are repeated
    // or dropped, the first one always kept (k = i x sw / dw).
    std::vector<int64_t> column(size_t(i1 - i0));
    for (int64_t i = i0; i < i1; ++i) {
        // i is below adw, so k stays below asw. Stretching 2 columns to 5 gives k = 0, 0, 0, 1, 1.
        int64_t k = (i * asw) / adw;
        column[size_t(i - i0)] = sl + (flipX ? asw - 1 - k : k);
    }
    Converter conv(dst, src);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    Snapshot snap;
    bool sameBuffer = dst->pixels == src->pixels;
    if (sameBuffer) {
        // The snapshot covers just the part of the source rectangle inside the buffer; the range
        // checks on x and y below keep later lookups within it.
        int64_t x1 = std::max<int64_t>(sl, 0), x2 = std::min<int64_t>(sl + asw, src->width);
        int64_t y1 = std::max<int64_t>(st, 0), y2 = std::min<int64_t>(st + ash, src->height);
        if (x1 >= x2 || y1 >= y2)
            return;
        snap = takeSnapshot(src, x1, y1, x2, y2);
    }
    for (int64_t j = j0; j < j1; ++j) {
        int64_t k = (j * ash) / adh;
        int64_t y = st + (flipY ? ash - 1 - k : k);
        if (y < 0 || y >= src->height)
            continue;
        uint8_t* d = pixelAt(dst, dl + i0, dt + j, db);
        // A shared buffer takes the slower loop even when pixels match, since it must read from
        // the snapshot.
        if (conv.samePixels() && !sameBuffer) {
            // Same pixel format and colours: copy the bytes of each column.
            uint8_t const* row = screenRow(src, int32_t(y));
            for (int64_t i = i0; i < i1; ++i, d += db) {
                int64_t x = column[size_t(i - i0)];
                // The loop header still advances d on continue, so later columns stay aligned.
                if (x < 0 || x >= src->width)
                    continue;
                uint8_t const* s = row + x * sb;
                d[0] = s[0];
                if (db == 3) {
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
            continue;
        }
        for (int64_t i = i0; i < i1; ++i, d += db) {
            int64_t x = column[size_t(i - i0)];
            if (x < 0 || x >= src->width)
                continue;
            // x and y are source buffer coordinates, which both the snapshot and pixelAt expect.
            uint8_t const* s = sameBuffer ? snap.at(x, y) : pixelAt(src, x, y, sb);
            conv.convert(s, d);
        }
    }
}

} // namespace qrv
