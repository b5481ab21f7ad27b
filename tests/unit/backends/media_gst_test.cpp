// The GStreamer media service: the shared command table answered by the
// stand-in and by GStreamer alike, real playback of waves, MIDI and video
// with their notifications, and scripts run headless with QRV_MEDIA=gstreamer.
// The audio goes to a fakesink that keeps real time, so lengths are real.
// MIDI items load a sound font when they open, so only the MIDI cases use
// them; the others play a wave through MCI.
#include <chrono>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "backends/gstreamer/gst_media.h"
#include "backends/headless/headless_actions.h"
#include "platform/platform.h"
#include "services/files/archive_writer.h"
#include "services/media/mci_commands.h"
#include "tests/support/media_data.h"
#include "tests/support/media_video.h"
#include "tests/support/script_runner.h"

// This process plays through GStreamer too: what GLib's constructor
// allocates for the life of the process is no leak.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libglib-2.0\n";
}

namespace qrv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Event;
using platform::EventType;

constexpr int TUNE_MS = 600;
constexpr int WAVE_MS = 300;
constexpr int SONG_MS = 800; // the wave played as an MCI item
constexpr int VIDEO_FRAMES = 10; // half a second
constexpr int BEEP_MS = 80; // an item short enough to loop often

// The resident size of this process now, in KB.
long residentKilobytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident size of this process so far, in MB.
long peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class GstMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QRV_AUDIO_SINK", "fakesink", 1);
        s_dir = freshDir();
        writeFile(s_dir / "tune.mid", midiOf(TUNE_MS));
        writeFile(s_dir / "song.wav", waveOf(SONG_MS));
        writeFile(s_dir / "tone.wav", waveOf(WAVE_MS));
        writeFile(s_dir / "junk.mid", "this is no music");
        writeFile(s_dir / "div0.mid", midiOf(TUNE_MS, 0));
        writeFile(s_dir / "beep.wav", waveOf(BEEP_MS));
        // Its header claims 30000 x 30000 pixels; the file holds 36 KB.
        writeFile(s_dir / "huge.avi", rawAviOf(30000, 30000, 36000));
        writeFile(s_dir / "small.avi", rawAviOf(160, 120, 160 * 120 * 3));
        mkfifo((s_dir / "pipe.mp3").c_str(), 0600);
        fs::create_directory(s_dir / "folder.wav");
        s_videoError = makeGreenVideo(s_dir / "clip.avi", VIDEO_FRAMES);
        s_mp3Error = makeMp3(s_dir / "song.mp3");
    }

    // An MP3 of a second of tone, without a header that states its length.
    static std::string makeMp3(fs::path const& file)
    {
        fs::path const dir = file.parent_path();
        int status = runProgram(
            { "/usr/bin/gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=44", "!", "audio/x-raw,rate=44100", "!",
                "lamemp3enc", "!", "filesink", "location=" + file.string() },
            dir, {}, dir / "mp3.out", dir / "mp3.err");
        return status == 0 && fs::exists(file) ? "" : "gst-launch-1.0 could not make " + file.string();
    }

    void SetUp() override
    {
        platform::setBackend(nullptr);
        m_media = platform::createGstMediaService();
        ASSERT_TRUE(m_media) << "GStreamer cannot be set up";
    }

    void TearDown() override
    {
        if (m_media)
            m_media->shutdown();
        m_media.reset();
        platform::setBackend(nullptr);
    }

    uint32_t send(std::string const& command, std::string* reply = nullptr)
    {
        char text[64] = {};
        uint32_t rc = m_media->sendCommand(command.c_str(), text, sizeof text, 5);
        if (reply)
            *reply = text;
        return rc;
    }

    std::string status(std::string const& alias, std::string const& item)
    {
        std::string reply;
        EXPECT_EQ(send("status " + alias + " " + item, &reply), 0u) << item;
        return reply;
    }

    // The next event within ms milliseconds; false when none came.
    static bool nextEvent(Event& e, uint32_t ms)
    {
        auto& events = platform::events();
        return events.nextEvent(e, platform::WaitMode::Deadline, events.tickCount() + ms);
    }

    static std::string path(char const* name) { return (s_dir / name).string(); }

    static inline fs::path s_dir;
    static inline std::string s_videoError;
    static inline std::string s_mp3Error;
    std::unique_ptr<platform::MediaService> m_media;
};

