// Rotated, zoomed, quarter-turned, transparent and meshed copies from the
// copy source into the current screen, and the sine table for scripts.
//
// Decisions: source pixels outside the source buffer are skipped by every copy
// (destination pixels keep their bytes), destination pixels outside the
// screen are skipped too. Without a usable source (no kr_set, a slot without
// pixels, a slot or screen resized or freed since) the copies draw nothing.
#include <algorithm>

#include "koru.h"

namespace koru {

namespace {

Source g_source;
int32_t g_transparentColor = 0;
int32_t g_rotateMode = 0;
int32_t g_zoomX = 256;
int32_t g_zoomY = 256;

int32_t half(int32_t v)
{
    return v / 2;
}

// Range [lo, hi) of offsets k in [0, n) with 0 <= base + k < limit.
void clipRange(int64_t base, int64_t n, int64_t limit, int64_t& lo, int64_t& hi)
{
    lo = std::max<int64_t>(0, -base);
    hi = std::min<int64_t>(n, limit - base);
    if (hi < lo)
        hi = lo;
}

// kr_gcopy and kr_gcopy2: copies columns first, first + step, ... below w
// of source row sy + j to destination row py + j, skipping transparent bytes;
// paint >= 0 writes that byte instead of the source byte.
void copyRow(Surface const& dst, Surface const& src, int64_t px, int64_t py, int64_t sx, int64_t sy, int64_t j,
    int64_t w, int64_t first, int64_t step, int32_t paint)
{
    int64_t dy = py + j, syj = sy + j;
    if (dy < 0 || dy >= dst.height || syj < 0 || syj >= src.height)
        return;
    // Columns where both the destination and the source pixel exist.
    int64_t lo, hi, slo, shi;
    clipRange(px, w, dst.width, lo, hi);
    clipRange(sx, w, src.width, slo, shi);
    lo = std::max(lo, slo);
    hi = std::min(hi, shi);
    if (lo <= first)
        lo = first;
    else
        lo = first + (lo - first + step - 1) / step * step;
    if (lo >= hi)
        return;
    uint8_t* d = dst.at(0, static_cast<int32_t>(dy));
    uint8_t const* s = src.at(0, static_cast<int32_t>(syj));
    int32_t const t = g_transparentColor;
    for (int64_t i = lo; i < hi; i += step) {
        uint8_t b = s[sx + i];
        if (b != t)
            d[px + i] = paint >= 0 ? static_cast<uint8_t>(paint) : b;
    }
}

// Rows j in [0, h) that exist in both the destination and the source.
void rowRange(Surface const& dst, Surface const& src, int64_t py, int64_t sy, int64_t h, int64_t& j0, int64_t& j1)
{
    int64_t a0, a1, b0, b1;
    clipRange(py, h, dst.height, a0, a1);
    clipRange(sy, h, src.height, b0, b1);
    j0 = std::max(a0, b0);
    j1 = std::min(a1, b1);
}

} // namespace

} // namespace koru

using namespace koru;

QRV_PLUGIN_FUNCTION(kr_set)(QrvArg screen, QrvArg color, QrvArg n, QrvArg)
{
    g_source = chooseSource(screen, static_cast<int32_t>(n));
    g_transparentColor = static_cast<int32_t>(color);
    return 0;
}

QRV_PLUGIN_FUNCTION(kr_zoom)(QrvArg zx, QrvArg zy, QrvArg, QrvArg)
{
    if (static_cast<int32_t>(zx) != 0)
        g_zoomX = static_cast<int32_t>(zx);
    g_zoomY = g_zoomX;
    if (static_cast<int32_t>(zy) != 0)
        g_zoomY = static_cast<int32_t>(zy);
    return 0;
}

QRV_PLUGIN_FUNCTION(kr_mode)(QrvArg m, QrvArg, QrvArg, QrvArg)
{
    g_rotateMode = static_cast<int32_t>(m);
    return 0;
}

QRV_PLUGIN_FUNCTION(kr_sin)(QrvArg a, QrvArg, QrvArg, QrvArg)
{
    return -256 - sineTable[static_cast<uint32_t>(a) & 255u];
}

QRV_PLUGIN_FUNCTION(kr_cos)(QrvArg a, QrvArg, QrvArg, QrvArg)
{
    return -256 - sineTable[(static_cast<uint32_t>(a) + 64u) & 255u];
}

