// Speed of the raster and the image copies, reported as ns per pixel.
#include <benchmark/benchmark.h>
#include <cstring>

#if QRV_BENCH_SDL
#include <SDL.h>
#endif

#include "services/screen/copy.h"
#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace {

using namespace qrv;

// Creates a buffer screen of the given size and fills it with an 8 x 8 checkerboard. Where bit 3
// of x ^ y is set the pixel is black, elsewhere it takes a palette index from 20 to 219. Pixel (8,
// 0) is black, while (3, 2) gets index 5 % 200 + 20 = 25.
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

// The rate flag divides the pixel total by the elapsed time and the invert flag turns that into
// seconds per pixel. 1000 iterations of 640 x 480 in 0.3072 s are 307,200,000 pixels, so 1 ns
// each. Call it after the timing loop, when the iteration count is final.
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
        // The right and bottom edges are one past the screen, the same values cmdBoxf passes when
        // its corners are left out: 640 + 1 and 480 + 1. The count below stays at the 640 x 480
        // pixels that exist.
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
        // The same choice as in cmdGcopy: mode 0 goes to blitCopy, which takes no mode, and the
        // others go to byteCopy.
        if (mode == 0)
            blitCopy(d, s, 10, 10, 0, 0, 256, 256);
        else
            byteCopy(d, s, 10, 10, 0, 0, 256, 256, mode);
        benchmark::ClobberMemory();
    }
    perPixel(state, 256 * 256);
    destroyAllScreens();
}
// The last two sets pair screens of different kinds, an 8-bit source onto a full-colour screen and
// the reverse, and run through blitCopy alone.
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
    // The cost is counted per destination pixel, not per pixel of the 256 x 256 source.
    perPixel(state, 640 * 480);
    destroyAllScreens();
}
BENCHMARK(BM_Gstretch)->Arg(1)->Arg(0);

#if QRV_BENCH_SDL
// SDL's colour-key blit of the same 256 x 256 block onto an equal surface,
// beside BM_Gcopy256 mode 2 (palette) and mode 1 (full colour). Argument:
// palette flag.
SDL_Surface* sdlCopyOf(ScreenRecord const* r)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, r->width, r->height, r->paletteMode ? 8 : 24,
        r->paletteMode ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_BGR24);
    if (r->paletteMode) {
        SDL_Color colours[256];
        // The screen's colour table holds four bytes per entry in the order blue, green, red, so
        // offsets 2, 1 and 0 give SDL its red, green and blue.
        for (int i = 0; i < 256; ++i)
            colours[i] = { r->colorTable[i * 4 + 2], r->colorTable[i * 4 + 1], r->colorTable[i * 4], 255 };
        SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
    }
    // Copied row by row because SDL may pad its rows: the pitch can be larger than the width in
    // bytes.
    for (int y = 0; y < r->height; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, screenRow(r, y),
            size_t(r->width) * (r->paletteMode ? 1 : 3));
    return s;
}

void BM_SdlColorKey256(benchmark::State& state)
{
    int palette = int(state.range(0));
    SDL_Surface* d = sdlCopyOf(screen(1, 640, 480, palette));
    SDL_Surface* s = sdlCopyOf(screen(2, 256, 256, palette));
    // On an 8-bit surface the key is a palette index, so 0 is used as it stands; on a 24-bit one
    // black has to be mapped to the surface's format first.
    SDL_SetColorKey(s, SDL_TRUE, palette ? 0 : SDL_MapRGB(s->format, 0, 0, 0));
    for (auto _ : state) {
        // Set again on each pass because SDL_BlitSurface writes the clipped rectangle back into
        // it.
        SDL_Rect at { 10, 10, 256, 256 };
        SDL_BlitSurface(s, nullptr, d, &at);
        benchmark::ClobberMemory();
    }
    perPixel(state, 256 * 256);
    SDL_FreeSurface(s);
    SDL_FreeSurface(d);
    destroyAllScreens();
}
BENCHMARK(BM_SdlColorKey256)->Arg(1)->Arg(0);
#endif

} // namespace
BENCHMARK_MAIN();
