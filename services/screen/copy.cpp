// Image copy between screen buffers.
//
// Each copy has one simple per-pixel form, which defines its results, and
// fast paths for the common cases beside it. A fast path handles a whole row
// or its leading part and leaves the rest to the simple form; the
// reference:: entry points run the simple form alone, and the tests check
// the fast paths against them.
#include "services/screen/copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__GNUC__)
#define QRV_COPY_VECTORS 1 // GCC and Clang vector extensions
#else
#define QRV_COPY_VECTORS 0
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QRV_COPY_X86 1
#else
#define QRV_COPY_X86 0
#endif

#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv {

namespace {

// Turns source pixels into destination pixel bytes. Palette to palette goes
// through a 256-entry map (the identity when both colour tables are equal);
// full colour to palette through the nearest entry, with a small cache.
enum class Path { Fast, Simple };

class Converter {
public:
    Converter(ScreenRecord const* dst, ScreenRecord const* src, Path path)
        : m_dst(dst)
        , m_src(src)
    {
        m_dstPalette = dst->paletteMode != 0;
        m_srcPalette = src->paletteMode != 0;
        // The index map is filled as pixels need it, so small copies stay cheap.
        if (m_dstPalette && m_srcPalette)
            m_identity = std::memcmp(dst->colorTable, src->colorTable, 256 * 4) == 0;
        // The fast path keeps nearest-colour answers between copies.
        if (m_dstPalette && !m_srcPalette && path == Path::Fast)
            m_nearest = &nearestColoursFor(dst->colorTable);
    }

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
                *d = m_nearest ? m_nearest->find(s[2], s[1], s[0])
                               : nearestEntry(m_dst->colorTable, 256, s[2], s[1], s[0]);
            }
        } else if (m_srcPalette) {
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
    uint8_t mapped(uint8_t i)
    {
        if (!m_mapped[i]) {
            uint8_t const* q = m_src->colorTable + i * 4;
            m_map[i] = nearestEntry(m_dst->colorTable, 256, q[2], q[1], q[0]);
            m_mapped[i] = true;
        }
        return m_map[i];
    }

    ScreenRecord const* m_dst;
    ScreenRecord const* m_src;
    bool m_dstPalette = false;
    bool m_srcPalette = false;
    bool m_identity = false;
    uint8_t m_map[256] = {};
    bool m_mapped[256] = {};
    NearestColours* m_nearest = nullptr;
};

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
    uint8_t const* at(int64_t px, int64_t py) const { return bytes.data() + size_t(((py - y) * w + (px - x)) * bpp); }
};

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

// Fast paths. A transparent copy's fast path takes all rows at once (its set
// up costs about as much as a short row) and returns how many leading pixels
// of every row it wrote; the simple form does the rest of each row. On x86
// the vector paths need AVX2 or AVX-512, checked at run time (else a
// narrower path or the simple form runs); elsewhere the 32-byte vector
// extension code is split by the compiler for the target.
//
// A function built for a wider target is entered only after the check, from
// a plain function: the compiler may use the wider instructions anywhere in
// it, before any test of its own (stack set-up, statics, constants). Tables
// such functions read are built outside them.
int g_vectorLimit = 512; // limitCopyVectors

#if QRV_COPY_X86
#define QRV_WIDE __attribute__((target("avx2")))
bool wideVectors()
{
    static bool const has = __builtin_cpu_supports("avx2");
    return has && g_vectorLimit >= 256;
}

bool widestVectors(bool vbmi)
{
    static bool const bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    static bool const permutes = __builtin_cpu_supports("avx512vbmi");
    return bw && (!vbmi || permutes) && g_vectorLimit >= 512;
}
#else
#define QRV_WIDE
bool wideVectors()
{
    return QRV_COPY_VECTORS && g_vectorLimit >= 256;
}
#endif