// The same command texts give the same error numbers from the stand-in and
// from GStreamer: one table answers for both.
TEST_F(GstMedia, AnswersAsTheStandInDoes)
{
    auto standIn = platform::headless::createMediaService();
    std::string const missing = "open " + path("missing.mid") + " alias a";
    struct Case {
        std::string command;
        uint32_t rc;
    } const cases[] = {
        { missing, mci::ERR_FILE_NOT_FOUND },
        { "play nobody", mci::ERR_INVALID_DEVICE_NAME },
        { "dance now", mci::ERR_UNRECOGNIZED_COMMAND },
        { "close", mci::ERR_INVALID_DEVICE_NAME },
        { "close all", 0 },
        { "open " + path("song.wav") + " alias t", 0 },
        { "open " + path("song.wav") + " alias t", mci::ERR_DUPLICATE_ALIAS },
        { "play t from x", mci::ERR_BAD_INTEGER },
        { "play t from", mci::ERR_MISSING_PARAMETER },
        { "play t quickly", mci::ERR_UNRECOGNIZED_KEYWORD },
        { "set t time format tmsf", mci::ERR_BAD_TIME_FORMAT },
        { "set t time format milliseconds", 0 },
        { "status t colour", mci::ERR_UNRECOGNIZED_KEYWORD },
        { "put t destination at 0 0 4096 4096", 0 },
        { "put t destination at 0 0 8192 2048", 0 },
        { "put t destination at 0 0 4097 4096", mci::ERR_OUTOFRANGE },
        { "put t destination at 0 0 32767 32767", mci::ERR_OUTOFRANGE },
        { "put t destination at 0 0 32768 1", mci::ERR_BAD_INTEGER },
        { "close t", 0 },
        { "status t mode", mci::ERR_INVALID_DEVICE_NAME },
        { "open \"" + path("song.wav") + " alias q", mci::ERR_NO_CLOSING_QUOTE },
        { "status \"t mode", mci::ERR_NO_CLOSING_QUOTE },
        // Names that are no regular file are refused before anything opens
        // them (a pipe would block the open).
        { "open " + path("pipe.mp3") + " alias f", mci::ERR_INVALID_FILE },
        { "open " + path("folder.wav") + " alias f", mci::ERR_INVALID_FILE },
    };
    for (auto const& c : cases) {
        char reply[32];
        EXPECT_EQ(standIn->sendCommand(c.command.c_str(), reply, sizeof reply, 0), c.rc) << "stand-in: " << c.command;
        EXPECT_EQ(send(c.command), c.rc) << "gstreamer: " << c.command;
    }
}

