// Speed of showing frames on the desktop backend (needs a display; run
// under xvfb-run): present of a full 640 x 480 screen, 8-bit through the
// colour table and 24-bit, alone and followed by a turn of the event loop
// that lets the toolkit paint what is due.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace {

using namespace qrv;

constexpr int32_t W = 640, H = 480;

struct Desktop {
    std::unique_ptr<platform::Backend> backend;
    platform::WindowId window = 0;
    Desktop()
    {
        backend = platform::createBackend("gtk");
        if (!backend)
            return;
        platform::WindowDesc desc;
        desc.viewWidth = W;
        desc.viewHeight = H;
        desc.title = "present bench";
        window = backend->windows->createWindow(desc);
    }
    ~Desktop()
    {
        if (window)
            backend->windows->destroyWindow(window);
    }
    void drain()
    {
        platform::Event e;
        while (backend->events->nextEvent(e, platform::WaitMode::Poll, 0)) { }
    }
};

Desktop& desktop()
{
    static Desktop d;
    return d;
}

// A picture that changes every frame, so no frame repeats the last one.
struct Frame {
    int32_t bits;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colors = std::vector<uint8_t>(256 * 4);
    explicit Frame(int32_t bitsPerPixel)
        : bits(bitsPerPixel)
    {
        int32_t stride = (W * bits / 8 + 3) & ~3;
        pixels.resize(size_t(stride) * H);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7);
        for (int i = 0; i < 256; ++i) {
            colors[size_t(i) * 4] = uint8_t(i);
            colors[size_t(i) * 4 + 1] = uint8_t(255 - i);
            colors[size_t(i) * 4 + 2] = uint8_t(i * 3);
        }
    }
    platform::Picture picture() const
    {
        platform::Picture p;
        p.width = W;
        p.height = H;
        p.bitsPerPixel = bits;
        p.stride = (W * bits / 8 + 3) & ~3;
        p.pixels = pixels.data();
        p.colorTable = bits == 8 ? colors.data() : nullptr;
        return p;
    }
};

void run(benchmark::State& state, bool paint)
{
    Desktop& d = desktop();
    if (!d.window) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    Frame frame(int32_t(state.range(0)));
    platform::Picture p = frame.picture();
    d.drain();
    for (auto _ : state) {
        frame.pixels[0]++;
        d.backend->windows->present(d.window, p, 0, 0, W, H);
        if (paint)
            d.drain();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PresentFullFrame(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_PresentFullFrame)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_PresentAndPaint(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_PresentAndPaint)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
