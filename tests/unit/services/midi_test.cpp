// MIDI files and the SoundFont synthesizer: a hand-made font of one looped
// sine sample and tiny MIDI files written here; a note renders sound of its
// length and pitch, tempo and SMPTE timing set lengths, and damaged files
// and fonts fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>

#include "services/media/midi/smf.h"
#include "services/media/midi/soundfont.h"
#include "services/media/midi/synth.h"
#include "tests/support/media_data.h"

using namespace qrv::midi;
using qrv::test::midiOf;
using qrv::test::putLe;

namespace {

using Gen = std::pair<uint16_t, int16_t>;

// The sample: a sine of 441 Hz at 44100 Hz (100 points a period), so key 69
// (its root) plays at 441 Hz and key 57 an octave lower.
constexpr int PERIOD = 100;
constexpr int PERIODS = 50;

// The parts of a one-preset, one-instrument, one-sample font, for tests to
// damage before it is written.
struct FontParts {
    std::vector<int16_t> samples;
    uint32_t start = 0, end = PERIOD * PERIODS, loopStart = PERIOD, loopEnd = PERIOD * (PERIODS - 1);
    uint32_t rate = 44100;
    uint8_t pitch = 69;
    uint16_t bank = 0, program = 0;
    std::vector<Gen> presetGens = { { 41, 0 } }; // instrument 0
    std::vector<Gen> instrumentGens = { { 54, 1 }, { 53, 0 } }; // looped, sample 0
    int presetZoneEnd = -1; // the terminal preset bag's generator index (-1: right)

    FontParts()
    {
        for (int i = 0; i < PERIOD * PERIODS; ++i)
            samples.push_back(int16_t(16000 * std::sin(2 * std::numbers::pi * i / PERIOD)));
    }

    std::string write() const
    {
        auto chunk = [](char const* id, std::string const& body) {
            std::string c = id;
            putLe(c, uint32_t(body.size()), 4);
            return c + body;
        };
        auto name = [](char const* text) { return std::string(text) + std::string(20 - std::strlen(text), '\0'); };
        auto gens = [](std::vector<Gen> list) {
            std::string s;
            list.push_back({ 0, 0 });
            for (auto [g, v] : list) {
                putLe(s, g, 2);
                putLe(s, uint16_t(v), 2);
            }
            return s;
        };
        auto bags = [](uint32_t end) {
            std::string s;
            putLe(s, 0, 4);
            putLe(s, end, 2);
            putLe(s, 0, 2);
            return s;
        };
        std::string phdr, inst, shdr;
        for (int i = 0; i < 2; ++i) {
            phdr += name(i ? "EOP" : "tone");
            putLe(phdr, i ? 0 : program, 2);
            putLe(phdr, i ? 0 : bank, 2);
            putLe(phdr, uint32_t(i), 2);
            phdr += std::string(12, '\0');
            inst += name(i ? "EOI" : "sine");
            putLe(inst, uint32_t(i), 2);
            shdr += name(i ? "EOS" : "sine");
            for (uint32_t v : { start, end, loopStart, loopEnd, rate })
                putLe(shdr, i ? 0 : v, 4);
            putLe(shdr, i ? 0 : pitch, 1);
            putLe(shdr, 0, 1);
            putLe(shdr, 0, 2);
            putLe(shdr, i ? 0 : 1, 2);
        }
        std::string smpl;
        for (int16_t s : samples)
            putLe(smpl, uint16_t(s), 2);
        std::string const sdta = "sdta" + chunk("smpl", smpl);
        uint32_t const presetEnd = presetZoneEnd < 0 ? uint32_t(presetGens.size()) : uint32_t(presetZoneEnd);
        std::string const pdta = "pdta" + chunk("phdr", phdr) + chunk("pbag", bags(presetEnd))
            + chunk("pmod", std::string(10, '\0')) + chunk("pgen", gens(presetGens)) + chunk("inst", inst)
            + chunk("ibag", bags(uint32_t(instrumentGens.size()))) + chunk("imod", std::string(10, '\0'))
            + chunk("igen", gens(instrumentGens)) + chunk("shdr", shdr);
        return chunk("RIFF",
            "sfbk" + chunk("LIST", "INFO" + chunk("ifil", std::string("\x02\0\x01\0", 4))) + chunk("LIST", sdta)
                + chunk("LIST", pdta));
    }
};

std::span<uint8_t const> bytes(std::string const& s)
{
    return { reinterpret_cast<uint8_t const*>(s.data()), s.size() };
}

SoundFont fontOf(FontParts const& parts)
{
    SoundFont font;
    std::string error;
    std::string const file = parts.write();
    EXPECT_TRUE(readSoundFont(bytes(file), font, error)) << error;
    return font;
}

Sequence sequenceOf(std::string const& file)
{
    Sequence s;
    std::string error;
    EXPECT_TRUE(readSmf(bytes(file), s, error)) << error;
    return s;
}

std::string be(uint32_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(v >> (8 * i) & 0xFF);
    return out;
}

std::string track(std::string const& events)
{
    return "MTrk" + be(uint32_t(events.size()), 4) + events;
}

// A file of the given header fields and track chunks.
std::string smf(uint16_t format, uint16_t division, std::vector<std::string> const& tracks)
{
    std::string s = "MThd" + be(6, 4) + be(format, 2) + be(uint32_t(tracks.size()), 2) + be(division, 2);
    for (auto const& t : tracks)
        s += track(t);
    return s;
}

std::string const END = std::string("\x00\xFF\x2F\x00", 4);

// The rendered sound: frames of left and right samples.
struct Pcm {
    std::vector<int16_t> left, right;

