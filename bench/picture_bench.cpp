// Decoding speed of the picture readers on 640 x 480 pictures made in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "services/picture/bmp.h"
#include "services/picture/draw.h"
#include "services/picture/jpeg.h"
#include "services/picture/mag.h"
#include "tests/support/picture_test_util.h"

using namespace qrv::picture;

namespace {

// Keep W a multiple of 8: makeMag packs 4 pixels into a unit and two unit flags into a byte, and
// the palette screen below is allocated without row padding.
constexpr int W = 640;
constexpr int H = 480;

// A photo-like test pattern: smooth gradients with some texture.
uint8_t sample(int x, int y, int c)
{
    // The horizontal slope grows with channel c, the last term adds a texture of 0 to 8, and the
    // sum wraps at 256. For x = 300, y = 90, c = 2: 300 + 45 + 7 = 352, which becomes 96.
    return uint8_t((x * (c + 1) / 3 + y / 2 + ((x * y) >> 6) % 9) & 255);
}

// Writes the low 16 bits, low byte first, whatever the byte order of the host; put32 builds on it
// with the low half first.
void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::vector<uint8_t> makeBmp(int bpp)
{
    uint32_t table = bpp == 8 ? 1024 : 0;
    uint32_t stride = (uint32_t(W) * (bpp / 8) + 3) & ~3u;
    std::vector<uint8_t> b = { 'B', 'M' };
    // 54 is the 14-byte file header plus the 40-byte info header. Pixels start at 54 for 24 bits
    // and at 54 + 1024 = 1078 for 8 bits.
    put32(b, 54 + table + stride * H);
    put32(b, 0);
    put32(b, 54 + table);
    put32(b, 40);
    put32(b, W);
    put32(b, H);
    put16(b, 1);
    put16(b, uint32_t(bpp));
    // Compression, image size, two resolutions and two colour counts. Zero means uncompressed and,
    // for 8 bits, a full table of 256 colours.
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    // Grey ramp: the multiplication copies i into the three colour bytes and leaves the fourth 0.
    for (uint32_t i = 0; i < table / 4; ++i)
        put32(b, i * 0x010101);
    // A positive height in the header means that the bottom row is stored first.
    for (int y = H - 1; y >= 0; --y) {
        size_t start = b.size();
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < bpp / 8; ++c)
                b.push_back(sample(x, y, c));
        b.resize(start + stride, 0);
    }
    return b;
}

// 16-colour MAG encoded with the first matching copy flag per unit.
std::vector<uint8_t> makeMag()
{
    // Flag f copies the unit DX[f] units to the left and DY[f] rows up; flag 5 is one left, one
    // up. Entry 0 means no copy: the unit is stored in full.
    static constexpr int DX[16] = { 0, 1, 2, 4, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 };
    static constexpr int DY[16] = { 0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 4, 8, 8, 8, 16 };
    int const units = W / 4;
    std::vector<uint16_t> unit(size_t(units) * H);
    for (int y = 0; y < H; ++y)
        for (int u = 0; u < units; ++u) {
            uint16_t v = 0;
            // Keeps the top 4 bits of each sample as the colour index, with the leftmost pixel in
            // the highest nibble.
            for (int k = 0; k < 4; ++k)
                v = uint16_t((v << 4) | (sample(u * 4 + k, y, 0) >> 4));
            unit[size_t(y) * units + u] = v;
        }
    // prev holds the flag bytes of the row above, and zeros before the first row. a collects the
    // change bits, bStream the changed flag bytes, p the units stored in full.
    std::vector<uint8_t> prev(size_t(units / 2), 0), a, bStream, p;
    int bit = 0;
    uint8_t acc = 0;
    for (int y = 0; y < H; ++y) {
        std::vector<uint8_t> flags(size_t(units), 0);
        for (int u = 0; u < units; ++u) {
            for (int f = 1; f < 16; ++f) {
                // The bounds come first, so the lookup never leaves the picture. Each source lies
                // to the left or in a higher row, so a decoder has already produced it.
                if (y >= DY[f] && u >= DX[f]
                    && unit[size_t(y - DY[f]) * units + u - DX[f]] == unit[size_t(y) * units + u]) {
                    flags[size_t(u)] = uint8_t(f);
                    break;
                }
            }
            if (!flags[size_t(u)]) {
                uint16_t v = unit[size_t(y) * units + u];
                p.push_back(uint8_t(v >> 8));
                p.push_back(uint8_t(v));
            }
        }
        for (int i = 0; i < units / 2; ++i) {
            uint8_t fb = uint8_t((flags[size_t(2 * i)] << 4) | flags[size_t(2 * i + 1)]);
            // A flag byte is stored as its XOR with the byte above, and only if that is not 0.
            // After 0x44, another 0x44 gives bit 0 and no byte; 0x14 gives bit 1 and the byte
            // 0x50. prev takes the plain byte, not the difference.
            uint8_t d = fb ^ prev[size_t(i)];
            prev[size_t(i)] = fb;
            // Bits fill each byte from the top and run on across row ends.
            acc = uint8_t(acc | ((d ? 1 : 0) << (7 - bit)));
            if (d)
                bStream.push_back(d);
            if (++bit == 8) {
                a.push_back(acc);
                acc = 0;
                bit = 0;
            }
        }
    }
    // Flushes a partly filled byte. At 640 x 480 there are 80 * 480 = 38400 bits, exactly 4800
    // bytes, so nothing is left over.
    if (bit)
        a.push_back(acc);
    std::vector<uint8_t> m = { 'M', 'A', 'K', 'I', '0', '2', 0x1A, 0, 0, 0, 0 };
    put16(m, 0);
    put16(m, 0);
    put16(m, W - 1);
    put16(m, H - 1);
    // Offsets count from the byte after 0x1A: 32 header bytes, then 16 palette entries of 3 bytes.
    // The three streams must be appended below in the order of these offsets.
    uint32_t aOff = 32 + 48;
    put32(m, aOff);
    put32(m, aOff + uint32_t(a.size()));
    put32(m, uint32_t(bStream.size()));
    put32(m, aOff + uint32_t(a.size() + bStream.size()));
    put32(m, uint32_t(p.size()));
    for (int i = 0; i < 16; ++i)
        m.insert(m.end(), { uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16) });
    m.insert(m.end(), a.begin(), a.end());
    m.insert(m.end(), bStream.begin(), bStream.end());
    m.insert(m.end(), p.begin(), p.end());
    return m;
}

