// Our own raster: colour mapping, pixels, filled boxes, lines and masks.
#include "services/screen/raster.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "services/screen/screen.h"
#include "services/screen/screen_internal.h"

namespace qrv {

namespace {

// The default palette. Entries 0-9 and 246-255 are the twenty static
// colours of the Windows palette. Entries 10-225 are a 6 x 6 x 6 colour cube
// (levels 0, 51, 102, 153, 204, 255; entry 10 + 36 r + 6 g + b), and entries
// 226-245 a ramp of twenty greys 12, 24, ... 243 (255 x k / 21, k = 1..20),
// so every region of the RGB cube has an entry near it.
constexpr std::array<uint8_t, 768> makeDefaultPalette()
{
    std::array<uint8_t, 768> p {};
    constexpr uint8_t low[10][3] = {
        { 0, 0, 0 },
        { 128, 0, 0 },
        { 0, 128, 0 },
        { 128, 128, 0 },
        { 0, 0, 128 },
        { 128, 0, 128 },
        { 0, 128, 128 },
        { 128, 128, 128 },
        { 192, 220, 192 },
        { 166, 202, 240 },
    };
    constexpr uint8_t high[10][3] = {
        { 255, 251, 240 },
        { 160, 160, 164 },
        { 128, 128, 128 },
        { 255, 0, 0 },
        { 0, 255, 0 },
        { 255, 255, 0 },
        { 0, 0, 255 },
        { 255, 0, 255 },
        { 0, 255, 255 },
        { 255, 255, 255 },
    };
    for (int i = 0; i < 10; ++i) {
        for (int c = 0; c < 3; ++c) {
            p[size_t(i * 3 + c)] = low[i][c];
            p[size_t((246 + i) * 3 + c)] = high[i][c];
        }
    }
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                int e = 10 + r * 36 + g * 6 + b;
                p[size_t(e * 3)] = uint8_t(r * 51);
                p[size_t(e * 3 + 1)] = uint8_t(g * 51);
                p[size_t(e * 3 + 2)] = uint8_t(b * 51);
            }
        }
    }
    for (int k = 1; k <= 20; ++k) {
        int e = 225 + k;
        auto v = uint8_t(255 * k / 21);
        p[size_t(e * 3)] = p[size_t(e * 3 + 1)] = p[size_t(e * 3 + 2)] = v;
    }
    return p;
}

constexpr std::array<uint8_t, 768> DEFAULT_PALETTE_DATA = makeDefaultPalette();

bool inside(ScreenRecord const* s, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < s->width && y < s->height;
}

inline void put(ScreenRecord const* s, uint8_t* row, int32_t x, PixelValue v)
{
    if (s->paletteMode) {
        row[x] = v.index;
    } else {
        uint8_t* p = row + size_t(x) * 3;
        p[0] = v.b;
        p[1] = v.g;
        p[2] = v.r;
    }
}

// round(t * d / n) with halves rounded up, n > 0: floor((2 t d + n) / 2n),
// exact for any 32-bit-range operands.
int64_t roundedOffset(int64_t t, int64_t d, int64_t n)
{
#if defined(__SIZEOF_INT128__)
    __int128 num = static_cast<__int128>(2 * t) * d + n;
    __int128 den = static_cast<__int128>(2) * n;
    __int128 q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    return static_cast<int64_t>(q);
#else
    long double q = (2.0L * t * d + n) / (2.0L * n);
    auto r = static_cast<int64_t>(q);
    return (q < 0 && static_cast<long double>(r) != q) ? r - 1 : r;
#endif
}

} // namespace

uint8_t const DEFAULT_PALETTE[256 * 3] = {
#define E(i) DEFAULT_PALETTE_DATA[i]
#define E4(i) E(i), E(i + 1), E(i + 2), E(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
#define E64(i) E16(i), E16(i + 16), E16(i + 32), E16(i + 48)
#define E256(i) E64(i), E64(i + 64), E64(i + 128), E64(i + 192)
    E256(0), E256(256), E256(512)
#undef E256
#undef E64
#undef E16
#undef E4
#undef E
};

