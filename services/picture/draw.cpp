// Drawing a decoded picture into a screen buffer.
#include "services/picture/draw.h"

#include <algorithm>
#include <cstring>

#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv::picture {

// Puts a decoded picture into a screen buffer, as palette indices or as blue, green, red bytes.
// Drawing from memory and fixing up indices a reader already wrote both clip to the buffer and
// share one 256-entry index map, so the two paths give the same result. The Nearest rule looks
// colours up in the screen's table as it stands at the call, so that table must be set first.
uint8_t nearestIndex(uint8_t const* colorTable, uint8_t r, uint8_t g, uint8_t b)
{
    return nearestEntry(colorTable, 256, r, g, b);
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

// Screen index of each picture index on a palette screen: its own, or the
// entry nearest to its colour.
void indexMapOf(ScreenRecord const& screen, DecodedImage const& image, IndexRule rule, uint8_t (&map)[256])
{
    for (int i = 0; i < 256; ++i) {
        map[i] = uint8_t(i);
        if (rule == IndexRule::Nearest) {
            uint8_t r, g, b;
            paletteColour(image, i, r, g, b);
            map[i] = nearestIndex(screen.colorTable, r, g, b);
        }
    }
}

} // namespace

void matchDrawnIndices(ScreenRecord& screen, DecodedImage const& image, int32_t x, int32_t y, IndexRule rule)
{
    if (rule == IndexRule::Keep || !screen.paletteMode || !image.indexed)
        return;
    uint8_t map[256];
    indexMapOf(screen, image, rule, map);
    bool identity = true;
    for (int i = 0; i < 256; ++i)
        identity = identity && map[i] == i;
    if (identity)
        return;
    // 64-bit sums keep x + width from overflowing for positions near the int32 limits.
    int64_t const left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t const right = std::min<int64_t>(int64_t(x) + image.width, screen.width);
    int64_t const bottom = std::min<int64_t>(int64_t(y) + image.height, screen.height);
    for (int64_t sy = top; sy < bottom; ++sy) {
        uint8_t* row = screenRow(&screen, int32_t(sy));
        // The map is applied in place, so a second call over the same area would take screen
        // indices for picture indices.
        for (int64_t sx = left; sx < right; ++sx)
            row[sx] = map[row[sx]];
    }
}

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
    // Columns cut off on the left: x = -10 gives left 0 and srcX 10.
    int const srcX = int(left - x);
    bool const palette = screen.paletteMode != 0;
    // Rows are padded to a multiple of 4 bytes: 641 full-colour pixels take 1923 bytes, so stride
    // is 1924.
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
        }
        // A full-colour screen reads only colours, so Keep spares it 256 nearest-colour searches.
        indexMapOf(screen, image, palette ? rule : IndexRule::Keep, indexMap);
    }
    // Set only for a full-colour picture on a palette screen, the one branch below that
    // dereferences it.
    NearestColours* nearest = palette && !image.indexed ? &nearestColoursFor(screen.colorTable) : nullptr;

    for (int64_t sy = top; sy < bottom; ++sy) {
        // The buffer is stored bottom-up: screen row 0 is the last row in memory.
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
                    dst[i] = nearest->find(src[i * 3 + 2], src[i * 3 + 1], src[i * 3]);
            }
        } else {
            dst += size_t(left) * 3;
            if (image.indexed) {
                src += srcX;
                for (int i = 0; i < count; ++i)
                    std::memcpy(dst + i * 3, colours + src[i] * 3, 3);
            } else {
                // Picture and screen both hold blue, green, red bytes, so the clipped row is
                // copied whole.
                std::memcpy(dst, src + size_t(srcX) * 3, size_t(count) * 3);
            }
        }
    }
}

} // namespace qrv::picture