// Palette mode 2: the transparent indices as up to four single indices and
// up to two runs lo..lo+span, so 32 pixels are tested with a few vector
// compares instead of a table look-up each.
struct TransparentSet {
    bool usable = false; // fits the slots
    int singles = 0, runs = 0;
    uint8_t single[4] = {}, lo[2] = {}, span[2] = {};

    explicit TransparentSet(bool const (&transparent)[256])
    {
        for (int i = 0; i < 256;) {
            if (!transparent[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < 256 && transparent[j + 1])
                ++j;
            if (i == j && singles < 4) {
                single[singles++] = uint8_t(i);
            } else if (runs < 2) {
                lo[runs] = uint8_t(i);
                span[runs++] = uint8_t(j - i);
            } else {
                return;
            }
            i = j + 1;
        }
        usable = true;
    }
};

// Rows of n pixels; the next row starts step bytes after one of d (s).
struct Rows {
    uint8_t* d;
    uint8_t const* s;
    ptrdiff_t dStep, sStep;
    int64_t n, count;
};

// One kernel per number of singles and runs, so the loop holds just the
// compares it needs.
template<int Singles, int Runs> QRV_WIDE int64_t keyedRows8(Rows const& rows, TransparentSet const& set)
{
#if QRV_COPY_VECTORS
    using Bytes = uint8_t __attribute__((vector_size(32)));
    // Every byte of a vector set to one value (no helper: it would need the
    // vector target too).
    Bytes ones[4 > Singles ? 4 : Singles], lo[2], span[2];
    for (int k = 0; k < Singles; ++k)
        std::memset(&ones[k], set.single[k], sizeof(Bytes));
    for (int k = 0; k < Runs; ++k) {
        std::memset(&lo[k], set.lo[k], sizeof(Bytes));
        std::memset(&span[k], set.span[k], sizeof(Bytes));
    }
    int64_t const done = rows.n & ~int64_t(31);
    for (int64_t r = 0; r < rows.count; ++r) {
        uint8_t* d = rows.d + r * rows.dStep;
        uint8_t const* s = rows.s + r * rows.sStep;
        for (int64_t c = 0; c < done; c += 32) {
            Bytes v, o;
            std::memcpy(&v, s + c, 32);
            std::memcpy(&o, d + c, 32);
            Bytes keep = {};
            for (int k = 0; k < Singles; ++k)
                keep |= Bytes(v == ones[k]);
            for (int k = 0; k < Runs; ++k)
                keep |= Bytes(v - lo[k] <= span[k]); // unsigned: lo <= v <= lo + span
            o = (o & keep) | (v & ~keep);
            std::memcpy(d + c, &o, 32);
        }
    }
    return done;
#else
    (void)rows, (void)set;
    return 0;
#endif
}

int64_t keyedRows8(Rows const& rows, TransparentSet const& set)
{
    if (!QRV_COPY_VECTORS || !set.usable || !wideVectors())
        return 0;
    if (set.singles == 0 && set.runs == 0) {
        for (int64_t r = 0; r < rows.count; ++r)
            std::memcpy(rows.d + r * rows.dStep, rows.s + r * rows.sStep, size_t(rows.n));
        return rows.n;
    }
    using Kernel = int64_t (*)(Rows const&, TransparentSet const&);
    static Kernel const kernels[5][3] = {
        { nullptr, keyedRows8<0, 1>, keyedRows8<0, 2> },
        { keyedRows8<1, 0>, keyedRows8<1, 1>, keyedRows8<1, 2> },
        { keyedRows8<2, 0>, keyedRows8<2, 1>, keyedRows8<2, 2> },
        { keyedRows8<3, 0>, keyedRows8<3, 1>, keyedRows8<3, 2> },
        { keyedRows8<4, 0>, keyedRows8<4, 1>, keyedRows8<4, 2> },
    };
    return kernels[set.singles][set.runs](rows, set);
}

#if QRV_COPY_X86
QRV_WIDE __m256i both(__m128i v)
{
    return _mm256_broadcastsi128_si256(v);
}

// Two 16-byte halves as one vector, each half handled on its own below.
QRV_WIDE __m256i loadHalves(uint8_t const* low, uint8_t const* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(low))),
        _mm_loadu_si128(reinterpret_cast<__m128i const*>(high)), 1);
}

