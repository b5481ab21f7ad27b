// Drawing a decoded picture into a screen buffer.
#include "picture/draw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qrv::picture {

uint8_t nearestIndex(uint8_t const* colorTable, uint8_t r, uint8_t g, uint8_t b)
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        uint8_t const* e = colorTable + i * 4; // blue, green, red, 0
        int db = int(e[0]) - b;
        int dg = int(e[1]) - g;
        int dr = int(e[2]) - r;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (!d)
                break;
        }
    }
    return uint8_t(best);
}

namespace {

// Colour of index i of the picture (black beyond its palette).
void paletteColour(DecodedImage const& image, int i, uint8_t& r, uint8_t& g, uint8_t& b)
{
    if (i < image.paletteCount) {
        r = image.palette[i * 3];
        g = image.palette[i * 3 + 1];
        b = image.palette[i * 3 + 2];
    } else {
        r = g = b = 0;
    }
}

// Nearest-colour search for many pixels. RGB space is cut into 8 x 8 x 8
// cells; for each cell (built on first use) only the table entries that can
// be nearest to some colour in it are kept: those whose smallest distance to
// the cell is at most the smallest "largest distance" of any entry. A search
// then scans these few candidates in index order, which gives exactly
// nearestIndex's answer, ties to the lowest index included.
class NearestCache {
public:
    explicit NearestCache(uint8_t const* table)
        : m_table(table)
    {
    }

    uint8_t find(uint8_t r, uint8_t g, uint8_t b)
    {
        int cell = (r >> 5) * 64 + (g >> 5) * 8 + (b >> 5);
        std::vector<uint8_t>& list = m_cells[cell];
        if (list.empty())
            build(cell, list);
        int best = 1 << 30;
        uint8_t bestIndex = 0;
        for (uint8_t i : list) {
            uint8_t const* e = m_table + i * 4;
            int dr = int(e[2]) - r;
            int dg = int(e[1]) - g;
            int db = int(e[0]) - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        return bestIndex;
    }

private:
    void build(int cell, std::vector<uint8_t>& list) const
    {
        int lo[3] = { (cell >> 6) * 32, ((cell >> 3) & 7) * 32, (cell & 7) * 32 }; // red, green, blue
        int minDist[256];
        int threshold = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            uint8_t const* e = m_table + i * 4;
            int v[3] = { e[2], e[1], e[0] };
            int near = 0;
            int far = 0;
            for (int c = 0; c < 3; ++c) {
                int hi = lo[c] + 31;
                int dn = v[c] < lo[c] ? lo[c] - v[c] : (v[c] > hi ? v[c] - hi : 0);
                int df = std::max(v[c] - lo[c], hi - v[c]);
                near += dn * dn;
                far += df * df;
            }
            minDist[i] = near;
            threshold = std::min(threshold, far);
        }
        for (int i = 0; i < 256; ++i) {
            if (minDist[i] <= threshold)
                list.push_back(uint8_t(i));
        }
    }

    uint8_t const* m_table;
    std::vector<uint8_t> m_cells[512];
};

} // namespace

void drawImage(ScreenRecord& screen, DecodedImage const& image, int32_t x, int32_t y, IndexRule rule)
{
    if (!screen.pixels || screen.width <= 0 || screen.height <= 0 || image.width <= 0 || image.height <= 0)
        return;
    int64_t const left = std::max<int64_t>(x, 0);
    int64_t const top = std::max<int64_t>(y, 0);
    int64_t const right = std::min<int64_t>(int64_t(x) + image.width, screen.width);
    int64_t const bottom = std::min<int64_t>(int64_t(y) + image.height, screen.height);
    if (left >= right || top >= bottom)
        return;
    int const count = int(right - left);
    int const srcX = int(left - x);
    bool const palette = screen.paletteMode != 0;
    size_t const stride = (size_t(screen.width) * (palette ? 1 : 3) + 3) & ~size_t(3);

    // Per-index translation for indexed pictures: a screen index or a colour.
    uint8_t indexMap[256];
    uint8_t colours[256 * 3]; // blue, green, red
    if (image.indexed) {
        for (int i = 0; i < 256; ++i) {
            uint8_t r, g, b;
            paletteColour(image, i, r, g, b);
            colours[i * 3] = b;
            colours[i * 3 + 1] = g;
            colours[i * 3 + 2] = r;
            indexMap[i] = uint8_t(i);
            if (palette && rule == IndexRule::Nearest)
                indexMap[i] = nearestIndex(screen.colorTable, r, g, b);
        }
    }
    std::unique_ptr<NearestCache> cache;
    if (palette && !image.indexed)
        cache = std::make_unique<NearestCache>(screen.colorTable);

    for (int64_t sy = top; sy < bottom; ++sy) {
        uint8_t* dst = screen.pixels + size_t(screen.height - 1 - sy) * stride;
        uint8_t const* src = image.row(int32_t(sy - y));
        if (palette) {
            dst += left;
            if (image.indexed) {
                src += srcX;
                for (int i = 0; i < count; ++i)
                    dst[i] = indexMap[src[i]];
            } else {
                src += size_t(srcX) * 3;
                for (int i = 0; i < count; ++i)
                    dst[i] = cache->find(src[i * 3 + 2], src[i * 3 + 1], src[i * 3]);
            }
        } else {
            dst += size_t(left) * 3;
            if (image.indexed) {
                src += srcX;
                for (int i = 0; i < count; ++i)
                    std::memcpy(dst + i * 3, colours + src[i] * 3, 3);
            } else {
                std::memcpy(dst, src + size_t(srcX) * 3, size_t(count) * 3);
            }
        }
    }
}

} // namespace qrv::picture
