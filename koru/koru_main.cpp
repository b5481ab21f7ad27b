// Library state shared by all koru functions: the sine table, the runtime's
// services and the copy sources.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "koru.h"

namespace koru {

// Turns the plain numbers scripts pass as screens into checked views of pixel memory, and holds
// the pointer to the runtime's services that those checks consult. A service the runtime lacks is
// replaced by a fallback, so the library also works without a table. For copies, chooseSource
// records what to read from and resolveSource tests that record against the memory present at the
// time of the copy, giving an empty Surface when it no longer fits. The sine table has 256 steps
// per turn and a peak of 256; its 64 extra entries let sineTable[a + 64] give the cosine for a up
// to 255 without wrapping.
int16_t const sineTable[320] = {
    0,
    6,
    12,
    18,
    25,
    31,
    37,
    43,
    49,
    56,
    62,
    68,
    74,
    80,
    86,
    92,
    97,
    103,
    109,
    115,
    120,
    126,
    131,
    136,
    142,
    147,
    152,
    157,
    162,
    167,
    171,
    176,
    181,
    185,
    189,
    193,
    197,
    201,
    205,
    209,
    212,
    216,
    219,
    222,
    225,
    228,
    231,
    234,
    236,
    238,
    241,
    243,
    244,
    246,
    248,
    249,
    251,
    252,
    253,
    254,
    254,
    255,
    255,
    255,
    256,
    255,
    255,
    255,
    254,
    254,
    253,
    252,
    251,
    249,
    248,
    246,
    244,
    243,
    241,
    238,
    236,
    234,
    231,
    228,
    225,
    222,
    219,
    216,
    212,
    209,
    205,
    201,
    197,
    193,
    189,
    185,
    181,
    176,
    171,
    167,
    162,
    157,
    152,
    147,
    142,
    136,
    131,
    126,
    120,
    115,
    109,
    103,
    97,
    92,
    86,
    80,
    74,
    68,
    62,
    56,
    49,
    43,
    37,
    31,
    25,
    18,
    12,
    6,
    0,
    -6,
    -12,
    -18,
    -25,
    -31,
    -37,
    -43,
    -49,
    -56,
    -62,
    -68,
    -74,
    -80,
    -86,
    -92,
    -97,
    -103,
    -109,
    -115,
    -120,
    -126,
    -131,
    -136,
    -142,
    -147,
    -152,
    -157,
    -162,
    -167,
    -171,
    -176,
    -181,
    -185,
    -189,
    -193,
    -197,
    -201,
    -205,
    -209,
    -212,
    -216,
    -219,
    -222,
    -225,
    -228,
    -231,
    -234,
    -236,
    -238,
    -241,
    -243,
    -244,
    -246,
    -248,
    -249,
    -251,
    -252,
    -253,
    -254,
    -254,
    -255,
    -255,
    -255,
    -256,
    -255,
    -255,
    -255,
    -254,
    -254,
    -253,
    -252,
    -251,
    -249,
    -248,
    -246,
    -244,
    -243,
    -241,
    -238,
    -236,
    -234,
    -231,
    -228,
    -225,
    -222,
    -219,
    -216,
    -212,
    -209,
    -205,
    -201,
    -197,
    -193,
    -189,
    -185,
    -181,
    -176,
    -171,
    -167,
    -162,
    -157,
    -152,
    -147,
    -142,
    -136,
    -131,
    -126,
    -120,
    -115,
    -109,
    -103,
    -97,
    -92,
    -86,
    -80,
    -74,
    -68,
    -62,
    -56,
    -49,
    -43,
    -37,
    -31,
    -25,
    -18,
    -12,
    -6,
    0,
    6,
    12,
    18,
    25,
    31,
    37,
    43,
    49,
    56,
    62,
    68,
    74,
    80,
    86,
    92,
    97,
    103,
    109,
    115,
    120,
    126,
    131,
    136,
    142,
    147,
    152,
    157,
    162,
    167,
    171,
    176,
    181,
    185,
    189,
    193,
    197,
    201,
    205,
    209,
    212,
    216,
    219,
    222,
    225,
    228,
    231,
    234,
    236,
    238,
    241,
    243,
    244,
    246,
    248,
    249,
    251,
    252,
    253,
    254,
    254,
    255,
    255,
    255,
};

namespace {

// Stays null until setHost runs, and hostOp then answers null for every member. The table is
// referenced, not copied, so it must stay in memory as long as the library is used.
QrvHostOps const* g_host = nullptr;

// A member of the runtime's table, or null when the table is missing or
// older than that member.
template<typename F> F hostOp(F QrvHostOps::*member)
{
    if (!g_host)
        return nullptr;
    auto const* start = reinterpret_cast<char const*>(g_host);
    // Offset just past the member, measured from the start of the table. The member is read only
    // if the table's own size field reaches this far: an 8-byte pointer at offset 16 needs a size
    // of at least 24.
    size_t const end = static_cast<size_t>(reinterpret_cast<char const*>(&(g_host->*member)) - start) + sizeof(F);
    return g_host->size >= end ? g_host->*member : nullptr;
}

// Rows the size of a 32-bit byte count at most: the runtime reports no
// larger buffer, and all arithmetic below stays exact.
constexpr uint64_t MAX_VIEW_BYTES = UINT32_MAX;

} // namespace

QrvHostOps const* host()
{
    return g_host;
}

void setHost(QrvHostOps const* ops)
{
    g_host = ops;
}

// The fallback decides what an unknown size means. screenView passes the size it needs, so its
// test succeeds, while kv_get and kv_put pass SIZE_MAX to lift the limit.
size_t bytesAt(void const* p, size_t fallback)
{
    auto const op = hostOp(&QrvHostOps::bytesAt);
    return op ? op(p) : fallback;
}

// The runtime's own operations for its in-memory DCs; a real GDI DC (the
// Windows desktop) gets the GDI call.
uint32_t setColorTable(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads)
{
    auto const op = hostOp(&QrvHostOps::setDIBColorTable);
    return op && !QRV_GDI_DC(dc) ? op(dc, start, count, rgbQuads) : qrvSetDIBColorTable(dc, start, count, rgbQuads);
}
QrvHandle createPalette(QrvHandle dc, QrvLogPalette const* logPalette)
{
    auto const op = hostOp(&QrvHostOps::createPalette);
    return op && !QRV_GDI_DC(dc) ? op(dc, logPalette) : qrvCreatePalette(dc, logPalette);
}
// ks_load keeps the returned handle as the record's oldPalette and takes null as a refusal, upon
// which it deletes the palette it had just created.
QrvHandle selectPalette(QrvHandle dc, QrvHandle palette, int32_t forceBackground)
{
    auto const op = hostOp(&QrvHostOps::selectPalette);
    return op && !QRV_GDI_DC(dc) ? op(dc, palette, forceBackground) : qrvSelectPalette(dc, palette, forceBackground);
}
int32_t deleteObject(QrvHandle dc, QrvHandle object)
{
    auto const op = hostOp(&QrvHostOps::deleteObject);
    return op && !QRV_GDI_DC(dc) ? op(dc, object) : qrvDeleteObject(dc, object);
}

ScreenRecord* screenOf(QrvArg screenArg)
{
    // No object lies in the lowest 64 KiB on the systems koru runs on: such a
    // value is a number even where the runtime cannot be asked.
    if (static_cast<uintptr_t>(screenArg) < 0x10000)
        return nullptr;
    auto* r = reinterpret_cast<ScreenRecord*>(screenArg);
    auto const op = hostOp(&QrvHostOps::isScreen);
    // Without the runtime's isScreen the address is accepted as given; with it, anything the
    // runtime doesn't recognise becomes null.
    return !op || op(r) ? r : nullptr;
}

// Fields are filled in only after all the tests on the record have passed, so a refused screen
// gives the untouched default view, which callers test for before use.
ScreenView screenView(QrvArg screenArg)
{
    ScreenRecord const* r = screenOf(screenArg);
    ScreenView v;
    if (!r || !r->pixels || r->width <= 0 || r->height <= 0 || r->paletteMode > 1)
        return v;
    uint32_t const bpp = r->paletteMode ? 1 : 3;
    // Rows are padded to a multiple of 4 bytes. A full-colour row 5 pixels wide takes 15 bytes,
    // and (15 + 3) & ~3 makes that 16; a palette row of the same width takes 8.
    uint64_t const stride = (static_cast<uint64_t>(r->width) * bpp + 3) & ~uint64_t(3);
    uint64_t const bytes = stride * static_cast<uint64_t>(r->height);
    // The limit is tested first, so the cast to size_t loses nothing even where size_t has 32
    // bits.
    if (bytes > MAX_VIEW_BYTES || bytes > bytesAt(r->pixels, static_cast<size_t>(bytes)))
        return v;
    v.pixels = r->pixels;
    v.width = r->width;
    v.height = r->height;
    v.stride = static_cast<uint32_t>(stride);
    v.bytesPerPixel = bpp;
    // A negative imageSize counts as 0 and a too large one is cut to the view's size, because
    // ks_down, ks_chg and ks_xchg run over this many bytes without a further check.
    v.imageBytes = std::min<size_t>(static_cast<size_t>(std::max(r->imageSize, 0)), v.bytes());
    // Only a palette screen has a table, and only one the runtime vouches
    // for in full is touched.
    if (r->paletteMode && r->colorTable && bytesAt(r->colorTable, COLOR_TABLE_BYTES) >= COLOR_TABLE_BYTES)
        v.colorTable = r->colorTable;
    return v;
}

Surface ScreenView::surface() const
{
    Surface s;
    if (!pixels)
        return s;
    s.pixels = pixels;
    s.width = width;
    s.height = height;
    // The row length follows from the width alone; bytesPerPixel plays no part in how a Surface
    // steps from row to row.
    s.stride = strideOf(width);
    return s;
}

Source chooseSource(QrvArg screenArg, int64_t n)
{
    Source s;
    // Number 0 means the screen itself, so a picture that ks_save put in slot 0 cannot be chosen
    // as a copy source.
    if (n == 0) {
        ScreenView const cur = screenView(screenArg);
        if (!cur)
            return s;
        s.slot = 0;
        s.screenPixels = cur.pixels;
        s.screenBytes = cur.bytes();
        s.width = cur.width;
        s.height = cur.height;
        return s;
    }
    Slot const* sl = slot(n);
    if (!sl)
        return s;
    // Only the number and size are kept, not the pixel pointer, since ks_save may move the slot's
    // block and ks_free releases it.
    s.slot = static_cast<int32_t>(n);
    s.width = sl->width;
    s.height = sl->height;
    return s;
}

Surface resolveSource(Source const& s, size_t* bytes)
{
    Surface out;
    uint8_t* p = nullptr;
    size_t have = 0;
    if (s.slot == 0) {
        p = s.screenPixels;
        // The screen may have been recreated since kr_set: ask the runtime.
        have = p ? bytesAt(p, s.screenBytes) : 0;
        // The runtime may report a larger block than the one recorded; only the bytes known when
        // the source was chosen count.
        if (have > s.screenBytes)
            have = s.screenBytes;
    } else if (Slot const* sl = s.slot > 0 ? slot(s.slot) : nullptr) {
        p = sl->pixels;
        have = sl->pixelBytes;
    }
    // Reported before the size test below, so a caller can get a byte count together with an empty
    // Surface.
    if (bytes)
        *bytes = p ? have : 0;
    if (!p || s.width <= 0 || s.height <= 0)
        return out;
    uint32_t stride = strideOf(s.width);
    // The recorded size must still fit the bytes held now. A slot saved again from a smaller
    // screen can fail here, and the copies then draw nothing.
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(s.height) > have)
        return out;
    out.pixels = p;
    out.width = s.width;
    out.height = s.height;
    out.stride = stride;
    return out;
}

} // namespace koru

// Hands the library the runtime's services; called once after loading.
QRV_PLUGIN_FUNCTION(qrv_plugin_init)(QrvArg ops, QrvArg size, QrvArg, QrvArg)
{
    auto const* table = reinterpret_cast<QrvHostOps const*>(ops);
    // The caller's size must cover the table's 32-bit size field before that field is read, so the
    // order of these tests matters. A refused table leaves the earlier one in place, and the
    // result is 0 either way.
    if (table && size >= static_cast<QrvArg>(sizeof(uint32_t)) && table->size >= sizeof(uint32_t))
        koru::setHost(table);
    return 0;
}
