// The 256 screen slots, whole-buffer colour and scroll operations, the kv
// work buffer and the exit call.
//
// Decisions:
// - A slot keeps the whole pixel buffer of the saved screen (every row with
//   its padding, for palette and full-colour screens alike), so a restore is
//   complete even when the width is no multiple of 4, and a slot used as a
//   copy source holds every byte its width and height address.
// - ks_load restores pixels only into a screen whose width, height and
//   buffer size equal the slot's; otherwise the screen keeps its pixels and
//   its size (its record and buffer always agree). The palette part is
//   restored in any case; on a full-colour screen only the logical palette
//   changes, since such a screen has no colour table.
// - ks_save of a full-colour screen saves no palette (there is no colour
//   table to read).
// - Slot numbers outside 0 to 255 do nothing. A block that cannot be
//   allocated leaves the slot as it was.
// - ks_down with n < 0 or n > height does nothing.
// - kv_get and kv_put copy only what lies inside both the kv buffer and the
//   variable, as far as the runtime can tell the variable's size (without
//   that knowledge the offsets are trusted); negative offsets or lengths copy
//   nothing. A kv buffer whose screen has been freed counts as no buffer (-1).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "koru.h"

namespace koru {

namespace {

Slot g_slots[SLOT_COUNT];

uint8_t* g_kvBuffer = nullptr;
size_t g_kvSize = 0;

// Grows or shrinks a block; on failure the old block stays.
bool resize(uint8_t*& block, size_t bytes)
{
    void* p = std::realloc(block, bytes ? bytes : 1);
    if (!p)
        return false;
    block = static_cast<uint8_t*>(p);
    return true;
}

// The live kv buffer, or null when there is none (never set, or freed).
uint8_t* kvBuffer()
{
    if (!g_kvBuffer || g_kvSize == 0)
        return nullptr;
    return bytesAt(g_kvBuffer, g_kvSize) >= g_kvSize ? g_kvBuffer : nullptr;
}

} // namespace

Slot* slot(int64_t n)
{
    return n >= 0 && n < SLOT_COUNT ? &g_slots[n] : nullptr;
}

} // namespace koru

using namespace koru;

QRV_PLUGIN_FUNCTION(ks_down)(QrvArg screen, QrvArg rows, QrvArg, QrvArg)
{
    ScreenView const v = screenView(screen);
    if (!v)
        return 0;
    int64_t const n = static_cast<int32_t>(rows);
    if (n <= 0 || n > v.height)
        return 0;
    uint64_t const shift = static_cast<uint64_t>(n) * strideOf(v.width);
    uint64_t const size = v.imageBytes;
    if (shift >= size)
        return 0;
    // The destination lies below the source: a forward copy is safe.
    std::memmove(v.pixels, v.pixels + shift, static_cast<size_t>(size - shift));
    return 0;
}

QRV_PLUGIN_FUNCTION(ks_chg)(QrvArg screen, QrvArg colorA, QrvArg colorB, QrvArg)
{
    ScreenView const v = screenView(screen);
    int32_t const a = static_cast<int32_t>(colorA);
    if (!v || a < 0 || a > 255)
        return 0;
    uint8_t const from = static_cast<uint8_t>(a), to = static_cast<uint8_t>(colorB & 0xFF);
    std::replace(v.pixels, v.pixels + v.imageBytes, from, to);
    return 0;
}

QRV_PLUGIN_FUNCTION(ks_xchg)(QrvArg screen, QrvArg colorA, QrvArg colorB, QrvArg)
{
    ScreenView const v = screenView(screen);
    if (!v)
        return 0;
    int32_t const a = static_cast<int32_t>(colorA), b = static_cast<int32_t>(colorB);
    size_t const size = v.imageBytes;
    // A byte equal to a becomes b's low byte, one equal to b becomes a's low
    // byte; a colour outside 0 to 255 matches nothing.
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint8_t>(i);
    if (b >= 0 && b <= 255)
        map[b] = static_cast<uint8_t>(a & 0xFF);
    if (a >= 0 && a <= 255)
        map[a] = static_cast<uint8_t>(b & 0xFF);
    uint8_t* p = v.pixels;
    for (size_t i = 0; i < size; ++i)
        p[i] = map[p[i]];
    return 0;
}

QRV_PLUGIN_FUNCTION(ks_save)(QrvArg screen, QrvArg n, QrvArg mode, QrvArg)
{
    ScreenView const v = screenView(screen);
    Slot* s = slot(static_cast<int32_t>(n));
    int32_t const m = static_cast<int32_t>(mode);
    if (!v || !s)
        return 0;
    if (m > 0 && v.colorTable) {
        if (!s->palette) {
            s->palette = static_cast<uint8_t*>(std::calloc(PALETTE_BLOCK_SIZE, 1));
        }
        if (s->palette) {
            QrvLogPalette* lp = reinterpret_cast<QrvLogPalette*>(s->palette);
            lp->version = 0x300;
            lp->count = 256;
            for (int i = 0; i < 256; ++i) {
                uint8_t const* q = v.colorTable + i * 4;
                lp->entries[i][0] = q[2];
                lp->entries[i][1] = q[1];
                lp->entries[i][2] = q[0];
                lp->entries[i][3] = QRV_PC_NOCOLLAPSE;
            }
        }
    }
    if (m < 2) {
        size_t const bytes = v.bytes();
        if (resize(s->pixels, bytes)) {
            std::memcpy(s->pixels, v.pixels, bytes);
            s->pixelBytes = bytes;
            s->width = v.width;
            s->height = v.height;
        }
    }
    return 0;
}

