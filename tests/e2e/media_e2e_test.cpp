// Media scripts on the headless backend: slots, the MCI command texts sent
// (read back from the trace), wave loading, notifications and shutdown.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

struct MediaCase {
    char const* name;
    char const* source;
    char const* out;
    // The shutdown lines belong to it too, so each row ends with the stop that the closing runtime
    // sends.
    char const* trace; // the whole trace the run must leave
    // Rows without this field leave it null and run with no scripted events.
    char const* events = nullptr;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// MediaCase. Without it a failing case would be printed as the raw bytes of its pointers.
void PrintTo(MediaCase const& c, std::ostream* os)
{
    *os << c.name;
}

class MediaScript : public ::testing::TestWithParam<MediaCase> { };

TEST_P(MediaScript, Runs)
{
    MediaCase const& c = GetParam();
    RunOptions options;
    // A relative name, so the trace lands in the folder of the run, where it is read back below.
    options.env["QRV_TRACE"] = "trace.txt";
    options.files["song.mid"] = "MThd";
    options.files["movie.avi"] = "RIFF";
    // This file goes to MCI while small.wav plays from memory: counted from the first dot, its
    // extension is .b.wav and not .wav.
    options.files["a.b.wav"] = "RIFF";
    // The trace reports 108 bytes for this file, eight more than its length.
    options.files["small.wav"] = std::string(100, 'w');
    // Long enough to be cut: the trace reports 65543 bytes, which is 65535 and the same eight.
    options.files["big.wav"] = std::string(100000, 'W');
    options.events = c.events;
    RunResult r = runScript(c.source, options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // A script that wrote nothing leaves the collector's zeros.
    std::string out = r.out;
    // The position is that of the last character that is not zero, plus one: for 12 followed by
    // zeros that is 1 + 1, so two characters stay. If there are zeros alone, npos + 1 wraps to 0
    // and the whole string is erased.
    out.erase(out.find_last_not_of('\0') + 1);
    EXPECT_EQ(out, c.out) << r.stderrText;
    // The whole text is compared, so an extra command, a missing one or a changed order fails the
    // case.
    EXPECT_EQ(readFile(r.dir / "trace.txt"), c.trace);
}

// The third argument of mediaload shapes the play command: 1 adds notify, 2 adds wait, and 3 lets
// a CD play on past its track. Track 3 of 12 plays from 3 to 4, but track 12 has no successor, so
// its command has no end. A mediastop row ends with two sound stops, one from the script and one
// from shutdown, while the MCI stop and close are sent once because nothing is playing the second
// time. Events at 500 fall within await 1000.
MediaCase const kCases[] = {
    { "CdTrackPlaysOneTrack", "mediaload \"CD:3\", 5 : mediaplay 5", "",
        "mci \"status cdaudio number of tracks\" -> 0 \"12\"\n"
        "mci \"open cdaudio alias myid\" -> 0\n"
        "mci \"set myid time format tmsf\" -> 0\n"
        "mci \"play myid from 3 to 4\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n" },
    { "CdTrackZeroIsOneAndMode3PlaysToTheEnd", "mediaload \"cd:0\", 1, 3 : mediaplay 1 : mediastop", "",
        "mci \"status cdaudio number of tracks\" -> 0 \"12\"\n"
        "mci \"open cdaudio alias myid\" -> 0\n"
        "mci \"set myid time format tmsf\" -> 0\n"
        "mci \"play myid from 1\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n" },
    { "LastTrackPlaysToTheEnd", "mediaload \"cd:12\" : mediaplay : mediastop", "",
        "mci \"status cdaudio number of tracks\" -> 0 \"12\"\n"
        "mci \"open cdaudio alias myid\" -> 0\n"
        "mci \"set myid time format tmsf\" -> 0\n"
        "mci \"play myid from 12\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n" },
    { "ExtensionStartsAtTheFirstDot", "mediaload \"a.b.wav\", 2, 2 : mediaplay 2", "",
        "mci \"open a.b.wav alias myid\" -> 0\n"
        "mci \"play myid from 0 wait\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n" },
    { "WavePlaysFromMemory",
        "mediaload \"small.wav\", 0 : mediaplay 0\nmediaload \"small.wav\", 1, 1 : mediaplay 1\n"
        "mediaload \"small.wav\", 2, 9 : mediaplay 2",
        "", "sound play 108 bytes flags 7\nsound play 108 bytes flags 15\nsound play 108 bytes flags 6\nsound stop\n" },
    { "LongWaveIsCut", "mediaload \"BIG.WAV\" : mediaplay", "", "sound play 65543 bytes flags 7\nsound stop\n" },
    { "MissingWaveIsError12", "errskip 1 : mediaload \"none.wav\", 3 : out += \"\" + lasterr", "12", "sound stop\n" },
    { "SlotOutsideIsError3",
        "errskip 1 : mediaload \"x.mid\", 256 : out += \"\" + lasterr\nmediaplay -1 : out += \",\" + lasterr", "3,3",
        "sound stop\n" },
    { "MciPlayStopsTheCurrentItem",
        "mediaload \"song.mid\", 0, 1 : mediaload \"song.mid\", 1 : mediaplay 0 : mediaplay 1", "",
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n" },
    { "WaveDoesNotStopMci", "mediaload \"song.mid\", 0 : mediaload \"small.wav\", 1 : mediaplay 0 : mediaplay 1", "",
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0\" -> 0\n"
        "sound play 108 bytes flags 7\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n" },
    { "StopWithNothingPlayingSendsNoMci", "mediastop", "", "sound stop\nsound stop\n" },
    { "VideoIsPlacedAtThePosition",
        "screen 0, 200, 100 : pos 10, 20 : mediaload \"movie.avi\", 0 : mediaplay 0\n"
        "mediaload \"movie.avi\", 1, 0x10 : mediaplay 1 : mediastop",
        "",
        "mci \"open movie.avi alias myid\" -> 0\n"
        "mci \"where myid source\" -> 0 \"0 0 320 240\"\n"
        "mci \"window myid handle 1\" -> 0\n"
        "mci \"put myid destination at 10 20 320 240\" -> 0\n"
        "mci \"play myid from 0\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "mci \"open movie.avi alias myid\" -> 0\n"
        "mci \"where myid source\" -> 0 \"0 0 320 240\"\n"
        "mci \"window myid handle 1\" -> 0\n"
        "mci \"put myid destination at 0 0 200 100\" -> 0\n"
        "mci \"play myid from 0\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n" },
    { "McisendReportsStatAndReply",
        "mcisend \"status cdaudio number of tracks\" : out += \"\" + stat + \",\" + restext\n"
        "mcisend \"fly away\" : out += \",\" + stat + \",\" + restext",
        "12,12,-1,", "mci \"status cdaudio number of tracks\" -> 0 \"12\"\nmci \"fly away\" -> 261\nsound stop\n" },
    { "NotificationRepeatsTheSlot", "mediaload \"song.mid\", 4, 1 : mediaplay 4\nawait 1000 : mediastop", "",
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "mci \"open song.mid alias myid\" -> 289\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n",
        "500 medianotify\n" },
    // An interrupted play reports aborted (4): the slot that plays now is
    // not started again.
    { "AbortedNotificationRepeatsNothing", "mediaload \"song.mid\", 4, 1 : mediaplay 4\nawait 1000 : mediastop", "",
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n",
        "500 medianotify 4\n" },
    { "NotificationAfterStopPlaysNothing", "mediaload \"song.mid\", 4, 1 : mediaplay 4 : mediastop\nawait 1000", "",
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n"
        "sound stop\n",
        "500 medianotify\n" },
};

// Media carries on across a chain to another program: the slot that plays,
// the items opened by mcisend and the slot's repetition on its notification.
TEST(MediaChain, KeepsWhatPlays)
{
    std::vector<uint8_t> second;
    std::string errors;
    // The second program first asks for the state of both aliases, then waits. The wait keeps it
    // alive until the notification arrives, so the repeat has to happen under this program.
    ASSERT_TRUE(
        compileScript("mcisend \"status myid mode\" : mcisend \"status other mode\" : await 1000", second, errors))
        << errors;
    RunOptions options;
    // The trace alone judges this test, so no script output is gathered.
    options.collectOutput = false;
    options.env["QRV_TRACE"] = "trace.txt";
    options.files["song.mid"] = "MThd";
    options.files["second.ax"] = std::string(second.begin(), second.end());
    // The notification belongs to a play that the first program started. The slot table must
    // outlive the chain for it to have an effect.
    options.events = "500 medianotify\n";
    // Mode 1 asks for the notification that drives the repeat. The alias other is opened but not
    // played, so the second program must see it as stopped while myid is playing.
    RunResult r = runScript(
        "mediaload \"song.mid\", 0, 1 : mediaplay 0 : mcisend \"open song.mid alias other\" : runobj \"second.ax\"",
        options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // On the repeat, opening myid again answers 289 because the alias is still open from the first
    // play. That error is passed over, and the play command that follows succeeds on the existing
    // alias.
    EXPECT_EQ(readFile(r.dir / "trace.txt"),
        "mci \"open song.mid alias myid\" -> 0\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "mci \"open song.mid alias other\" -> 0\n"
        "mci \"status myid mode\" -> 0 \"playing\"\n"
        "mci \"status other mode\" -> 0 \"stopped\"\n"
        "mci \"open song.mid alias myid\" -> 289\n"
        "mci \"play myid from 0 notify\" -> 0\n"
        "sound stop\nmci \"stop myid\" -> 0\nmci \"close myid\" -> 0\n");
}

#ifndef _WIN32
// Names that are no regular file (a pipe, a directory) are refused before
// anything opens them: a pipe would block for ever. mediaload of a wave
// ends with error 12; the command table answers 296, so the slot plays
// nothing.
TEST(MediaFiles, NoRegularFileIsRefused)
{
    RunOptions options;
    options.env["QRV_TRACE"] = "trace.txt";
    // The shell creates the pipes and the folder in the run's directory, then starts the runtime
    // in its own place. The trailing sh becomes $0, so the command appended to the launcher
    // arrives whole in "$@". Because of exec, the exit code is the runtime's, and because of && a
    // failed mkfifo keeps it from starting.
    options.launcher = { "/bin/sh", "-c", "mkfifo pipe.wav pipe.mp3 && mkdir dir.wav && exec \"$@\"", "sh" };
    // Both routes are tried: the two .wav names take the loader that reads waves into memory, and
    // pipe.mp3 goes through the MCI commands, once by mcisend and once by a slot.
    RunResult r = runScript("errskip 1 : mediaload \"pipe.wav\" : out += \"\" + lasterr\n"
                            "mediaload \"dir.wav\" : out += \",\" + lasterr\n"
                            "mcisend \"open pipe.mp3 alias f\" : out += \",\" + stat\n"
                            "mediaload \"pipe.mp3\", 1 : mediaplay 1 : out += \",played\"",
        options);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    // The collected text is followed by zero bytes, so it is cut at the first one before the
    // comparison. The -1 is the stat that mcisend sets when its open is refused.
    EXPECT_EQ(r.out.substr(0, r.out.find('\0')), "12,12,-1,played");
    // A refused open does not end mediaplay: the play command is still sent and answers 263, since
    // no alias myid exists. The slot counts as current all the same, so shutdown sends its stop
    // and close, which also answer 263.
    EXPECT_EQ(readFile(r.dir / "trace.txt"),
        "mci \"open pipe.mp3 alias f\" -> 296\n"
        "mci \"open pipe.mp3 alias myid\" -> 296\n"
        "mci \"play myid from 0\" -> 263\n"
        "sound stop\nmci \"stop myid\" -> 263\nmci \"close myid\" -> 263\n");
}
#endif

// Names the tests after the rows, as in Media/MediaScript.Runs/LongWaveIsCut, so a single script
// can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Media, MediaScript, ::testing::ValuesIn(kCases),
    [](::testing::TestParamInfo<MediaCase> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace qrv::test