QRV_WIDE void storeHalves(uint8_t* low, uint8_t* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// Full colour, modes 1 and 2, with AVX-512: 64 pixels (192 bytes, three
// vectors) at a time. The nonzero bytes give a 192-bit mask; a pixel is
// drawn when any of its three bits is set, and a masked store writes just
// the bytes of those pixels.
__attribute__((target("avx512f,avx512bw"))) int64_t keyedRows512(Rows const& rows)
{
    // Bits of the bytes that start a pixel, in each 64-bit third.
    constexpr uint64_t START[3] = { 0x9249249249249249u, 0x4924924924924924u, 0x2492492492492492u };
    int64_t const done = rows.n & ~int64_t(63);
    for (int64_t r = 0; r < rows.count; ++r) {
        uint8_t const* s = rows.s + r * rows.sStep;
        uint8_t* d = rows.d + r * rows.dStep;
        for (int64_t c = 0; c < done; c += 64) {
            __m512i v[3];
            uint64_t m[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = _mm512_loadu_si512(s + c * 3 + 64 * k);
                m[k] = _mm512_test_epi8_mask(v[k], v[k]);
            }
            // Pixel starts with any nonzero byte among the three from there.
            uint64_t t[3];
            t[0] = (m[0] | (m[0] >> 1 | m[1] << 63) | (m[0] >> 2 | m[1] << 62)) & START[0];
            t[1] = (m[1] | (m[1] >> 1 | m[2] << 63) | (m[1] >> 2 | m[2] << 62)) & START[1];
            t[2] = (m[2] | m[2] >> 1 | m[2] >> 2) & START[2];
            // Back over the pixel's three bytes.
            uint64_t drawn[3];
            drawn[0] = t[0] | t[0] << 1 | t[0] << 2;
            drawn[1] = t[1] | (t[1] << 1 | t[0] >> 63) | (t[1] << 2 | t[0] >> 62);
            drawn[2] = t[2] | (t[2] << 1 | t[1] >> 63) | (t[2] << 2 | t[1] >> 62);
            for (int k = 0; k < 3; ++k)
                _mm512_mask_storeu_epi8(d + c * 3 + 64 * k, drawn[k], v[k]);
        }
    }
    return done;
}

// Full colour, modes 1 and 2: 32 pixels at a time, sixteen (48 bytes, three
// vector halves) in each half of the vectors. Each group of four pixels is
// spread into 32-bit lanes to find the black ones, the lane masks are packed
// to one byte per pixel and spread back over the pixels' bytes. A black
// source pixel is all zero, so the result is source | (destination & mask).
QRV_WIDE int64_t keyedRows256(Rows const& rows)
{
    __m256i const toLanes = both(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    __m256i const zero = _mm256_setzero_si256();
    // Pixel masks (one byte each) to the bytes of the three vector halves.
    __m256i const spread0 = both(_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    __m256i const spread1 = both(_mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    __m256i const spread2 = both(_mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
    int64_t const done = rows.n & ~int64_t(31);
    for (int64_t r = 0; r < rows.count; ++r) {
        for (int64_t c = 0; c < done; c += 32) {
            uint8_t const* sp = rows.s + r * rows.sStep + c * 3;
            uint8_t* dp = rows.d + r * rows.dStep + c * 3;
            __m256i a = loadHalves(sp, sp + 48), b = loadHalves(sp + 16, sp + 64), e = loadHalves(sp + 32, sp + 80);
            __m256i z0 = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(a, toLanes), zero);
            __m256i z1 = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(_mm256_alignr_epi8(b, a, 12), toLanes), zero);
            __m256i z2 = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(_mm256_alignr_epi8(e, b, 8), toLanes), zero);
            __m256i z3 = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(_mm256_srli_si256(e, 4), toLanes), zero);
            __m256i black = _mm256_packs_epi16(_mm256_packs_epi32(z0, z1), _mm256_packs_epi32(z2, z3));
            __m256i k0 = _mm256_shuffle_epi8(black, spread0);
            __m256i k1 = _mm256_shuffle_epi8(black, spread1);
            __m256i k2 = _mm256_shuffle_epi8(black, spread2);
            storeHalves(dp, dp + 48, _mm256_or_si256(a, _mm256_and_si256(k0, loadHalves(dp, dp + 48))));
            storeHalves(dp + 16, dp + 64, _mm256_or_si256(b, _mm256_and_si256(k1, loadHalves(dp + 16, dp + 64))));
            storeHalves(dp + 32, dp + 80, _mm256_or_si256(e, _mm256_and_si256(k2, loadHalves(dp + 32, dp + 80))));
        }
    }
    return done;
}

int64_t keyedRows24(Rows const& rows)
{
    if (widestVectors(false))
        return keyedRows512(rows);
    return wideVectors() ? keyedRows256(rows) : 0;
}
#else
int64_t keyedRows24(Rows const&)
{
    return 0;
}
#endif

#if QRV_COPY_X86
// Palette to full colour with AVX-512 byte permutes, 64 pixels at a time:
// each channel is looked up in its 256-byte table as two 128-byte halves
// (the index's top bit picks the half), then the three channel vectors are
// interleaved into 192 bytes of blue, green, red.
struct Interleave {
    uint8_t blueGreen[3][64]; // per output vector: pixel, +64 for green
    uint8_t red[3][64];
    uint64_t redBytes[3];
    Interleave()
    {
        for (int q = 0; q < 3; ++q) {
            redBytes[q] = 0;
            for (int j = 0; j < 64; ++j) {
                int k = 64 * q + j, pixel = k / 3, channel = k % 3;
                blueGreen[q][j] = uint8_t(pixel | (channel == 1 ? 64 : 0));
                red[q][j] = uint8_t(pixel);
                if (channel == 2)
                    redBytes[q] |= uint64_t(1) << j;
            }
        }
    }
};
Interleave const g_interleave;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t expandRows512(
    Rows const& rows, uint8_t const (&channels)[3][256])
{
    Interleave const& order = g_interleave;
    __m512i table[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            table[c][k] = _mm512_loadu_si512(channels[c] + 64 * k);
    __m512i blueGreen[3], red[3];
    for (int q = 0; q < 3; ++q) {
        blueGreen[q] = _mm512_loadu_si512(order.blueGreen[q]);
        red[q] = _mm512_loadu_si512(order.red[q]);
    }
    int64_t const done = rows.n & ~int64_t(63);
    for (int64_t r = 0; r < rows.count; ++r) {
        uint8_t* d = rows.d + r * rows.dStep;
        uint8_t const* s = rows.s + r * rows.sStep;
        for (int64_t c = 0; c < done; c += 64) {
            __m512i index = _mm512_loadu_si512(s + c);
            __mmask64 high = _mm512_movepi8_mask(index);
            __m512i v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[k][0], index, table[k][1]),
                    _mm512_permutex2var_epi8(table[k][2], index, table[k][3]));
            for (int q = 0; q < 3; ++q) {
                __m512i bg = _mm512_permutex2var_epi8(v[0], blueGreen[q], v[1]);
                _mm512_storeu_si512(
                    d + c * 3 + 64 * q, _mm512_mask_permutexvar_epi8(bg, order.redBytes[q], red[q], v[2]));
            }
        }
    }
    return done;
}
#endif

