// Pixels, lines, boxes, the bounded flood fill, the dissolve copy and the
// direction finder, straight on the current screen's bytes.
//
// Decisions: k_box and k_line skip pixels outside the screen (k_box clips
// each side of its outline, which visits the same pixels as walking it);
// kw_pixel with a negative start or step, or without a usable source, does
// nothing, and never reads beyond the source it was given.
#include <algorithm>
#include <cstring>

#include "koru.h"

namespace koru {

namespace {

Source g_kwSource;
int16_t g_directions[16][16];
bool g_directionsBuilt = false;

// How a colour argument is applied: store the byte, or XOR with a mask.
struct Ink {
    bool xorMode;
    uint8_t value;
    void apply(uint8_t* p) const { *p = xorMode ? static_cast<uint8_t>(*p ^ value) : value; }
};

// k_box and k_boxf: the low byte of the colour as passed.
Ink boxInk(int32_t c)
{
    return { c < 0, static_cast<uint8_t>(c & 0xFF) };
}

// k_line: the low byte of the negated colour in XOR mode.
Ink lineInk(int32_t c)
{
    if (c >= 0)
        return { false, static_cast<uint8_t>(c & 0xFF) };
    return { true, static_cast<uint8_t>((0u - static_cast<uint32_t>(c)) & 0xFF) };
}

int32_t clampTo(int32_t v, int32_t max)
{
    if (v < 0)
        return 0;
    if (v > max)
        return max;
    return v;
}

void horizontal(Surface const& s, int64_t y, int64_t xa, int64_t xb, Ink ink)
{
    if (y < 0 || y >= s.height)
        return;
    xa = std::max<int64_t>(xa, 0);
    xb = std::min<int64_t>(xb, s.width - 1);
    if (xa > xb)
        return;
    uint8_t* p = s.at(static_cast<int32_t>(xa), static_cast<int32_t>(y));
    for (int64_t x = xa; x <= xb; ++x)
        ink.apply(p++);
}

void vertical(Surface const& s, int64_t x, int64_t ya, int64_t yb, Ink ink)
{
    if (x < 0 || x >= s.width)
        return;
    ya = std::max<int64_t>(ya, 0);
    yb = std::min<int64_t>(yb, s.height - 1);
    for (int64_t y = ya; y <= yb; ++y)
        ink.apply(s.at(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// Fills bytes [p, p + n) with b, or XORs them with b, eight bytes at a time.
void fillSpan(uint8_t* p, size_t n, uint8_t b, bool xorMode)
{
    if (!xorMode) {
        std::memset(p, b, n);
        return;
    }
    uint64_t const mask = b * 0x0101010101010101ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v ^= mask;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i)
        p[i] ^= b;
}

void buildDirections()
{
    for (int k = 0; k < 64; ++k) {
        int32_t s = sineTable[k], co = sineTable[k + 64];
        int32_t m = std::max(s, co);
        g_directions[s * 15 / m][co * 15 / m] = static_cast<int16_t>(k);
    }
    g_directionsBuilt = true;
}

} // namespace

} // namespace koru

using namespace koru;

QRV_PLUGIN_FUNCTION(k_pset)(QrvArg screen, QrvArg x, QrvArg y, QrvArg color)
{
    Surface s = screenSurface(screen);
    int32_t const px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    if (s && s.inside(px, py))
        *s.at(px, py) = static_cast<uint8_t>(color & 0xFF);
    return 0;
}

QRV_PLUGIN_FUNCTION(k_pget)(QrvArg screen, QrvArg x, QrvArg y, QrvArg)
{
    Surface s = screenSurface(screen);
    int32_t const px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    if (s && s.inside(px, py))
        return -static_cast<int32_t>(*s.at(px, py));
    return 0;
}

QRV_PLUGIN_FUNCTION(k_line)(QrvArg screen, QrvArg toX, QrvArg toY, QrvArg color)
{
    ScreenRecord* r = screenOf(screen);
    if (!r)
        return 0;
    Surface s = screenSurface(screen);
    int64_t x = r->posX, y = r->posY;
    int64_t const x2 = static_cast<int32_t>(toX), y2 = static_cast<int32_t>(toY);
    r->posX = static_cast<int32_t>(x2);
    r->posY = static_cast<int32_t>(y2);
    if (!s)
        return 0;
    Ink const ink = lineInk(static_cast<int32_t>(color));
    int64_t const dx = x2 - x, dy = y2 - y;
    int64_t const sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    int64_t const ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Step along the major axis; the error term moves the minor axis by one
    // whenever it reaches the major length. Both branches of the rule are
    // this walk with the axes swapped: step k (0-based) plots
    //   major = start + k, minor = start + floor((k + 1) * B / A).
    bool const xMajor = ax >= ay;
    int64_t const A = xMajor ? ax : ay, B = xMajor ? ay : ax;
    int64_t const du = xMajor ? sx : sy, dv = xMajor ? sy : sx;
    int64_t u = xMajor ? x : y, v = xMajor ? y : x;
    int64_t const uLimit = xMajor ? s.width : s.height;
    if (A == 0)
        return 0;
    // Only steps whose major coordinate lies on the screen can plot: start
    // at the first of them instead of walking there.
    int64_t k0, k1;
    if (du > 0) {
        k0 = std::max<int64_t>(0, -u);
        k1 = std::min<int64_t>(A, uLimit - u);
    } else {
        k0 = std::max<int64_t>(0, u - uLimit + 1);
        k1 = std::min<int64_t>(A, u + 1);
    }
    if (k0 >= k1)
        return 0;
    uint64_t const before = static_cast<uint64_t>(k0) * static_cast<uint64_t>(B); // < 2^64: k0 < A, B <= A < 2^33
    int64_t e = static_cast<int64_t>(before % static_cast<uint64_t>(A));
    v += dv * static_cast<int64_t>(before / static_cast<uint64_t>(A));
    u += du * k0;
    for (int64_t k = k0; k < k1; ++k) {
        e += B;
        if (e >= A) {
            v += dv;
            e -= A;
        }
        int64_t px = xMajor ? u : v, py = xMajor ? v : u;
        if (s.inside(px, py))
            ink.apply(s.at(static_cast<int32_t>(px), static_cast<int32_t>(py)));
        u += du;
    }
    return 0;
}

QRV_PLUGIN_FUNCTION(k_box)(QrvArg screen, QrvArg toX, QrvArg toY, QrvArg color)
{
    ScreenRecord* r = screenOf(screen);
    if (!r)
        return 0;
    Surface s = screenSurface(screen);
    int64_t const x1 = r->posX, y1 = r->posY;
    int64_t const dx = int64_t(static_cast<int32_t>(toX)) - x1, dy = int64_t(static_cast<int32_t>(toY)) - y1;
    r->posX = static_cast<int32_t>(toX);
    r->posY = static_cast<int32_t>(toY);
    if (!s)
        return 0;
    Ink const ink = boxInk(static_cast<int32_t>(color));
    // The walk right, down, left and up, one clipped side at a time.
    int64_t x = x1, y = y1;
    if (dx > 0) {
        horizontal(s, y, x, x + dx - 1, ink);
        x += dx;
    }
    if (dy > 0) {
        vertical(s, x, y, y + dy - 1, ink);
        y += dy;
    }
    if (dx > 0) {
        horizontal(s, y, x - dx + 1, x, ink);
        x -= dx;
    }
    if (dy > 0)
        vertical(s, x, y - dy + 1, y, ink);
    return 0;
}

QRV_PLUGIN_FUNCTION(k_boxf)(QrvArg screen, QrvArg toX, QrvArg toY, QrvArg color)
{
    ScreenRecord* r = screenOf(screen);
    if (!r)
        return 0;
    Surface s = screenSurface(screen);
    int32_t const fromX = r->posX, fromY = r->posY;
    r->posX = static_cast<int32_t>(toX);
    r->posY = static_cast<int32_t>(toY);
    if (!s)
        return 0;
    int32_t const left = clampTo(fromX, s.width - 1), top = clampTo(fromY, s.height - 1);
    int32_t const right = clampTo(static_cast<int32_t>(toX), s.width - 1);
    int32_t const bottom = clampTo(static_cast<int32_t>(toY), s.height - 1);
    if (right < left || bottom < top)
        return 0;
    Ink const ink = boxInk(static_cast<int32_t>(color));
    size_t const n = static_cast<size_t>(right - left + 1);
    if (n == s.stride) {
        // Whole rows without padding lie back to back: one span. The bottom
        // row on the screen is the lowest in memory.
        size_t const rows = static_cast<size_t>(bottom - top + 1);
        fillSpan(s.at(0, bottom), n * rows, ink.value, ink.xorMode);
        return 0;
    }
    for (int32_t y = top; y <= bottom; ++y)
        fillSpan(s.at(left, y), n, ink.value, ink.xorMode);
    return 0;
}

QRV_PLUGIN_FUNCTION(k_paint)(QrvArg screen, QrvArg x, QrvArg y, QrvArg color)
{
    Surface s = screenSurface(screen);
    int32_t const px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    if (!s || !s.inside(px, py))
        return 0;
    // The work lists hold 32-bit offsets: a buffer beyond that is not filled.
    if (static_cast<uint64_t>(s.stride) * static_cast<uint64_t>(s.height) > UINT32_MAX)
        return 0;
    // Two generations of at most 2000 offsets; a generation is cut to 1996
    // so the four neighbours of one more offset always fit.
    constexpr int LIST_SIZE = 2000;
    constexpr int KEEP = 1996;
    uint32_t lists[2][LIST_SIZE];
    uint8_t* const base = s.pixels;
    uint32_t const stride = s.stride;
    uint32_t const lastRow = static_cast<uint32_t>(s.height - 1);
    uint32_t const lastColumn = static_cast<uint32_t>(s.width - 1);
    uint32_t const seed = (lastRow - static_cast<uint32_t>(py)) * stride + static_cast<uint32_t>(px);
    uint8_t const target = base[seed];
    uint8_t const fill = static_cast<uint8_t>(color & 0xFF);
    if (fill == target)
        return 0;
    base[seed] = fill;
    uint32_t* cur = lists[0];
    uint32_t* next = lists[1];
    int curCount = 1;
    cur[0] = seed;
    while (curCount > 0) {
        int n = 0;
        for (int k = curCount - 1; k >= 0; --k) {
            uint32_t const o = cur[k];
            uint32_t const column = o % stride, row = o / stride;
            auto visit = [&](uint32_t q) {
                if (base[q] == target) {
                    base[q] = fill;
                    next[n++] = q;
                }
            };
            if (column > 0)
                visit(o - 1);
            if (row > 0)
                visit(o - stride);
            if (row < lastRow)
                visit(o + stride);
            if (column < lastColumn)
                visit(o + 1);
            if (n > KEEP) {
                n = KEEP;
                break;
            }
        }
        std::swap(cur, next);
        curCount = n;
    }
    return 0;
}

QRV_PLUGIN_FUNCTION(kw_set)(QrvArg screen, QrvArg n, QrvArg, QrvArg)
{
    g_kwSource = chooseSource(screen, static_cast<int32_t>(n));
    return 0;
}

QRV_PLUGIN_FUNCTION(kw_pixel)(QrvArg screen, QrvArg start, QrvArg step, QrvArg)
{
    ScreenView const v = screenView(screen);
    if (!v)
        return 0;
    int64_t const from = static_cast<int32_t>(start);
    int64_t by = static_cast<int32_t>(step);
    if (by == 0)
        by = 7;
    if (from < 0 || by < 0)
        return 0;
    size_t have = 0;
    resolveSource(g_kwSource, &have);
    Source const& ks = g_kwSource;
    uint8_t const* src = nullptr;
    if (ks.slot == 0)
        src = ks.screenPixels;
    else if (Slot const* sl = ks.slot > 0 ? slot(ks.slot) : nullptr)
        src = sl->pixels;
    if (!src || have == 0)
        return 0;
    // Offsets below the screen's image size and inside the source.
    uint64_t const limit = std::min<uint64_t>(v.imageBytes, have);
    for (uint64_t o = static_cast<uint64_t>(from); o < limit; o += static_cast<uint64_t>(by))
        v.pixels[o] = src[o];
    return 0;
}

QRV_PLUGIN_FUNCTION(kc_dir)(QrvArg x1, QrvArg y1, QrvArg x2, QrvArg y2)
{
    if (!g_directionsBuilt)
        buildDirections();
    int64_t const dx = int64_t(static_cast<int32_t>(x2)) - static_cast<int32_t>(x1);
    int64_t const dy = int64_t(static_cast<int32_t>(y2)) - static_cast<int32_t>(y1);
    int64_t const ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int64_t const m = std::max(ax, ay);
    if (m == 0)
        return 0;
    int32_t d = g_directions[ax * 15 / m][ay * 15 / m];
    if (dx < 0)
        d = (255 - d) & 255;
    if (dy < 0)
        d = (127 - d) & 255;
    return -d;
}
