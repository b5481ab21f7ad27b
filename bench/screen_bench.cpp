// Speed of the raster and the image copies, reported as ns per pixel.
#include <benchmark/benchmark.h>

#include "screen/copy.h"
#include "screen/raster.h"
#include "screen/screen.h"

namespace {

using namespace qrv;

ScreenRecord* screen(int id, int w, int h, int palette)
{
    createScreen(id, SCREEN_BUFFER, -1, -1, w, h, w, h, palette);
    ScreenRecord* r = screenRecord(id);
    // Some black, some colour, so transparent modes take both branches.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            writePixel(r, x, y, pixelFor(r, (x ^ y) & 8 ? 0 : PALETTE_INDEX_FLAG + uint32_t((x + y) % 200 + 20)));
    return r;
}

void perPixel(benchmark::State& state, int64_t pixels)
{
    state.counters["time_per_pixel"] = benchmark::Counter(
        double(state.iterations()) * double(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BoxfFullScreen(benchmark::State& state)
{
    ScreenRecord* r = screen(1, 640, 480, int(state.range(0)));
    PixelValue v = pixelFor(r, 0x336699);
    for (auto _ : state) {
        fillRect(r, 0, 0, 641, 481, v);
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
    destroyAllScreens();
}
BENCHMARK(BM_BoxfFullScreen)->Arg(1)->Arg(0);

// Arguments: copy mode, destination palette flag, source palette flag.
void BM_Gcopy256(benchmark::State& state)
{
    int mode = int(state.range(0));
    ScreenRecord* d = screen(1, 640, 480, int(state.range(1)));
    ScreenRecord* s = screen(2, 256, 256, int(state.range(2)));
    for (auto _ : state) {
        if (mode == 0)
            blitCopy(d, s, 10, 10, 0, 0, 256, 256);
        else
            byteCopy(d, s, 10, 10, 0, 0, 256, 256, mode);
        benchmark::ClobberMemory();
    }
    perPixel(state, 256 * 256);
    destroyAllScreens();
}
BENCHMARK(BM_Gcopy256)
    ->Args({ 0, 1, 1 })
    ->Args({ 1, 1, 1 })
    ->Args({ 2, 1, 1 })
    ->Args({ 0, 0, 0 })
    ->Args({ 1, 0, 0 })
    ->Args({ 2, 0, 0 })
    ->Args({ 0, 0, 1 })
    ->Args({ 0, 1, 0 });

void BM_Gstretch(benchmark::State& state)
{
    ScreenRecord* d = screen(1, 640, 480, int(state.range(0)));
    ScreenRecord* s = screen(2, 256, 256, int(state.range(0)));
    for (auto _ : state) {
        stretchCopy(d, s, 0, 0, 640, 480, 0, 0, 256, 256);
        benchmark::ClobberMemory();
    }
    perPixel(state, 640 * 480);
    destroyAllScreens();
}
BENCHMARK(BM_Gstretch)->Arg(1)->Arg(0);

} // namespace
BENCHMARK_MAIN();