// Palette to full colour: 64 pixels at a time where AVX-512 is there (all
// rows in one call, expandRows512), the rest of a row here: each pixel stores four bytes from a table of the colours,
// the fourth overwritten by the next pixel; the last one stores three (left to the simple form), so nothing past the
// row's pixels changes.
struct PaletteColours {
    uint32_t words[256]; // blue | green << 8 | red << 16
    uint8_t channels[3][256]; // blue, green, red
    explicit PaletteColours(ScreenRecord const* r)
    {
        for (int i = 0; i < 256; ++i) {
            uint8_t const* q = r->colorTable + i * 4;
            words[i] = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
            for (int c = 0; c < 3; ++c)
                channels[c][i] = q[c];
        }
    }
};

int64_t expandRow(uint8_t* d, uint8_t const* s, int64_t n, PaletteColours const& colours)
{
    int64_t c = 0;
    for (; c + 1 < n; ++c)
        std::memcpy(d + c * 3, &colours.words[s[c]], 4);
    return c;
}

// Full colour to palette: the nearest entries from the kept answers, each
// pixel read as one four-byte word; the last one is left to the simple form
// (its fourth byte may lie past the buffer). A run of one colour, common in
// pictures and sprites, asks once. Kept out of line: inlined into the copy,
// the loop ran short of registers and reloaded the memo's address per pixel.
[[gnu::noinline]] int64_t reduceRow(uint8_t* d, uint8_t const* s, int64_t n, NearestColours& nearest)
{
    int64_t c = 0;
    uint32_t last = 0xFFFFFFFF; // no pixel has its top byte set once masked
    uint8_t lastIndex = 0;
    for (; c + 1 < n; ++c, s += 3) {
        uint32_t bgr;
        std::memcpy(&bgr, s, 4);
        bgr &= 0xFFFFFF;
        if (bgr != last) {
            last = bgr;
            lastIndex = nearest.findBgr(bgr);
        }
        d[c] = lastIndex;
    }
    return c;
}