uint8_t nearestEntry(uint8_t const* colorTable, int count, uint8_t red, uint8_t green, uint8_t blue)
{
    int n = std::clamp(count, 0, 256);
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
        uint8_t const* q = colorTable + i * 4;
        int db = int(q[0]) - blue, dg = int(q[1]) - green, dr = int(q[2]) - red;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return uint8_t(best);
}

NearestColours::NearestColours(uint8_t const* colorTable)
{
    std::memcpy(m_table, colorTable, sizeof m_table);
}

bool NearestColours::hasTable(uint8_t const* colorTable) const
{
    return std::memcmp(m_table, colorTable, sizeof m_table) == 0;
}

uint8_t NearestColours::search(uint8_t red, uint8_t green, uint8_t blue)
{
    int cell = (red >> 5) * 64 + (green >> 5) * 8 + (blue >> 5);
    if (m_cells[cell].empty())
        listCell(cell);
    int best = 0x7FFFFFFF;
    uint8_t bestIndex = 0;
    // Candidates are in index order, so the first of equals wins as in
    // nearestEntry.
    for (uint8_t i : m_cells[cell]) {
        uint8_t const* q = m_table + i * 4;
        int db = int(q[0]) - blue, dg = int(q[1]) - green, dr = int(q[2]) - red;
        int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}

// An entry can be nearest to some colour of the cell only when its smallest
// distance to the cell is at most the smallest largest distance of any entry.
void NearestColours::listCell(int cell)
{
    int lo[3] = { (cell >> 6) * 32, ((cell >> 3) & 7) * 32, (cell & 7) * 32 }; // red, green, blue
    int nearDistance[256];
    int threshold = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
        uint8_t const* q = m_table + i * 4;
        int v[3] = { q[2], q[1], q[0] };
        int nearSum = 0, farSum = 0;
        for (int c = 0; c < 3; ++c) {
            int hi = lo[c] + 31;
            int dn = v[c] < lo[c] ? lo[c] - v[c] : (v[c] > hi ? v[c] - hi : 0);
            int df = std::max(v[c] - lo[c], hi - v[c]);
            nearSum += dn * dn;
            farSum += df * df;
        }
        nearDistance[i] = nearSum;
        threshold = std::min(threshold, farSum);
    }
    for (int i = 0; i < 256; ++i) {
        if (nearDistance[i] <= threshold)
            m_cells[cell].push_back(uint8_t(i));
    }
}

NearestColours& nearestColoursFor(uint8_t const* colorTable)
{
    // A few tables: copies between two palette screens alternate between them.
    static std::unique_ptr<NearestColours> kept[4];
    static unsigned next = 0;
    for (auto& k : kept) {
        if (k && k->hasTable(colorTable))
            return *k;
    }
    auto& slot = kept[next++ % 4];
    slot = std::make_unique<NearestColours>(colorTable);
    return *slot;
}

PixelValue pixelFor(ScreenRecord const* s, uint32_t colorref)
{
    PixelValue v;
    bool indexColor = (colorref & 0xFF000000u) == PALETTE_INDEX_FLAG;
    // A record whose buffer fields were rewritten draws nothing; its colour
    // table is not to be read either.
    if (s->paletteMode && !bufferIntact(s))
        return v;
    if (s->paletteMode) {
        if (indexColor) {
            uint32_t i = colorref & 0xFFFF;
            v.index = i < 256 ? uint8_t(i) : 0;
        } else {
            // The DIB's colour table always has 256 entries.
            v.index
                = nearestEntry(s->colorTable, 256, uint8_t(colorref), uint8_t(colorref >> 8), uint8_t(colorref >> 16));
        }
        v.r = s->colorTable[v.index * 4 + 2];
        v.g = s->colorTable[v.index * 4 + 1];
        v.b = s->colorTable[v.index * 4];
        return v;
    }
    if (indexColor) {
        uint8_t rgb[3] = { 0, 0, 0 };
        logicalPaletteEntry(s, int(colorref & 0xFFFF), rgb);
        v.r = rgb[0];
        v.g = rgb[1];
        v.b = rgb[2];
    } else {
        v.r = uint8_t(colorref);
        v.g = uint8_t(colorref >> 8);
        v.b = uint8_t(colorref >> 16);
    }
    return v;
}