// What a player cannot decode and the CD drive this machine lacks.
TEST_F(GstMedia, RefusesWhatItCannotPlay)
{
    EXPECT_EQ(send("open " + path("junk.mid") + " alias j"), mci::ERR_INVALID_FILE);
    // A MIDI file without timing would play for ever (and a wait with it).
    EXPECT_EQ(send("open " + path("div0.mid") + " alias j"), mci::ERR_INVALID_FILE);
    EXPECT_EQ(send("open cdaudio alias c"), mci::ERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(send("status cdaudio number of tracks"), mci::ERR_INVALID_DEVICE_NAME);
    EXPECT_FALSE(m_media->playSound(reinterpret_cast<uint8_t const*>("RIFFjunk"), 8, platform::SND_SYNC_));
}

// A MIDI file plays to its end in real time and notifies once, successfully.
TEST_F(GstMedia, MidiPlaysToItsEndAndNotifiesOnce)
{
    ASSERT_EQ(send("open " + path("tune.mid") + " alias t"), 0u);
    int64_t const length = std::stoll(status("t", "length"));
    EXPECT_NEAR(length, TUNE_MS, 100);
    EXPECT_EQ(status("t", "mode"), "stopped");
    EXPECT_EQ(status("t", "ready"), "true");
    EXPECT_EQ(status("t", "number of tracks"), "1");
    auto const start = Clock::now();
    ASSERT_EQ(send("play t notify"), 0u);
    EXPECT_EQ(status("t", "mode"), "playing");
    EXPECT_TRUE(m_media->playing());
    std::this_thread::sleep_for(250ms);
    int64_t const position = std::stoll(status("t", "position"));
    EXPECT_GT(position, 100);
    EXPECT_LT(position, length);
    Event e;
    ASSERT_TRUE(nextEvent(e, 5000));
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(e.type, EventType::MediaNotify);
    EXPECT_EQ(e.a, mci::NOTIFY_SUCCESSFUL);
    EXPECT_EQ(e.window, 5);
    EXPECT_GE(took, length - 50);
    EXPECT_EQ(status("t", "mode"), "stopped");
    EXPECT_FALSE(nextEvent(e, 300)) << "a second notification";
}

// A MIDI item loads the small default sound font: its open costs tens of
// megabytes, not the 150 of a large font.
TEST_F(GstMedia, MidiOpensWithTheSmallFont)
{
    long const before = residentKilobytes();
    ASSERT_EQ(send("open " + path("tune.mid") + " alias t"), 0u);
    EXPECT_LT(residentKilobytes() - before, 60 * 1024) << "KB for one MIDI item";
    ASSERT_EQ(send("close t"), 0u);
}

// Stop, pause, seek and close while an item plays; an interrupted play
// reports once, as aborted, and never as ended.
TEST_F(GstMedia, StopPauseSeekAndCloseDuringPlayback)
{
    ASSERT_EQ(send("open " + path("song.wav") + " alias t"), 0u);
    ASSERT_EQ(send("play t notify"), 0u);
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(send("pause t"), 0u);
    EXPECT_EQ(status("t", "mode"), "paused");
    int64_t const held = std::stoll(status("t", "position"));
    std::this_thread::sleep_for(100ms);
    EXPECT_NEAR(std::stoll(status("t", "position")), held, 20);
    ASSERT_EQ(send("resume t"), 0u);
    EXPECT_EQ(status("t", "mode"), "playing");
    ASSERT_EQ(send("stop t"), 0u);
    EXPECT_EQ(status("t", "mode"), "stopped");
    Event e;
    ASSERT_TRUE(nextEvent(e, 1000));
    EXPECT_EQ(e.a, mci::NOTIFY_ABORTED);
    ASSERT_EQ(send("seek t to 200"), 0u);
    EXPECT_NEAR(std::stoll(status("t", "position")), 200, 30);
    ASSERT_EQ(send("play t notify"), 0u);
    ASSERT_EQ(send("close t"), 0u);
    ASSERT_TRUE(nextEvent(e, 1000));
    EXPECT_EQ(e.a, mci::NOTIFY_ABORTED);
    EXPECT_FALSE(nextEvent(e, SONG_MS + 200)) << "the closed item still reported";
    EXPECT_FALSE(m_media->playing());
}

// " wait" returns when the item has ended; from..to plays a part.
TEST_F(GstMedia, WaitBlocksUntilTheEnd)
{
    ASSERT_EQ(send("open " + path("song.wav") + " alias t"), 0u);
    auto const start = Clock::now();
    ASSERT_EQ(send("play t from 300 to 500 wait"), 0u);
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, 150);
    EXPECT_EQ(status("t", "mode"), "stopped");
    EXPECT_NEAR(std::stoll(status("t", "position")), 500, 50);
}