// Stretch with equal pixels: one source row gathered through a table of
// byte offsets (every column inside the source), from destination pixel
// `from` on. Full-colour pixels move as four-byte words like expandRow, when
// the source row has a byte after its last pixel.
void gatherRow(
    uint8_t* d, uint8_t const* row, std::vector<int64_t> const& offsets, int bytes, bool wordsFit, int64_t from)
{
    int64_t n = int64_t(offsets.size()), i = from;
    if (bytes == 1) {
        for (; i < n; ++i)
            d[i] = row[offsets[size_t(i)]];
        return;
    }
    if (wordsFit) {
        for (; i + 1 < n; ++i)
            std::memcpy(d + i * 3, row + offsets[size_t(i)], 4);
    }
    for (; i < n; ++i)
        std::memcpy(d + i * 3, row + offsets[size_t(i)], 3);
}

// Stretch with equal pixels, wider than or as wide as the source: a
// destination row is cut into pieces of sixteen bytes (palette) or five
// pixels (full colour: fifteen bytes, stored as sixteen whose last the next
// piece overwrites). The bytes of one piece come from one sixteen-byte
// window of the source row, so a piece is one load, one byte shuffle and one
// store. The pieces end before the row does; gatherRow does the rest.
struct StretchPieces {
    std::vector<int64_t> window; // start of each piece's window in the source row
    std::vector<uint8_t> order; // sixteen shuffle bytes per piece
    int64_t step = 16; // destination bytes per piece
    int64_t done = 0; // destination pixels the pieces cover

    StretchPieces(std::vector<int64_t> const& offsets, int bytes, int64_t rowBytes)
    {
        int64_t n = int64_t(offsets.size());
        step = bytes == 1 ? 16 : 15;
        if (!QRV_COPY_X86 || rowBytes < 16)
            return;
        auto source = [&](int64_t j) { return offsets[size_t(j / bytes)] + j % bytes; };
        for (int64_t at = 0; at + 16 <= n * bytes; at += step) {
            int64_t first = source(at), last = first;
            for (int64_t j = at; j < at + 16; ++j) {
                first = std::min(first, source(j));
                last = std::max(last, source(j));
            }
            if (last - first >= 16)
                break; // narrower than the source here: columns are dropped
            int64_t start = std::min(first, rowBytes - 16);
            window.push_back(start);
            for (int64_t j = at; j < at + 16; ++j)
                order.push_back(uint8_t(source(j) - start));
            done = (at + step) / bytes;
        }
    }
};