    explicit Pcm(std::vector<uint8_t> const& wave)
    {
        EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
        for (size_t i = 44; i + 3 < wave.size(); i += 4) {
            left.push_back(int16_t(wave[i] | wave[i + 1] << 8));
            right.push_back(int16_t(wave[i + 2] | wave[i + 3] << 8));
        }
    }
    double ms() const { return left.size() * 1000.0 / SAMPLE_RATE; }
    double rms(size_t from, size_t to) const
    {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        return to > from ? std::sqrt(sum / double(2 * (to - from))) : 0;
    }
    // Rising zero crossings a second between two frames.
    double frequency(size_t from, size_t to) const
    {
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i)
            crossings += left[i - 1] < 0 && left[i] >= 0;
        return crossings * double(SAMPLE_RATE) / double(to - from);
    }
};

Pcm render(std::string const& midi, FontParts const& parts = {})
{
    SoundFont const font = fontOf(parts);
    return Pcm(renderWave(sequenceOf(midi), font));
}

TEST(Midi, ANoteSoundsForItsLengthAtItsPitch)
{
    // midiOf plays key 60: nine keys under the root, 441 Hz * 2^(-9/12).
    Pcm const pcm = render(midiOf(500));
    EXPECT_NEAR(pcm.ms(), 500, 15);
    size_t const n = pcm.left.size();
    EXPECT_GT(pcm.rms(n / 4, 3 * n / 4), 1000);
    EXPECT_NEAR(pcm.frequency(n / 4, 3 * n / 4), 441 * std::exp2(-9 / 12.0), 8);
}

TEST(Midi, ACallerGetsATurnEachSecond)
{
    SoundFont const font = fontOf({});
    int turns = 0;
    Pcm const pcm(renderWave(sequenceOf(midiOf(2500)), font, [&] { ++turns; }));
    EXPECT_NEAR(pcm.ms(), 2500, 15);
    EXPECT_EQ(turns, 2);
}