// Wave sounds from memory: once (returning when ended), in a loop that
// stops cleanly, replaced by another.
TEST_F(GstMedia, WaveSoundsFromMemory)
{
    std::string const wave = waveOf(WAVE_MS);
    auto const* data = reinterpret_cast<uint8_t const*>(wave.data());
    auto const start = Clock::now();
    ASSERT_TRUE(m_media->playSound(data, wave.size(), platform::SND_NODEFAULT_ | platform::SND_MEMORY_));
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, WAVE_MS - 30);
    EXPECT_GE(platform::gstLastSoundLatencyUs(), 0);
    uint32_t const loop = platform::SND_ASYNC_ | platform::SND_NODEFAULT_ | platform::SND_MEMORY_ | platform::SND_LOOP_;
    ASSERT_TRUE(m_media->playSound(data, wave.size(), loop));
    std::this_thread::sleep_for(std::chrono::milliseconds(WAVE_MS * 2));
    ASSERT_TRUE(m_media->playSound(data, wave.size(), loop & ~platform::SND_LOOP_));
    ASSERT_TRUE(m_media->playSound(nullptr, 0, 0));
    Event e;
    EXPECT_FALSE(nextEvent(e, 100)) << "waves notify nobody";
}

// A video shows its size, and its frames come scaled to the rectangle of
// the window it was put into.
TEST_F(GstMedia, VideoFramesComeForTheWindowRectangle)
{
    ASSERT_EQ(s_videoError, "");
    ASSERT_EQ(send("open " + path("clip.avi") + " alias v"), 0u);
    std::string reply;
    ASSERT_EQ(send("where v source", &reply), 0u);
    EXPECT_EQ(reply, "0 0 64 48");
    ASSERT_EQ(send("window v handle 7"), 0u);
    ASSERT_EQ(send("put v destination at 4 6 32 24"), 0u);
    ASSERT_EQ(send("play v notify"), 0u);
    bool framed = false, ended = false;
    Event e;
    while (!ended && nextEvent(e, 5000)) {
        if (e.type == EventType::MediaNotify) {
            ended = true;
            EXPECT_EQ(e.a, mci::NOTIFY_SUCCESSFUL);
        }
        platform::VideoFrame f;
        if (e.type != EventType::MediaFrame || !m_media->takeFrame(f))
            continue;
        framed = true;
        EXPECT_EQ(f.window, 7);
        EXPECT_EQ(f.x, 4);
        EXPECT_EQ(f.y, 6);
        ASSERT_EQ(f.width, 32);
        ASSERT_EQ(f.height, 24);
        uint8_t const* p = &f.bgr[(12 * 32 + 16) * 3];
        EXPECT_LT(p[0], 40);
        EXPECT_GT(p[1], 200);
        EXPECT_LT(p[2], 40);
    }
    EXPECT_TRUE(framed);
    EXPECT_TRUE(ended);
    EXPECT_EQ(send("where v destination", &reply), 0u);
    EXPECT_EQ(reply, "4 6 32 24");
    EXPECT_EQ(send("where v source", &reply), 0u);
    EXPECT_EQ(reply, "0 0 64 48");
    ASSERT_EQ(send("open " + path("song.wav") + " alias t"), 0u);
    EXPECT_EQ(send("where t source"), mci::ERR_UNSUPPORTED_FUNCTION);
}

// The service can be made and dropped at once, again and again: its bus
// thread ends even when it is told to before it has started.
TEST(GstService, MadeAndDroppedAtOnce)
{
    for (int i = 0; i < 30; ++i) {
        auto media = platform::createGstMediaService();
        ASSERT_TRUE(media);
    }
}

// A play to a point does not bound later plays: each play sets its own end.
TEST_F(GstMedia, PlayToAPointBoundsThatPlayOnly)
{
    ASSERT_EQ(send("open " + path("song.wav") + " alias t"), 0u);
    ASSERT_EQ(send("play t from 0 to 300 wait"), 0u);
    EXPECT_NEAR(std::stoll(status("t", "position")), 300, 50);
    ASSERT_EQ(send("play t from 0 wait"), 0u);
    EXPECT_NEAR(std::stoll(status("t", "position")), SONG_MS, 50);
    ASSERT_EQ(send("play t from 500 wait"), 0u);
    EXPECT_NEAR(std::stoll(status("t", "position")), SONG_MS, 50);
}