#if QRV_COPY_X86
QRV_WIDE int64_t stretchPieces256(uint8_t* d, uint8_t const* row, StretchPieces const& pieces)
{
    // Locals, so the stores (bytes, which may alias anything) do not make
    // the compiler reload the tables.
    int64_t const* window = pieces.window.data();
    auto const* order = reinterpret_cast<__m128i const*>(pieces.order.data());
    size_t const count = pieces.window.size();
    int64_t const step = pieces.step;
    for (size_t p = 0; p < count; ++p, d += step) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + window[p]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(w, _mm_loadu_si128(order + p)));
    }
    return pieces.done;
}
#endif

int64_t stretchPieces(uint8_t* d, uint8_t const* row, StretchPieces const& pieces)
{
#if QRV_COPY_X86
    if (wideVectors())
        return stretchPieces256(d, row, pieces);
#endif
    (void)d, (void)row, (void)pieces;
    return 0;
}

void byteCopyOn(Path path, ScreenRecord* dst, ScreenRecord const* src, int32_t dx32, int32_t dy32, int32_t sx32,
    int32_t sy32, int32_t w32, int32_t h32, int32_t mode)
{
    if (!bufferIntact(dst) || !bufferIntact(src))
        return;
    int64_t dx = dx32, dy = dy32, sx = sx32, sy = sy32, w = w32, h = h32;
    // Clip against the destination.
    if (dx < 0) {
        w += dx;
        if (w <= 0)
            return;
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
    if (w <= 0 || h <= 0)
        return;
    // Source pixels outside the source buffer are skipped: only columns
    // c0..c1-1 and rows r0..r1-1 have a source.
    int64_t c0 = std::max<int64_t>(0, -sx), c1 = std::min<int64_t>(w, src->width - sx);
    int64_t r0 = std::max<int64_t>(0, -sy), r1 = std::min<int64_t>(h, src->height - sy);
    if (c0 >= c1 || r0 >= r1)
        return;

    Converter conv(dst, src, path);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    bool dstPalette = dst->paletteMode != 0;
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
    // The fast paths read ahead of what they write, so a copy within one
    // buffer, which reads what it has already written, keeps the simple form.
    bool fast = path == Path::Fast && !sameBuffer && sameFormat && (!dstPalette || mode == 2);
    int64_t done = 0; // leading pixels of each row the fast path wrote
    if (fast) {
        uint8_t* d = pixelAt(dst, dx + c0, dy + r0, db);
        uint8_t const* s = pixelAt(src, sx + c0, sy + r0, sb);
        Rows rows { d, s, -ptrdiff_t(screenStride(dst)), -ptrdiff_t(screenStride(src)), c1 - c0, r1 - r0 };
        done = dstPalette ? keyedRows8(rows, TransparentSet(transparentIndex)) : keyedRows24(rows);
        if (done == c1 - c0)
            return;
    }
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* d = pixelAt(dst, dx + c0 + done, dy + r, db);
        uint8_t const* s = pixelAt(src, sx + c0 + done, sy + r, sb);
        int64_t n = c1 - c0 - done;
        if (dstPalette && sameFormat) {
            if (mode == 2) {
                for (int64_t c = 0; c < n; ++c) {
                    if (!transparentIndex[s[c]])
                        d[c] = s[c];
                }
            } else if (sameBuffer) {
                // Left to right, one pixel at a time, as the copy is defined.
                for (int64_t c = 0; c < n; ++c)
                    d[c] = s[c];
            } else {
                std::memcpy(d, s, size_t(n));
            }
        } else if (!dstPalette && sameFormat) {
            for (int64_t c = 0; c < n; ++c, d += 3, s += 3) {
                if (s[0] | s[1] | s[2]) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        } else {
            for (int64_t c = 0; c < n; ++c, d += db, s += sb) {
                uint8_t v[3] = { 0, 0, 0 };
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

void blitCopyOn(Path path, ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
    int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || !bufferIntact(dst) || !bufferIntact(src))
        return;
    // Destination columns/rows whose pixel and source pixel both exist.
    int64_t c0 = std::max<int64_t>({ 0, -int64_t(dx), -int64_t(sx) });
    int64_t c1 = std::min<int64_t>({ int64_t(w), int64_t(dst->width) - dx, int64_t(src->width) - sx });
    int64_t r0 = std::max<int64_t>({ 0, -int64_t(dy), -int64_t(sy) });
    int64_t r1 = std::min<int64_t>({ int64_t(h), int64_t(dst->height) - dy, int64_t(src->height) - sy });
    if (c0 >= c1 || r0 >= r1)
        return;
    Converter conv(dst, src, path);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    Snapshot snap;
    bool sameBuffer = dst->pixels == src->pixels;
    if (sameBuffer)
        snap = takeSnapshot(src, sx + c0, sy + r0, sx + c1, sy + r1);
    // Palette to full colour goes through a table of the source's colours,
    // full colour to palette through the kept nearest-colour answers.
    bool expand = path == Path::Fast && src->paletteMode && !dst->paletteMode;
    NearestColours* reduce
        = path == Path::Fast && !src->paletteMode && dst->paletteMode ? &nearestColoursFor(dst->colorTable) : nullptr;
    std::unique_ptr<PaletteColours> colours;
    int64_t wide = 0; // leading pixels of every row written by expandRows512
    if (expand) {
        colours = std::make_unique<PaletteColours>(src);
#if QRV_COPY_X86
        Rows rows { pixelAt(dst, dx + c0, dy + r0, db), pixelAt(src, sx + c0, sy + r0, sb),
            -ptrdiff_t(screenStride(dst)), -ptrdiff_t(screenStride(src)), c1 - c0, r1 - r0 };
        if (widestVectors(true))
            wide = expandRows512(rows, colours->channels);
#endif
    }
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* d = pixelAt(dst, dx + c0, dy + r, db);
        uint8_t const* s = sameBuffer ? snap.at(sx + c0, sy + r) : pixelAt(src, sx + c0, sy + r, sb);
        int64_t n = c1 - c0;
        if (conv.samePixels()) {
            std::memcpy(d, s, size_t(n * db));
            continue;
        }
        if (expand || reduce) {
            int64_t done = expand ? wide + expandRow(d + wide * db, s + wide * sb, n - wide, *colours)
                                  : reduceRow(d, s, n, *reduce);
            d += done * db;
            s += done * sb;
            n -= done;
        }
        for (int64_t c = 0; c < n; ++c, d += db, s += sb)
            conv.convert(s, d);
    }
}

void stretchCopyOn(Path path, ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw,
    int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0 || !bufferIntact(dst) || !bufferIntact(src))
        return;
    // Normalise both rectangles to left/top + positive size, noting mirrors.
    int64_t dl = dw < 0 ? int64_t(dx) + dw : dx, dt = dh < 0 ? int64_t(dy) + dh : dy;
    int64_t sl = sw < 0 ? int64_t(sx) + sw : sx, st = sh < 0 ? int64_t(sy) + sh : sy;
    int64_t adw = dw < 0 ? -int64_t(dw) : dw, adh = dh < 0 ? -int64_t(dh) : dh;
    int64_t asw = sw < 0 ? -int64_t(sw) : sw, ash = sh < 0 ? -int64_t(sh) : sh;
    bool flipX = (dw < 0) != (sw < 0), flipY = (dh < 0) != (sh < 0);

    int64_t i0 = std::max<int64_t>(0, -dl), i1 = std::min<int64_t>(adw, dst->width - dl);
    int64_t j0 = std::max<int64_t>(0, -dt), j1 = std::min<int64_t>(adh, dst->height - dt);
    if (i0 >= i1 || j0 >= j1)
        return;

    // Source column of each destination column: whole columns are repeated
    // or dropped, the first one always kept (k = i x sw / dw).
    std::vector<int64_t> column(size_t(i1 - i0));
    bool columnsInside = true;
    for (int64_t i = i0; i < i1; ++i) {
        int64_t k = (i * asw) / adw;
        int64_t x = sl + (flipX ? asw - 1 - k : k);
        column[size_t(i - i0)] = x;
        columnsInside = columnsInside && x >= 0 && x < src->width;
    }
    Converter conv(dst, src, path);
    int db = conv.dstBytes(), sb = conv.srcBytes();
    Snapshot snap;
    bool sameBuffer = dst->pixels == src->pixels;
    if (sameBuffer) {
        int64_t x1 = std::max<int64_t>(sl, 0), x2 = std::min<int64_t>(sl + asw, src->width);
        int64_t y1 = std::max<int64_t>(st, 0), y2 = std::min<int64_t>(st + ash, src->height);
        if (x1 >= x2 || y1 >= y2)
            return;
        snap = takeSnapshot(src, x1, y1, x2, y2);
    }
    // Equal pixels from another buffer, every column inside the source: rows
    // are gathered through byte offsets, and a row whose source row is the
    // one just drawn is a copy of the destination row above it.
    bool gather = path == Path::Fast && conv.samePixels() && !sameBuffer && columnsInside;
    if (gather) {
        for (auto& x : column)
            x *= sb;
    }
    StretchPieces pieces(gather ? column : std::vector<int64_t>(), sb, int64_t(src->width) * sb);
    int64_t lastY = -1;
    for (int64_t j = j0; j < j1; ++j) {
        int64_t k = (j * ash) / adh;
        int64_t y = st + (flipY ? ash - 1 - k : k);
        if (y < 0 || y >= src->height)
            continue;
        uint8_t* d = pixelAt(dst, dl + i0, dt + j, db);
        if (gather) {
            if (y == lastY)
                std::memcpy(d, pixelAt(dst, dl + i0, dt + j - 1, db), column.size() * size_t(db));
            else {
                uint8_t const* row = screenRow(src, int32_t(y));
                gatherRow(
                    d, row, column, db, y > 0 || screenStride(src) > src->width * 3, stretchPieces(d, row, pieces));
            }
            lastY = y;
            continue;
        }
        if (conv.samePixels() && !sameBuffer) {
            // Same pixel format and colours: copy the bytes of each column.
            uint8_t const* row = screenRow(src, int32_t(y));
            for (int64_t i = i0; i < i1; ++i, d += db) {
                int64_t x = column[size_t(i - i0)];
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
            uint8_t const* s = sameBuffer ? snap.at(x, y) : pixelAt(src, x, y, sb);
            conv.convert(s, d);
        }
    }
}

} // namespace

void byteCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
    int32_t h, int32_t mode)
{
    byteCopyOn(Path::Fast, dst, src, dx, dy, sx, sy, w, h, mode);
}

void blitCopy(
    ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h)
{
    blitCopyOn(Path::Fast, dst, src, dx, dy, sx, sy, w, h);
}

void stretchCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh)
{
    stretchCopyOn(Path::Fast, dst, src, dx, dy, dw, dh, sx, sy, sw, sh);
}

void limitCopyVectors(int bits)
{
    g_vectorLimit = bits;
}

namespace reference {

void byteCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
    int32_t h, int32_t mode)
{
    byteCopyOn(Path::Simple, dst, src, dx, dy, sx, sy, w, h, mode);
}

void blitCopy(
    ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h)
{
    blitCopyOn(Path::Simple, dst, src, dx, dy, sx, sy, w, h);
}

void stretchCopy(ScreenRecord* dst, ScreenRecord const* src, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
    int32_t sy, int32_t sw, int32_t sh)
{
    stretchCopyOn(Path::Simple, dst, src, dx, dy, dw, dh, sx, sy, sw, sh);
}

} // namespace reference

} // namespace qrv
