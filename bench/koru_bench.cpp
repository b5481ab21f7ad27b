// Speed of the koru library's inner loops, as ns per pixel beside memset of
// the same bytes. The library is loaded from the benchmark's own directory
// (build the koru target first), as the runtime loads it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/qrvplugin.h"
#include "platform/fs.h"
#include "platform/platform.h"

namespace {

// Loads the library once and hands out its functions by name. Both failures, a missing file and a
// missing symbol, end the process with exit code 1, so the benchmarks call the returned pointers
// without a null check.
struct Koru {
    std::unique_ptr<qrv::platform::ModuleService> modules = qrv::platform::createOsModuleService();
    void* module = nullptr;

    Koru()
    {
        std::string exe = qrv::fs::executablePath();
        std::string dir = exe.substr(0, exe.find_last_of(qrv::fs::SEPARATOR));
        std::string path = dir + qrv::fs::SEPARATOR + QRV_PLUGIN_FILE;
        // The loader takes script names; a native POSIX path is one too.
        module = modules->loadModule(path.c_str());
        if (!module) {
            std::fprintf(stderr, "koru_bench: %s not found (build the koru target)\n", path.c_str());
            std::exit(1);
        }
    }
    QrvPluginFunc operator[](char const* name) const
    {
        // Exports carry the Win32 stdcall decoration: an underscore, the name, then @ and the
        // bytes of arguments. 16 bytes are four 32-bit arguments, so "k_boxf" is looked up as
        // "_k_boxf@16", and every call below passes four values.
        std::string decorated = std::string("_") + name + "@16";
        auto f = reinterpret_cast<QrvPluginFunc>(modules->findSymbol(module, decorated.c_str()));
        if (!f) {
            std::fprintf(stderr, "koru_bench: %s missing\n", decorated.c_str());
            std::exit(1);
        }
        return f;
    }
};

Koru& koru()
{
    // Loaded on first use and then shared by the whole process. The memset benchmarks never come
    // here, so a filter that selects only them runs without the library.
    static Koru k;
    return k;
}

// A 640 x 480 palette screen with a patterned picture.
struct Screen {
    // rec points into pixels and info, so a Screen must outlive the calls that use its record, and
    // a copy would still point at the source's buffers.
    ScreenRecord rec {};
    std::vector<uint8_t> pixels;
    // 40 bytes of bitmap header followed by 256 colour entries of 4 bytes: 40 + 1024 = 1064. The
    // table therefore starts at offset 40.
    std::vector<uint8_t> info = std::vector<uint8_t>(1064);

    explicit Screen(int w = 640, int h = 480)
    {
        // Rows are padded to a multiple of 4 bytes: 640 stays 640, 641 would become 644.
        uint32_t stride = (uint32_t(w) + 3) & ~3u;
        pixels.resize(size_t(stride) * h);
        // Values run from 1 to 251, so no pixel starts as 0. The i / stride term shifts the
        // pattern by one from row to row.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 7 + i / stride) % 251 + 1);
        rec.inUse = 1;
        rec.width = w;
        rec.height = h;
        rec.paletteMode = 1;
        rec.pixels = pixels.data();
        rec.bitmapInfo = info.data();
        rec.colorTable = info.data() + 40;
        rec.imageSize = w * h;
        rec.copyWidth = 32;
        rec.copyHeight = 32;
    }
    QrvArg arg() { return reinterpret_cast<QrvArg>(&rec); }
};

// Call it after the timing loop, when iterations() holds the final count. The rate is pixels per
// second and kInvert turns it into seconds per pixel: 1000 passes over 307200 pixels in 0.03072 s
// give 1e-10 s, or 0.1 ns.
void perPixel(benchmark::State& state, int64_t pixels)
{
    state.counters["time_per_pixel"] = benchmark::Counter(
        double(state.iterations()) * double(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_KrRotate256Zoomed(benchmark::State& state)
{
    Screen src, dst;
    auto set = koru()["kr_set"], zoom = koru()["kr_zoom"], rotate = koru()["kr_rotate"], mode = koru()["kr_mode"];
    set(src.arg(), -1, 0, 0);
    zoom(384, 384, 0, 0);
    mode(2, 0, 0, 0);
    // Replaces the 32 x 32 default of Screen; the 256 * 256 given to perPixel must match this
    // size.
    dst.rec.copyWidth = 256;
    dst.rec.copyHeight = 256;
    dst.rec.posX = 320;
    dst.rec.posY = 240;
    int angle = 0;
    for (auto _ : state) {
        // The angle grows with each pass, so the result averages many angles instead of timing
        // one.
        rotate(dst.arg(), angle++, 320, 240);
        benchmark::ClobberMemory();
    }
    // Zoom and mode are set by calls of their own, apart from the rotation, and koru() gives later
    // benchmarks the same loaded library, so both are put back here.
    zoom(256, 256, 0, 0);
    mode(0, 0, 0, 0);
    perPixel(state, 256 * 256);
}
BENCHMARK(BM_KrRotate256Zoomed);

void BM_KPaint640x480(benchmark::State& state)
{
    Screen s;
    // The pattern would break the screen into small areas. One uniform colour lets the fill from
    // the centre reach all 640 x 480 pixels that perPixel counts.
    std::memset(s.pixels.data(), 0, s.pixels.size());
    auto paint = koru()["k_paint"];
    // Must differ from the 0 the screen was just cleared to; the XOR below then alternates 1, 0,
    // 1.
    int color = 1;
    for (auto _ : state) {
        // Each pass repaints the whole region with the other colour.
        paint(s.arg(), 320, 240, color);
        color ^= 1;
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
}
BENCHMARK(BM_KPaint640x480);

void BM_KBoxfFullScreen(benchmark::State& state)
{
    Screen s;
    auto boxf = koru()["k_boxf"];
    for (auto _ : state) {
        // The position is one corner of the box and is set again in each pass, so every pass fills
        // the same area whatever the last call left in the record.
        s.rec.posX = 0;
        s.rec.posY = 0;
        boxf(s.arg(), 639, 479, 0x55);
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
}
BENCHMARK(BM_KBoxfFullScreen);

void BM_KBoxfXorFullScreen(benchmark::State& state)
{
    Screen s;
    auto boxf = koru()["k_boxf"];
    for (auto _ : state) {
        s.rec.posX = 0;
        s.rec.posY = 0;
        // Only this last argument differs from BM_KBoxfFullScreen, so the two results can be
        // compared directly.
        boxf(s.arg(), 639, 479, -1);
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
}
BENCHMARK(BM_KBoxfXorFullScreen);

// The yardstick: memset of the bytes the fills touch.
void BM_MemsetFullScreen(benchmark::State& state)
{
    Screen s;
    for (auto _ : state) {
        // 640 is already a multiple of 4, so rows have no padding and this length covers the
        // buffer exactly.
        std::memset(s.pixels.data(), 0x55, 640 * 480);
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
}
BENCHMARK(BM_MemsetFullScreen);

void BM_Memset256x256(benchmark::State& state)
{
    Screen s;
    for (auto _ : state) {
        // Row by row, as a 256-pixel-wide block inside a 640-byte stride has to be written. It
        // touches as many pixels as BM_KrRotate256Zoomed counts.
        for (int y = 0; y < 256; ++y)
            std::memset(s.pixels.data() + size_t(y) * 640, 0x55, 256);
        benchmark::ClobberMemory();
    }
    perPixel(state, 256 * 256);
}
BENCHMARK(BM_Memset256x256);

} // namespace

BENCHMARK_MAIN();