// A window closed during " wait" ends the wait: the item stops there and
// the close still reaches the program afterwards.
TEST_F(GstMedia, CloseEndsAWait)
{
    writeFile(s_dir / "long.wav", waveOf(5000));
    ASSERT_EQ(send("open " + path("long.wav") + " alias l"), 0u);
    std::thread closer([] {
        std::this_thread::sleep_for(300ms);
        Event close;
        close.type = EventType::Close;
        close.window = 9;
        platform::events().postFromThread(close);
    });
    EXPECT_EQ(send("play l notify wait"), 0u);
    closer.join();
    EXPECT_EQ(status("l", "mode"), "stopped");
    EXPECT_LT(std::stoll(status("l", "position")), 4000);
    std::vector<EventType> seen;
    Event e;
    while (nextEvent(e, 300))
        seen.push_back(e.type);
    EXPECT_EQ(seen, (std::vector<EventType> { EventType::Close, EventType::MediaNotify }));
}

// A wave sound played to its end (mode 2) whose header claims 10 samples a
// second would last for minutes: a window closed ends the wait and the sound.
TEST_F(GstMedia, CloseEndsAWaveSoundsWait)
{
    std::string wave = waveOf(1000);
    wave.replace(24, 8, std::string("\x0A\0\0\0\x14\0\0\0", 8)); // rate 10, 20 bytes a second
    std::thread closer([] {
        std::this_thread::sleep_for(300ms);
        Event close;
        close.type = EventType::Close;
        platform::events().postFromThread(close);
    });
    EXPECT_TRUE(m_media->playSound(
        reinterpret_cast<uint8_t const*>(wave.data()), wave.size(), platform::SND_NODEFAULT_ | platform::SND_MEMORY_));
    closer.join();
    EXPECT_FALSE(m_media->playing());
    Event e;
    ASSERT_TRUE(nextEvent(e, 300));
    EXPECT_EQ(e.type, EventType::Close);
}

// A play paused and resumed still notifies at its end.
TEST_F(GstMedia, PauseAndResumeKeepTheNotification)
{
    ASSERT_EQ(send("open " + path("song.wav") + " alias t"), 0u);
    ASSERT_EQ(send("play t notify"), 0u);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(send("pause t"), 0u);
    ASSERT_EQ(send("resume t"), 0u);
    Event e;
    ASSERT_TRUE(nextEvent(e, 5000)) << "the end of the resumed play was not reported";
    EXPECT_EQ(e.a, mci::NOTIFY_SUCCESSFUL);
    // Paused across its end: the end is reported after the resume.
    ASSERT_EQ(send("play t from 700 notify"), 0u);
    ASSERT_EQ(send("pause t"), 0u);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(send("resume t"), 0u);
    ASSERT_TRUE(nextEvent(e, 5000));
    EXPECT_EQ(e.a, mci::NOTIFY_SUCCESSFUL);
    EXPECT_EQ(status("t", "mode"), "stopped");
}

// Restarted at once from its notification, as a looping slot is, a short
// item keeps playing: its end never pauses the play that follows it.
TEST_F(GstMedia, ItemRestartedFromItsNotificationKeepsPlaying)
{
    ASSERT_EQ(send("open " + path("beep.wav") + " alias b"), 0u);
    ASSERT_EQ(send("play b from 0 notify"), 0u);
    for (int round = 0; round < 40; ++round) {
        Event e;
        ASSERT_TRUE(nextEvent(e, 3000)) << "the loop stopped after " << round << " rounds (mode " << status("b", "mode")
                                        << ")";
        ASSERT_EQ(e.a, mci::NOTIFY_SUCCESSFUL);
        ASSERT_EQ(send("play b from 0 notify"), 0u);
    }
}

// An MP3 without a header of its length knows it all the same, so a seek
// to the end goes there.
TEST_F(GstMedia, Mp3KnowsItsLength)
{
    ASSERT_EQ(s_mp3Error, "");
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(send("open " + path("song.mp3") + " alias m"), 0u);
        int64_t const length = std::stoll(status("m", "length"));
        EXPECT_NEAR(length, 1000, 100) << "open " << i;
        ASSERT_EQ(send("seek m to end"), 0u);
        EXPECT_NEAR(std::stoll(status("m", "position")), length, 50);
        ASSERT_EQ(send("close m"), 0u);
    }
}