TEST(Midi, TuningGeneratorsMovePitch)
{
    struct Case {
        std::vector<Gen> gens;
        double semitones; // from the sample's own pitch, for key 60
    } const cases[] = {
        { { { 51, 12 } }, 3 }, // coarse tune
        { { { 52, -100 } }, -10 }, // fine tune
        { { { 58, 48 } }, 12 }, // overriding root key: key 60 is 12 above 48
        { { { 56, 0 } }, 0 }, // no scale tuning: every key plays the root
    };
    for (auto const& c : cases) {
        FontParts parts;
        parts.instrumentGens.insert(parts.instrumentGens.begin(), c.gens.begin(), c.gens.end());
        Pcm const pcm = render(midiOf(400), parts);
        size_t const n = pcm.left.size();
        EXPECT_NEAR(pcm.frequency(n / 8, 7 * n / 8) / (441 * std::exp2(c.semitones / 12.0)), 1.0, 0.03) << c.semitones;
    }
}

TEST(Midi, TempoAndDivisionSetTheLength)
{
    std::string const note = std::string("\x00\x90\x45\x64", 4);
    auto tempo = [](uint32_t us) { return std::string("\x00\xFF\x51\x03", 4) + be(us, 3); };
    auto off = [](uint32_t delta) {
        return std::string(1, char(0x80 | delta >> 7)) + char(delta & 0x7F) + std::string("\x80\x45\x00", 3);
    };
    struct Case {
        char const* name;
        std::string file;
        double ms;
    } const cases[] = {
        { "the default tempo", smf(0, 480, { note + off(960) + END }), 1000 },
        { "a tempo", smf(0, 480, { tempo(250000) + note + off(960) + END }), 500 },
        // 480 ticks at 1 s a quarter, then 480 at 0.25 s.
        { "a change in the middle",
            smf(0, 480,
                { tempo(1000000) + note + std::string("\x83\x60\xFF\x51\x03", 5) + be(250000, 3) + off(480) + END }),
            1250 },
        // Format 1: the tempo in the first track rules the second.
        { "a tempo track", smf(1, 480, { tempo(2000000) + END, note + off(480) + END }), 2000 },
        // 25 frames a second, 40 ticks a frame: a tick is 1 ms whatever the tempo.
        { "SMPTE time", smf(0, 0xE728, { tempo(250000) + note + off(700) + END }), 700 },
    };
    for (auto const& c : cases) {
        Sequence const s = sequenceOf(c.file);
        EXPECT_NEAR(s.lengthUs / 1000.0, c.ms, 1) << c.name;
        ASSERT_EQ(s.events.size(), 2u) << c.name;
        EXPECT_NEAR(s.events[1].us / 1000.0, c.ms, 1) << c.name;
    }
    // The rendered sound follows.
    EXPECT_NEAR(render(cases[1].file).ms(), 500, 15);
    EXPECT_NEAR(render(cases[2].file).ms(), 1250, 15);
}

TEST(Midi, RunningStatusAndMergedTracksKeepTheirOrder)
{
    // Two notes by running status in one track, a third in another.
    std::string const a = std::string("\x00\x90\x3C\x64\x0A\x3E\x64\x0A\x3C\x00\x00\x3E\x00", 13) + END;
    std::string const b = std::string("\x05\x90\x40\x50\x20\x80\x40\x00", 8) + END;
    Sequence const s = sequenceOf(smf(1, 1000, { a, b }));
    std::vector<std::pair<int64_t, uint8_t>> got;
    for (auto const& e : s.events)
        got.push_back({ e.us / 500, e.data1 }); // 500 us a tick
    std::vector<std::pair<int64_t, uint8_t>> const want
        = { { 0, 0x3C }, { 5, 0x40 }, { 10, 0x3E }, { 20, 0x3C }, { 20, 0x3E }, { 37, 0x40 } };
    EXPECT_EQ(got, want);
}