uint32_t readPixel(ScreenRecord const* s, int32_t x, int32_t y)
{
    if (!bufferIntact(s) || !inside(s, x, y))
        return 0xFFFFFFFFu;
    uint8_t const* row = screenRow(s, y);
    if (s->paletteMode) {
        uint8_t const* q = s->colorTable + row[x] * 4;
        return uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16;
    }
    uint8_t const* p = row + size_t(x) * 3;
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
}

void writePixel(ScreenRecord* s, int32_t x, int32_t y, PixelValue v)
{
    if (bufferIntact(s) && inside(s, x, y))
        put(s, screenRow(s, y), x, v);
}

void fillRect(ScreenRecord* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelValue v)
{
    if (!bufferIntact(s))
        return;
    int32_t left = std::max(x1, 0), top = std::max(y1, 0);
    int32_t right = std::min(x2, s->width), bottom = std::min(y2, s->height);
    if (left >= right || top >= bottom)
        return;
    int32_t w = right - left;
    if (s->paletteMode) {
        for (int32_t y = top; y < bottom; ++y)
            std::memset(screenRow(s, y) + left, v.index, size_t(w));
        return;
    }
    // Full colour: a 3-byte pattern does not suit memset, so the first row
    // is filled pixel by pixel and the others copy it.
    uint8_t* first = screenRow(s, top) + size_t(left) * 3;
    uint8_t* p = first;
    for (int32_t i = 0; i < w; ++i, p += 3) {
        p[0] = v.b;
        p[1] = v.g;
        p[2] = v.r;
    }
    for (int32_t y = top + 1; y < bottom; ++y)
        std::memcpy(screenRow(s, y) + size_t(left) * 3, first, size_t(w) * 3);
}

// The line visits the points P(t), t = 0 .. n - 1, n = max(|dx|, |dy|):
// the major coordinate moves one step per t and the minor one is the exact
// line rounded half up, as Bresenham's algorithm chooses it. Only the steps
// whose major coordinate lies inside the buffer are computed, so coordinates
// far outside cost nothing.
void drawLine(ScreenRecord* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixelValue v)
{
    if (!bufferIntact(s))
        return;
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int64_t n = std::max(adx, ady);
    if (n == 0)
        return;
    bool xMajor = adx >= ady;
    int64_t major0 = xMajor ? x1 : y1, minor0 = xMajor ? y1 : x1;
    int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int64_t minorDelta = xMajor ? dy : dx; // signed
    int64_t majorSize = xMajor ? s->width : s->height;
    // Steps t with 0 <= major0 + t * majorStep < majorSize.
    int64_t tFirst, tLast;
    if (majorStep > 0) {
        tFirst = -major0;
        tLast = majorSize - 1 - major0;
    } else {
        tFirst = major0 - (majorSize - 1);
        tLast = major0;
    }
    tFirst = std::max<int64_t>(tFirst, 0);
    tLast = std::min<int64_t>(tLast, n - 1);
    for (int64_t t = tFirst; t <= tLast; ++t) {
        int64_t major = major0 + t * majorStep;
        int64_t minor = minor0 + roundedOffset(t, minorDelta, n);
        int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
        if (inside(s, x, y))
            put(s, screenRow(s, int32_t(y)), int32_t(x), v);
    }
}

void fillMask(ScreenRecord* s, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t const* mask, int32_t maskStride)
{
    if (!bufferIntact(s) || !mask || w <= 0 || h <= 0)
        return;
    PixelValue v = pixelFor(s, s->color);
    int64_t c0 = std::max<int64_t>(0, -int64_t(x)), c1 = std::min<int64_t>(w, int64_t(s->width) - x);
    int64_t r0 = std::max<int64_t>(0, -int64_t(y)), r1 = std::min<int64_t>(h, int64_t(s->height) - y);
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t const* m = mask + r * maskStride;
        uint8_t* row = screenRow(s, int32_t(y + r));
        for (int64_t c = c0; c < c1; ++c) {
            if (m[c])
                put(s, row, int32_t(x + c), v);
        }
    }
}

void setScreenColor(ScreenRecord* r, uint32_t colorref)
{
    if (!r)
        return;
    r->color = colorref;
    deleteSolid(r->brush);
    deleteSolid(r->pen);
    r->brush = newSolid(colorref);
    r->pen = newSolid(colorref);
}

} // namespace qrv