QRV_PLUGIN_FUNCTION(kr_rotate)(QrvArg screen, QrvArg angle, QrvArg centreX, QrvArg centreY)
{
    Surface dst = screenSurface(screen);
    Surface src = resolveSource(g_source);
    if (!dst || !src)
        return 0;
    ScreenRecord const* r = screenOf(screen);
    int64_t const w = r->copyWidth, h = r->copyHeight;
    if (w <= 0 || h <= 0)
        return 0;
    int64_t const cx = static_cast<int32_t>(centreX), cy = static_cast<int32_t>(centreY);
    int64_t const hw = half(r->copyWidth), hh = half(r->copyHeight);
    int64_t ox = r->posX, oy = r->posY;
    if (g_rotateMode & 2) {
        ox -= hw;
        oy -= hh;
    }
    uint32_t const a = static_cast<uint32_t>(angle) & 255u;
    int64_t const C = sineTable[a + 64], S = sineTable[a];
    int64_t const zx = g_zoomX, zy = g_zoomY;
    int64_t const offX = (w * 128) / zx - cx;
    int64_t const offY = (h * 128) / zy - cy;
    int64_t const rowX0 = hw * (256 - C) + hh * S;
    int64_t const rowY0 = hh * (256 - C) - hw * S;
    bool const boxed = (g_rotateMode & 1) != 0;
    int32_t const t = g_transparentColor;

    // Only destination pixels inside the screen can change: start the
    // accumulators where the visible part begins instead of walking to it.
    int64_t i0, i1, j0, j1;
    clipRange(ox, w, dst.width, i0, i1);
    clipRange(oy, h, dst.height, j0, j1);
    // The accumulators of copies up to 2^20 pixels a side stay below 2^30,
    // so their divisions can be 32-bit ones, which are much faster.
    auto rows = [&]<typename Acc>(Acc) {
        Acc const zxa = static_cast<Acc>(zx), zya = static_cast<Acc>(zy);
        Acc const ca = static_cast<Acc>(C), sa = static_cast<Acc>(S);
        for (int64_t j = j0; j < j1; ++j) {
            Acc accX = static_cast<Acc>(rowX0 - j * S + i0 * C);
            Acc accY = static_cast<Acc>(rowY0 + j * C + i0 * S);
            uint8_t* d = dst.at(static_cast<int32_t>(ox + i0), static_cast<int32_t>(oy + j));
            for (int64_t i = i0; i < i1; ++i, ++d, accX += ca, accY += sa) {
                int64_t sx = accX / zxa - offX;
                int64_t sy = accY / zya - offY;
                if (sx < 0 || sx >= src.width || sy < 0 || sy >= src.height)
                    continue;
                if (boxed && (sx + hw < cx || sx + hw >= cx + w || sy + hh < cy || sy + hh >= cy + h))
                    continue;
                uint8_t b = *src.at(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
                if (b != t)
                    *d = b;
            }
        }
    };
    if (w <= (int64_t(1) << 20) && h <= (int64_t(1) << 20))
        rows(int32_t {});
    else
        rows(int64_t {});
    return 0;
}

QRV_PLUGIN_FUNCTION(kr_rot90)(QrvArg screen, QrvArg direction, QrvArg left, QrvArg top)
{
    Surface dst = screenSurface(screen);
    Surface src = resolveSource(g_source);
    if (!dst || !src)
        return 0;
    ScreenRecord const* r = screenOf(screen);
    int64_t const w = r->copyWidth, h = r->copyHeight;
    int64_t const px = r->posX, py = r->posY;
    int64_t const sx = static_cast<int32_t>(left), sy = static_cast<int32_t>(top);
    int const d = static_cast<int>(static_cast<uint32_t>(direction) & 3u);
    // Walk only the source pixels that exist; each maps to one destination.
    int64_t i0, i1, j0, j1;
    clipRange(sx, w, src.width, i0, i1);
    clipRange(sy, h, src.height, j0, j1);
    for (int64_t j = j0; j < j1; ++j) {
        // Row start, indexed with the source column: no pointer before the row.
        uint8_t const* row = src.at(0, static_cast<int32_t>(sy + j));
        for (int64_t i = i0; i < i1; ++i) {
            int64_t x, y;
            switch (d) {
            case 0:
                x = px + i;
                y = py + j;
                break;
            case 1:
                x = px + w - 1 - j;
                y = py + i;
                break;
            case 2:
                x = px + w - 1 - i;
                y = py + h - 1 - j;
                break;
            default:
                x = px + j;
                y = py + h - 1 - i;
                break;
            }
            if (dst.inside(x, y))
                *dst.at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = row[sx + i];
        }
    }
    return 0;
}

QRV_PLUGIN_FUNCTION(kr_gcopy)(QrvArg screen, QrvArg left, QrvArg top, QrvArg color)
{
    Surface dst = screenSurface(screen);
    Surface src = resolveSource(g_source);
    if (!dst || !src)
        return 0;
    ScreenRecord const* r = screenOf(screen);
    int64_t const w = r->copyWidth, h = r->copyHeight;
    int64_t const sx = static_cast<int32_t>(left), sy = static_cast<int32_t>(top);
    int32_t const c = static_cast<int32_t>(color);
    int32_t const paint = c ? (c & 0xFF) : -1;
    int64_t j0, j1;
    rowRange(dst, src, r->posY, sy, h, j0, j1);
    for (int64_t j = j0; j < j1; ++j)
        copyRow(dst, src, r->posX, r->posY, sx, sy, j, w, 0, 1, paint);
    return 0;
}

// The column phase of processed row k (0-based) of kr_gcopy2 for pattern p:
// patterns 0 and 1 swap before every row, a negative p settles on 1 - p.
static int64_t meshPhase(int64_t p, int64_t k)
{
    if (p >= 2)
        return p;
    if (p < 0)
        return 1 - p;
    return (k % 2 == 0) ? 1 - p : p;
}

QRV_PLUGIN_FUNCTION(kr_gcopy2)(QrvArg screen, QrvArg left, QrvArg top, QrvArg pattern)
{
    Surface dst = screenSurface(screen);
    Surface src = resolveSource(g_source);
    if (!dst || !src)
        return 0;
    ScreenRecord const* r = screenOf(screen);
    int64_t const w = r->copyWidth, h = r->copyHeight;
    int64_t const sx = static_cast<int32_t>(left), sy = static_cast<int32_t>(top);
    int64_t const p0 = static_cast<int32_t>(pattern);
    int64_t const rowStep = p0 <= 3 ? 1 : 2;
    int64_t j0, j1;
    rowRange(dst, src, r->posY, sy, h, j0, j1);
    // First processed row at or after j0.
    int64_t k = (j0 + rowStep - 1) / rowStep;
    for (int64_t j = k * rowStep; j < j1; j += rowStep, ++k) {
        int64_t first = meshPhase(p0, k) & 1;
        copyRow(dst, src, r->posX, r->posY, sx, sy, j, w, first, 2, -1);
    }
    return 0;
}