// Frames are converted at no more than the documented size: a file whose
// header claims 30000 x 30000 pixels costs no gigabytes, and neither does a
// destination of the largest size put takes.
TEST_F(GstMedia, VideoMemoryIsBounded)
{
    uint32_t const rc = send("open " + path("huge.avi") + " alias h");
    if (rc == 0) {
        EXPECT_EQ(send("play h wait"), 0u);
        EXPECT_EQ(send("close h"), 0u);
    } else {
        EXPECT_EQ(rc, mci::ERR_INVALID_FILE);
    }
    ASSERT_EQ(send("open " + path("small.avi") + " alias v"), 0u);
    std::string reply;
    ASSERT_EQ(send("where v source", &reply), 0u);
    EXPECT_EQ(reply, "0 0 160 120");
    ASSERT_EQ(send("window v handle 7"), 0u);
    ASSERT_EQ(send("put v destination at 0 0 32767 32767"), mci::ERR_OUTOFRANGE);
    ASSERT_EQ(send("put v destination at 0 0 2000 1000"), 0u);
    ASSERT_EQ(send("play v wait"), 0u);
    platform::VideoFrame f;
    Event e;
    while (nextEvent(e, 200)) {
        if (e.type == EventType::MediaFrame && m_media->takeFrame(f))
            break;
    }
    EXPECT_EQ(f.width, 2000);
    EXPECT_EQ(f.height, 1000);
    EXPECT_LT(peakMegabytes(), 1000);
}

// Opening and closing an item leaks nothing (playbin's own volume element
// leaked about 4 KB an open). The first opens fill GStreamer's caches.
TEST_F(GstMedia, OpenAndCloseLeakNothing)
{
#ifdef QRV_TEST_SANITIZED
    GTEST_SKIP() << "resident memory grows with the sanitizer's quarantine; its leak checker covers this build";
#endif
    auto openAndClose = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(send("open " + path("beep.wav") + " alias t"), 0u);
            ASSERT_EQ(send("close t"), 0u);
        }
    };
    openAndClose(300);
    long const before = residentKilobytes();
    openAndClose(300);
    EXPECT_LT(residentKilobytes() - before, 600) << "KB grown in 300 opens";
}

// ---- scripts run headless with GStreamer ----------------------------------------------------

RunOptions gstOptions()
{
    RunOptions o;
    o.env["QRV_MEDIA"] = "gstreamer";
    o.env["QRV_AUDIO_SINK"] = "fakesink";
    // GLib keeps what its constructor allocates for the life of the process
    // (sanitizer builds report it as lost otherwise).
    o.env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" QRV_SOURCE_DIR "/tests/gui/lsan.supp";
    o.files["tune.mid"] = midiOf(TUNE_MS);
    o.files["song.wav"] = waveOf(SONG_MS);
    return o;
}

// The archive of the run holds the wave; mode 2 returns when it has ended.
TEST(GstScripts, WaveFromTheArchivePlaysToItsEnd)
{
    RunOptions o = gstOptions();
    std::vector<uint8_t> archive;
    std::string error;
    std::string const wave = waveOf(WAVE_MS);
    ASSERT_TRUE(buildArchive({ { "ding.wav", std::vector<uint8_t>(wave.begin(), wave.end()) } }, archive, error));
    o.files["data.dpm"] = std::string(archive.begin(), archive.end());
    auto const start = Clock::now();
    RunResult r = expectCollects("mediaload \"ding.wav\", 0, 2 : mediaplay 0 : out = \"played\"", o, "played");
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), WAVE_MS - 30);
    EXPECT_EQ(r.stderrText, "");
}