TEST(Midi, RmidHoldsAFile)
{
    auto chunk = [](char const* id, std::string const& body) {
        std::string c = id;
        putLe(c, uint32_t(body.size()), 4);
        return c + body + std::string(body.size() & 1, '\0');
    };
    auto rmid = [&](std::string const& chunks) { return chunk("RIFF", "RMID" + chunks); };
    std::string const inner = midiOf(300);
    std::string const riff = rmid(chunk("data", inner));
    EXPECT_TRUE(looksLikeSmf(bytes(riff)));
    EXPECT_TRUE(looksLikeSmf(bytes(inner)));
    EXPECT_FALSE(looksLikeSmf(bytes(std::string("RIFF\0\0\0\0WAVE", 12))));
    EXPECT_NEAR(sequenceOf(riff).lengthUs / 1000.0, 300, 1);
    // Chunks before the data, one of an odd size and so padded, are skipped.
    EXPECT_NEAR(
        sequenceOf(rmid(chunk("INFO", "odd") + chunk("DISP", "") + chunk("data", inner))).lengthUs / 1000.0, 300, 1);

    struct Case {
        char const* name;
        std::string file;
        char const* error;
    } const refused[] = {
        { "no data chunk", rmid(chunk("INFO", "text")), "an RMID file without MIDI data" },
        { "a data chunk cut short", rmid(chunk("data", inner)).substr(0, 40), "a truncated RMID data chunk" },
        { "another chunk cut short", rmid(chunk("INFO", "text")).substr(0, 18), "an RMID file without MIDI data" },
        // An RMID inside an RMID is not read as one; deep nesting must not
        // recurse either.
        { "an RMID in an RMID", rmid(chunk("data", rmid(chunk("data", inner)))), "no MIDI header" },
    };
    for (auto const& c : refused) {
        Sequence s;
        std::string error;
        EXPECT_FALSE(readSmf(bytes(c.file), s, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // 200,000 levels, built headers first (wrapping level by level would
    // copy the whole file each time).
    int const levels = 200000;
    std::vector<uint32_t> sizes(levels + 1, uint32_t(inner.size() + (inner.size() & 1)));
    for (int i = 1; i <= levels; ++i)
        sizes[i] = sizes[i - 1] + 20; // "RIFF" size "RMID" "data" size
    std::string nested;
    nested.reserve(sizes[levels]);
    for (int i = levels; i >= 1; --i) {
        nested += "RIFF";
        putLe(nested, sizes[i] - 8, 4);
        nested += "RMIDdata";
        putLe(nested, sizes[i - 1], 4);
    }
    nested += inner + std::string(inner.size() & 1, '\0');
    Sequence s;
    std::string error;
    EXPECT_FALSE(readSmf(bytes(nested), s, error));
}

TEST(Midi, BrokenFilesAreRefused)
{
    std::string const good = midiOf(100);
    struct Case {
        char const* name;
        std::string file;
    } const cases[] = {
        { "empty", "" },
        { "no header", "this is no music" },
        { "a header cut short", good.substr(0, 10) },
        { "a division of 0", midiOf(100, 0) },
        { "a SMPTE division of 0 ticks", smf(0, 0xE700, { END }) },
        { "a SMPTE rate of 17", smf(0, 0xEF10, { END }) },
        { "format 2", smf(2, 96, { END }) },
        { "no tracks", smf(0, 96, {}) },
        { "a truncated track", good.substr(0, good.size() - 3) },
        { "more tracks counted than there are", good.substr(0, 10) + be(65535, 2) + good.substr(12) },
        { "a track length past the file",
            smf(0, 96, {}).substr(0, 10) + be(1, 2) + be(96, 2) + "MTrk" + be(0xFFFFFFFF, 4) },
        { "a delta of five bytes", smf(0, 96, { std::string("\x81\x81\x81\x81\x01\x90\x3C\x64", 8) + END }) },
        { "a data byte without a status", smf(0, 96, { std::string("\x00\x3C\x64", 3) + END }) },
        { "a message cut by its track's end", smf(0, 96, { std::string("\x00\x90\x3C", 3) }) },
        { "a meta event past its track", smf(0, 96, { std::string("\x00\xFF\x01\x7F\x41", 5) }) },
        { "a tempo of 0", smf(0, 96, { std::string("\x00\xFF\x51\x03\x00\x00\x00", 7) + END }) },
        { "a data byte above 127", smf(0, 96, { std::string("\x00\x90\x3C\xFF", 4) + END }) },
        { "a system message", smf(0, 96, { std::string("\x00\xF2\x00\x00", 4) + END }) },
    };
    for (auto const& c : cases) {
        Sequence s;
        std::string error;
        EXPECT_FALSE(readSmf(bytes(c.file), s, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Midi, EndlessFilesStopAtTheLongestLength)
{
    // A note, then deltas of 2^28 - 1 ticks (at 1 ms a tick: 74 hours each).
    std::string events = std::string("\x00\x90\x3C\x64", 4);
    for (int i = 0; i < 1000; ++i)
        events += std::string("\xFF\xFF\xFF\x7F\x90\x3C\x64", 7);
    Sequence const s = sequenceOf(smf(0, 1000, { std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7) + events }));
    EXPECT_EQ(s.lengthUs, MAX_LENGTH_US);
    EXPECT_EQ(s.events.size(), 1u);
}

TEST(Midi, BrokenFontsAreRefused)
{
    struct Case {
        char const* name;
        std::function<void(FontParts&)> damage;
        std::function<void(std::string&)> cut;
    } const cases[] = {
        { "a sample past the data", [](FontParts& p) { p.end = 1u << 30; }, nullptr },
        { "a sample ending before its start", [](FontParts& p) { p.start = 300, p.end = 200; }, nullptr },
        { "a missing instrument",
            [](FontParts& p) {
                p.presetGens = { { 41, 7 } };
            },
            nullptr },
        { "a missing sample",
            [](FontParts& p) {
                p.instrumentGens = { { 53, 3 } };
            },
            nullptr },
        { "a zone past its generators", [](FontParts& p) { p.presetZoneEnd = 900; }, nullptr },
        { "cut in half", nullptr, [](std::string& f) { f.resize(f.size() / 2); } },
        { "cut at the end", nullptr, [](std::string& f) { f.pop_back(); } },
        { "a huge RIFF size", nullptr, [](std::string& f) { f.replace(4, 4, "\xF0\xFF\xFF\xFF", 4); } },
        { "no RIFF", nullptr, [](std::string& f) { f[0] = 'X'; } },
        { "a record of a bad size", nullptr,
            [](std::string& f) {
                size_t const at = f.find("shdr");
                f[at + 4] = char(f[at + 4] - 1);
            } },
        { "no sample data", nullptr, [](std::string& f) { f.replace(f.find("smpl"), 4, "xxxx"); } },
    };
    for (auto const& c : cases) {
        FontParts parts;
        if (c.damage)
            c.damage(parts);
        std::string file = parts.write();
        if (c.cut)
            c.cut(file);
        SoundFont font;
        std::string error;
        EXPECT_FALSE(readSoundFont(bytes(file), font, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Midi, ZonesOutsideTheirSampleAreSilent)
{
    // Offsets that move the sample outside the data leave the zone out.
    std::vector<std::vector<Gen>> const offsets = {
        { { 4, 100 } }, // start past the end (coarse)
        { { 1, -6000 } }, // end before the start
        { { 0, -10 } }, // start before the data
    };
    for (auto const& gens : offsets) {
        FontParts parts;
        parts.instrumentGens.insert(parts.instrumentGens.begin(), gens.begin(), gens.end());
        SoundFont const font = fontOf(parts);
        ASSERT_EQ(font.presets.size(), 1u);
        EXPECT_TRUE(font.presets[0].regions.empty());
        Pcm const pcm(renderWave(sequenceOf(midiOf(200)), font));
        EXPECT_EQ(pcm.rms(0, pcm.left.size()), 0);
    }
}

TEST(Midi, DrumsPlayOnChannelTenFromBank128)
{
    FontParts parts;
    parts.bank = 128;
    std::string const drum = smf(0, 1000, { std::string("\x00\x99\x24\x64\x81\x00\x89\x24\x00", 9) + END });
    std::string const melodic = smf(0, 1000, { std::string("\x00\x90\x24\x64\x81\x00\x80\x24\x00", 9) + END });
    Pcm const drums = render(drum, parts);
    Pcm const none = render(melodic, parts);
    EXPECT_GT(drums.rms(0, drums.left.size() / 2), 1000);
    EXPECT_EQ(none.rms(0, none.left.size()), 0);
}

TEST(Midi, ControllersShapeTheSound)
{
    // Pan hard right, then volume 0 half way through.
    std::string const events
        = std::string("\x00\xB0\x0A\x7F\x00\x90\x45\x64\x83\x68\xB0\x07\x00\x83\x68\x80\x45\x00", 18);
    Pcm const pcm = render(smf(0, 1000, { events + END }));
    size_t const half = pcm.left.size() / 2;
    double left = 0, right = 0;
    for (size_t i = 100; i < half - 100; ++i) {
        left += std::abs(pcm.left[i]);
        right += std::abs(pcm.right[i]);
    }
    EXPECT_GT(right, 20 * left);
    EXPECT_LT(pcm.rms(half + 200, pcm.left.size()), 1);
}

TEST(Midi, SustainPedalHoldsReleasedNotes)
{
    // A slow release makes the difference audible: pedal down, note off at
    // 50 ms, pedal up at 200 ms (the default tempo: 500 us a tick).
    FontParts parts;
    parts.instrumentGens.insert(parts.instrumentGens.begin(), { 38, 1800 }); // 2.8 s release
    std::string const events = std::string("\x00\xB0\x40\x7F\x00\x90\x45\x64\x64\x80\x45\x00\x82\x2C\xB0\x40\x00", 17);
    Sequence const s = sequenceOf(smf(0, 1000, { events + END }));
    Pcm const pcm(renderWave(s, fontOf(parts)));
    // Held by the pedal, the note is still loud at 175 ms.
    size_t const at = size_t(0.175 * SAMPLE_RATE);
    EXPECT_GT(pcm.rms(at - 2000, at), 0.8 * pcm.rms(2000, 4000));
    // The release rings on past the last event, up to the tail.
    EXPECT_NEAR(pcm.ms(), 200 + TAIL_US / 1000.0, 15);
}

// The fixtures of tests/fixtures/midi (make_midi.py), which seed the fuzz
// targets: a format 1 file in running status with its sine font.
TEST(Midi, TheFixturesPlay)
{
    auto read = [](char const* name) {
        std::ifstream in(std::string(QRV_SOURCE_DIR) + "/tests/fixtures/midi/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<uint8_t> const midi = read("chords.mid"), sf2 = read("sine.sf2");
    ASSERT_FALSE(midi.empty());
    ASSERT_FALSE(sf2.empty());
    Sequence s;
    SoundFont font;
    std::string error;
    ASSERT_TRUE(readSmf(midi, s, error)) << error;
    ASSERT_TRUE(readSoundFont(sf2, font, error)) << error;
    // Four program changes, 16 beats of four notes and two drums, on and off.
    EXPECT_EQ(s.events.size(), 4u + 16 * 6 * 2);
    // The last note ends at tick 3830, 960 ticks a second.
    EXPECT_NEAR(s.lengthUs / 1000.0, 3830 / 0.96, 1);
    // The font has no drums: the instruments sound, then their 1 s release
    // (960 cB of it) rings out.
    Pcm const pcm(renderWave(s, font));
    EXPECT_NEAR(pcm.ms(), 3830 / 0.96 + 960, 20);
    EXPECT_GT(pcm.rms(0, pcm.left.size() / 2), 1000);
}

TEST(Midi, VoicesStayWithinTheLimit)
{
    SoundFont const font = fontOf({});
    Synth synth(font);
    for (int key = 0; key < 128; ++key)
        synth.message(0x90, uint8_t(key), 100);
    EXPECT_EQ(synth.activeVoices(), MAX_VOICES);
    std::vector<float> out(2 * 512);
    synth.render(out.data(), 512);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
