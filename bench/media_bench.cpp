// GStreamer media: the time from playing a wave sound to its first samples
// at the audio sink, and the CPU a MIDI file costs while it plays. The sink
// is QRV_AUDIO_SINK (fakesink when unset, keeping real time).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>

#include "backends/gstreamer/gst_media.h"
#include "tests/support/media_data.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<qrv::platform::MediaService> service()
{
    setenv("QRV_AUDIO_SINK", "fakesink", 0);
    return qrv::platform::createGstMediaService();
}

// Manual time: from playSound to the first buffer at the sink's pad.
void BM_WavePlayToFirstSample(benchmark::State& state)
{
    auto media = service();
    if (!media) {
        state.SkipWithError("GStreamer cannot be set up");
        return;
    }
    std::string const wave = qrv::test::waveOf(200);
    auto const* data = reinterpret_cast<uint8_t const*>(wave.data());
    uint32_t const flags = qrv::platform::SND_ASYNC_ | qrv::platform::SND_NODEFAULT_ | qrv::platform::SND_MEMORY_;
    for (auto _ : state) {
        media->playSound(data, wave.size(), flags);
        int64_t us = -1;
        for (int i = 0; i < 2000 && (us = qrv::platform::gstLastSoundLatencyUs()) < 0; ++i)
            std::this_thread::sleep_for(1ms);
        if (us < 0) {
            state.SkipWithError("no samples reached the sink");
            break;
        }
        state.SetIterationTime(double(us) / 1e6);
    }
    media->shutdown();
}
BENCHMARK(BM_WavePlayToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A 3-second MIDI note played with " wait"; counter cpu_percent: the
// process's CPU time over the real time, in percent of one core.
void BM_MidiPlaybackCpu(benchmark::State& state)
{
    auto media = service();
    if (!media) {
        state.SkipWithError("GStreamer cannot be set up");
        return;
    }
    std::filesystem::path const file = std::filesystem::temp_directory_path() / "qrv_media_bench.mid";
    std::ofstream(file, std::ios::binary) << qrv::test::midiOf(3000);
    char reply[32];
    std::string const open = "open " + file.string() + " alias m";
    if (media->sendCommand(open.c_str(), reply, sizeof reply, 0) != 0) {
        state.SkipWithError("the MIDI file does not open (fluidsynth plug-in, sound font)");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double const c0 = cpuSeconds();
        auto const t0 = std::chrono::steady_clock::now();
        media->sendCommand("play m from 0 wait", reply, sizeof reply, 0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
    }
    state.counters["cpu_percent"] = wall > 0 ? 100 * cpu / wall : 0;
    media->shutdown();
    std::filesystem::remove(file);
}
BENCHMARK(BM_MidiPlaybackCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
