// Speed of text output: one mes line and one per-character step, with the
// FreeType service and its glyph cache warm.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "services/screen/screen.h"
#include "services/screen/text.h"

namespace {

using namespace qrv;

// CP932: "Quarve " followed by twelve kana and kanji.
std::string const kLine = "Quarve \x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x8A\xBF\x8E\x9A\x82\xA0\x82\xA2\x82\xA4"
                          "\x82\xA6\x82\xA8";

// Holds a text service and screen 1 for the length of one benchmark. The service is installed
// before the screen exists and the font is set last, on the finished record. Teardown runs the
// other way: the screens go first, then the service is uninstalled, and only after that does the
// member free it.
struct TextScreen {
    std::unique_ptr<platform::TextService> service = platform::createOsTextService();
    ScreenRecord* r = nullptr;
    TextScreen(char const* face, int size, int palette)
    {
        useTextService(service.get());
        createScreen(1, SCREEN_BUFFER, -1, -1, 640, 480, 640, 480, palette);
        r = screenRecord(1);
        setScreenFont(r, face, size, 0);
    }
    ~TextScreen()
    {
        destroyAllScreens();
        useTextService(nullptr);
    }
};

void BM_MesLine(benchmark::State& state)
{
    TextScreen s(state.range(0) ? "FixedSys" : "\x82\x6C\x82\x72 \x96\xBE\x92\xA9", 16, 1);
    for (auto _ : state) {
        // Without this reset each pass would print from wherever the last one left the position.
        s.r->posX = 0;
        s.r->posY = 0;
        printLines(s.r, kLine.c_str());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MesLine)->Arg(1)->Arg(0);

void BM_CharacterStep(benchmark::State& state)
{
    TextScreen s("FixedSys", 14, 0);
    setTypeDelay(s.r, 1);
    for (auto _ : state) {
        // Only the steps are timed; moving the position back and starting the print are kept out
        // of the figure.
        state.PauseTiming();
        s.r->posX = s.r->posY = 0;
        startCharPrint(s.r, kLine.c_str());
        state.ResumeTiming();
        while (charPrintStep(s.r) != 0) { }
    }
    // One item is one character: the 7 of "Quarve " and its space, plus 12 double-byte ones, make
    // 19.
    state.SetItemsProcessed(state.iterations() * 19);
}
BENCHMARK(BM_CharacterStep);

} // namespace

BENCHMARK_MAIN();
