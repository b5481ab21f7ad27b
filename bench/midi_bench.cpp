// The MIDI synthesizer of the web page: reading the General MIDI font the
// page fetches (TimGM6mb, Debian's timgm6mb-soundfont) and rendering a busy
// song with it; counter realtime_x: seconds of sound made a second.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>

#include "services/media/midi/smf.h"
#include "services/media/midi/soundfont.h"
#include "services/media/midi/synth.h"

namespace {

using namespace qrv::midi;

constexpr char FONT[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::vector<uint8_t> fontBytes()
{
    std::ifstream in(FONT, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// 20 seconds at 1 ms a tick: four instruments striking a note every 250 ms
// (each held 240 ms) over a bass drum and a hi-hat on channel 10.
Sequence song()
{
    Sequence s;
    uint8_t const programs[] = { 0, 24, 33, 48 };
    for (uint8_t c = 0; c < 4; ++c)
        s.events.push_back({ 0, uint8_t(0xC0 | c), programs[c], 0 });
    uint32_t seed = 1;
    for (int64_t ms = 0; ms < 20000; ms += 250) {
        for (uint8_t c = 0; c < 4; ++c) {
            seed = seed * 1103515245 + 12345;
            auto const key = uint8_t(48 + (seed >> 16) % 24);
            s.events.push_back({ ms * 1000, uint8_t(0x90 | c), key, 90 });
            s.events.push_back({ (ms + 240) * 1000, uint8_t(0x80 | c), key, 0 });
        }
        for (uint8_t key : { 36, 42 }) {
            s.events.push_back({ ms * 1000, 0x99, key, 100 });
            s.events.push_back({ (ms + 100) * 1000, 0x89, key, 0 });
        }
    }
    std::stable_sort(s.events.begin(), s.events.end(), [](Event const& a, Event const& b) { return a.us < b.us; });
    s.lengthUs = s.events.back().us;
    return s;
}

void BM_SoundFontRead(benchmark::State& state)
{
    std::vector<uint8_t> const bytes = fontBytes();
    if (bytes.empty()) {
        state.SkipWithError("no TimGM6mb.sf2 (timgm6mb-soundfont)");
        return;
    }
    for (auto _ : state) {
        SoundFont font;
        std::string error;
        if (!readSoundFont(bytes, font, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(font.presets.data());
    }
}
BENCHMARK(BM_SoundFontRead)->Unit(benchmark::kMillisecond);

void BM_MidiRender(benchmark::State& state)
{
    SoundFont font;
    std::string error;
    if (!readSoundFont(fontBytes(), font, error)) {
        state.SkipWithError("no TimGM6mb.sf2 (timgm6mb-soundfont)");
        return;
    }
    Sequence const s = song();
    double seconds = 0;
    for (auto _ : state) {
        std::vector<uint8_t> const wave = renderWave(s, font);
        seconds += double(wave.size() - 44) / 4 / SAMPLE_RATE;
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiRender)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