std::vector<uint8_t> makeJpeg()
{
    return testing::compressJpeg(
        W, H, 3, JCS_RGB, [](int x, int y, int k) { return sample(x, y, k); }, 85);
}

void BM_DecodeBmp(benchmark::State& state)
{
    std::vector<uint8_t> file = makeBmp(int(state.range(0)));
    for (auto _ : state) {
        // A new image for each pass, so the time includes allocating its pixels; the file is built
        // once, outside the timing.
        DecodedImage img;
        if (!decodeBmp(file.data(), file.size(), img).ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_DecodeBmp)->Arg(8)->Arg(24);

void BM_DecodeMag(benchmark::State& state)
{
    std::vector<uint8_t> file = makeMag();
    for (auto _ : state) {
        DecodedImage img;
        if (!decodeMag(file.data(), file.size(), img).ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_DecodeMag);

void BM_DecodeJpeg(benchmark::State& state)
{
    std::vector<uint8_t> file = makeJpeg();
    // Argument 0 times full-colour output and 1 palette output, from the same file.
    JpegOutput out = state.range(0) ? JpegOutput::Palette : JpegOutput::FullColour;
    for (auto _ : state) {
        DecodedImage img;
        if (!decodeJpeg(file.data(), file.size(), out, img).ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
BENCHMARK(BM_DecodeJpeg)->Arg(0)->Arg(1);

// A 24-bit picture drawn onto a palette screen: the nearest-colour path.
void BM_DrawFullColourOnPalette(benchmark::State& state)
{
    std::vector<uint8_t> file = makeBmp(24);
    DecodedImage img;
    decodeBmp(file.data(), file.size(), img);
    std::vector<uint8_t> pixels(size_t(W) * H);
    std::vector<uint8_t> table(1024);
    // Spreads the 256 entries over the colour space: 3 bits, 3 bits and 2 bits. Entry 213 gives 5
    // * 36 = 180, 2 * 36 = 72 and 3 * 85 = 255.
    for (int i = 0; i < 256; ++i) {
        table[size_t(i) * 4] = uint8_t((i & 7) * 36);
        table[size_t(i) * 4 + 1] = uint8_t(((i >> 3) & 7) * 36);
        table[size_t(i) * 4 + 2] = uint8_t((i >> 6) * 85);
    }
    ScreenRecord screen;
    // Clears the fields that are not set below. The record only borrows pixels and table, which
    // must live as long as it is drawn to.
    std::memset(&screen, 0, sizeof screen);
    screen.width = W;
    screen.height = H;
    screen.paletteMode = 1;
    screen.pixels = pixels.data();
    screen.colorTable = table.data();
    for (auto _ : state) {
        drawImage(screen, img, 0, 0, IndexRule::Nearest);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DrawFullColourOnPalette);

} // namespace

BENCHMARK_MAIN();