// A slot played with notification starts again when it ends: the restart
// is seen at the item's length on the virtual clock, which follows the real
// one while media plays. After mediastop it stays stopped.
TEST(GstScripts, NotifiedSlotRepeatsAtItsLength)
{
    char const* source = "mediaload \"tune.mid\", 0, 1 : mediaplay 0\n"
                         "clockpart s0, 6 : clockpart m0, 7 : last = 0\n"
                         "repeat 200\n"
                         "  await 20 : mcisend \"status myid position\" : p = stat\n"
                         "  if p < last : break\n"
                         "  last = p\n"
                         "loop\n"
                         "clockpart s1, 6 : clockpart m1, 7\n"
                         "t = (s1 - s0) * 1000 + m1 - m0\n"
                         "mcisend \"status myid mode\" : out = \"restart at \" + t + \" (\" + restext + \")\"\n"
                         "if t >= 550 {\n if t < 2000 : out = \"restarted in time\"\n}\n"
                         "mediastop : await 800\n"
                         "mcisend \"status myid mode\" : out += \",\" + stat\n";
    RunResult r = expectCollects(source, gstOptions(), "restarted in time,-1");
    EXPECT_EQ(r.stderrText, "") << r.out;
}

// A run that makes the service and ends at once ends.
TEST(GstScripts, ShortRunEnds)
{
    RunResult r = expectCollects("mes \"hi\" : out = \"done\"", gstOptions(), "done");
    EXPECT_EQ(r.stderrText, "");
}

// A wait while an item plays follows real time: the item has played to
// its end when a wait longer than it returns.
TEST(GstScripts, WaitsKeepRealTimeWhileMediaPlays)
{
    char const* source = "mcisend \"open song.wav alias s\" : mcisend \"play s\"\n"
                         "await 3000 : mcisend \"status s mode\" : out = restext\n";
    RunResult r = expectCollects(source, gstOptions(), "stopped");
    EXPECT_EQ(r.stderrText, "");
}

// The same script gives the same answers from the stand-in and GStreamer.
TEST(GstScripts, AnswersLikeTheStandIn)
{
    char const* source = "mcisend \"open none.mid alias x\" : out = \"\" + stat\n"
                         "mcisend \"open song.wav alias t\" : out += \",\" + stat\n"
                         "mcisend \"status t mode\" : out += \",\" + restext\n"
                         "mcisend \"play t\" : mcisend \"status t mode\" : out += \",\" + restext\n"
                         "mcisend \"stop t\" : mcisend \"status t mode\" : out += \",\" + restext\n"
                         "mcisend \"close t\" : out += \",\" + stat\n"
                         "mediaload \"none.mid\" : mediaplay : out += \",\" + stat\n";
    char const* expected = "-1,0,stopped,playing,stopped,0,0";
    expectCollects(source, gstOptions(), expected);
    RunOptions standIn;
    standIn.files["song.wav"] = waveOf(SONG_MS);
    expectCollects(source, standIn, expected);
}

// A video shows over the window at the current position; the screen's
// buffer stays the script's: a dump and getdot show what the script drew,
// during the video and after mediastop.
TEST(GstScripts, VideoLeavesTheScreenBufferAlone)
{
    RunOptions o = gstOptions();
    o.env["QRV_DUMP"] = "dump";
    fs::path const dir = freshDir();
    ASSERT_EQ(makeGreenVideo(dir / "clip.avi", VIDEO_FRAMES), "");
    o.files["clip.avi"] = readFile(dir / "clip.avi");
    RunResult r = expectCollects("screen 0, 100, 80, 0 : color 255, 0, 0 : boxf : pos 10, 20\n"
                                 "mediaload \"clip.avi\", 0 : mediaplay 0 : await 300\n"
                                 "getdot 40, 40 : out = \"\" + selr + \",\" + selg + \",\" + selb\n"
                                 "mediastop : getdot 40, 40 : out += \"/\" + selr + \",\" + selg + \",\" + selb",
        o, "255,0,0/255,0,0");
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    std::string const file = (r.dir / "dump" / "screen0.png").string();
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(int(image.width), 100);
    uint8_t const* inside = &rgb[size_t(40 * 100 + 40) * 3]; // the video is 64 x 48 at (10, 20)
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
}

} // namespace
} // namespace qrv::test
