// Library state shared by all koru functions: the sine table, the runtime's
// services and the copy sources.
#include <cstddef>
#include <cstring>

#include "koru.h"

namespace koru {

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

QrvHostOps const* g_host = nullptr;

} // namespace

QrvHostOps const* host()
{
    return g_host;
}

void setHost(QrvHostOps const* ops)
{
    g_host = ops;
}

size_t bytesAt(void const* p, size_t fallback)
{
    if (!g_host || g_host->size < offsetof(QrvHostOps, bytesAt) + sizeof(g_host->bytesAt) || !g_host->bytesAt)
        return fallback;
    return g_host->bytesAt(p);
}

Surface screenSurface(QrvArg screenArg)
{
    ScreenRecord const* r = screenOf(screenArg);
    Surface s;
    if (!r || !r->pixels || r->width <= 0 || r->height <= 0)
        return s;
    s.pixels = r->pixels;
    s.width = r->width;
    s.height = r->height;
    s.stride = strideOf(r->width);
    return s;
}

Source chooseSource(QrvArg screenArg, int64_t n)
{
    Source s;
    if (n == 0) {
        ScreenRecord const* r = screenOf(screenArg);
        Surface cur = screenSurface(screenArg);
        if (!cur)
            return s;
        s.slot = 0;
        s.screenPixels = cur.pixels;
        s.screenBytes = static_cast<size_t>(cur.stride) * static_cast<size_t>(cur.height);
        if (r->imageSize > 0 && static_cast<size_t>(r->imageSize) > s.screenBytes)
            s.screenBytes = static_cast<size_t>(r->imageSize);
        s.width = cur.width;
        s.height = cur.height;
        return s;
    }
    Slot const* sl = slot(n);
    if (!sl)
        return s;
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
        if (have > s.screenBytes)
            have = s.screenBytes;
    } else if (Slot const* sl = s.slot > 0 ? slot(s.slot) : nullptr) {
        p = sl->pixels;
        have = sl->pixelBytes;
    }
    if (bytes)
        *bytes = p ? have : 0;
    if (!p || s.width <= 0 || s.height <= 0)
        return out;
    uint32_t stride = strideOf(s.width);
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
    if (table && size >= static_cast<QrvArg>(sizeof(uint32_t)) && table->size >= sizeof(uint32_t))
        koru::setHost(table);
    return 0;
}