QRV_PLUGIN_FUNCTION(ks_load)(QrvArg screen, QrvArg n, QrvArg mode, QrvArg)
{
    ScreenRecord* r = screenOf(screen);
    ScreenView const v = screenView(screen);
    Slot const* s = slot(static_cast<int32_t>(n));
    int32_t const m = static_cast<int32_t>(mode);
    if (!v || !s)
        return 0;
    if (m > 0 && s->palette) {
        QrvLogPalette const* lp = reinterpret_cast<QrvLogPalette const*>(s->palette);
        if (v.colorTable) {
            for (int i = 0; i < 256; ++i) {
                uint8_t* q = v.colorTable + i * 4;
                q[0] = lp->entries[i][2];
                q[1] = lp->entries[i][1];
                q[2] = lp->entries[i][0];
                q[3] = 0;
            }
            setColorTable(r->memDC, 0, 256, v.colorTable);
        }
        // Replace the logical palette in the runtime's own order. Handles
        // the runtime refuses (a DC or palette field a script overwrote)
        // leave the record's palette as it was.
        if (r->palette) {
            selectPalette(r->memDC, r->oldPalette, 1);
            if (deleteObject(r->memDC, r->palette))
                r->palette = nullptr;
        }
        if (!r->palette) {
            QrvHandle p = createPalette(r->memDC, lp);
            QrvHandle replaced = p ? selectPalette(r->memDC, p, 1) : nullptr;
            if (replaced) {
                r->palette = p;
                r->oldPalette = replaced;
            } else if (p) {
                deleteObject(r->memDC, p);
            }
        }
    }
    if (m < 2 && s->pixels && s->width == v.width && s->height == v.height && s->pixelBytes == v.bytes())
        std::memcpy(v.pixels, s->pixels, s->pixelBytes);
    return 0;
}

QRV_PLUGIN_FUNCTION(ks_free)(QrvArg n, QrvArg, QrvArg, QrvArg)
{
    if (Slot* s = slot(static_cast<int32_t>(n))) {
        std::free(s->pixels);
        s->pixels = nullptr;
        s->pixelBytes = 0;
    }
    return 0;
}

QRV_PLUGIN_FUNCTION(kv_set)(QrvArg screen, QrvArg, QrvArg, QrvArg)
{
    ScreenView const v = screenView(screen);
    g_kvBuffer = v.imageBytes ? v.pixels : nullptr;
    g_kvSize = v.imageBytes;
    return 0;
}

QRV_PLUGIN_FUNCTION(kv_get)(QrvArg data, QrvArg offset, QrvArg, QrvArg)
{
    uint8_t* kv = kvBuffer();
    if (!kv)
        return -1;
    auto* var = reinterpret_cast<uint8_t*>(data);
    int64_t const off = static_cast<int32_t>(offset);
    size_t const varBytes = bytesAt(var, SIZE_MAX);
    if (!var || off < 0 || static_cast<uint64_t>(off) >= varBytes)
        return 0;
    size_t const n = std::min<size_t>(g_kvSize, varBytes - static_cast<size_t>(off));
    std::memmove(var + off, kv, n);
    return 0;
}

QRV_PLUGIN_FUNCTION(kv_put)(QrvArg data, QrvArg length, QrvArg sourceOffset, QrvArg destOffset)
{
    uint8_t* kv = kvBuffer();
    if (!kv)
        return -1;
    auto const* var = reinterpret_cast<uint8_t const*>(data);
    int64_t len = static_cast<int32_t>(length);
    int64_t const from = static_cast<int32_t>(sourceOffset), to = static_cast<int32_t>(destOffset);
    if (len == 0)
        len = static_cast<int64_t>(g_kvSize);
    size_t const varBytes = bytesAt(var, SIZE_MAX);
    if (!var || len < 0 || from < 0 || to < 0 || static_cast<uint64_t>(from) >= varBytes
        || static_cast<uint64_t>(to) >= g_kvSize)
        return 0;
    size_t n = static_cast<size_t>(len);
    n = std::min(n, varBytes - static_cast<size_t>(from));
    n = std::min(n, g_kvSize - static_cast<size_t>(to));
    std::memmove(kv + to, var + from, n);
    return 0;
}

QRV_PLUGIN_FUNCTION(k_bye)(QrvArg, QrvArg, QrvArg, QrvArg)
{
    for (Slot& s : g_slots) {
        std::free(s.pixels);
        std::free(s.palette);
        s = Slot {};
    }
    return 0;
}
