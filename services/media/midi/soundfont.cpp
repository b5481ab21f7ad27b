// SoundFont 2 banks: the chunk walk, the hydra records (phdr, pbag, pgen,
// inst, ibag, igen, shdr) checked index by index, and the resolution of
// preset zones over instrument zones into Regions.
#include "services/media/midi/soundfont.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "services/media/midi/riff.h"
#include "services/picture/image.h"

namespace qrv::midi {

namespace {

using picture::ByteReader;

// Generator numbers used here.
enum Gen : uint16_t {
    START_OFFSET = 0,
    END_OFFSET = 1,
    LOOP_START_OFFSET = 2,
    LOOP_END_OFFSET = 3,
    // The coarse offsets count steps of 32768 sample points; makeRegion adds them to the fine
    // offset of the same point.
    START_COARSE = 4,
    END_COARSE = 12,
    PAN = 17,
    DELAY_VOL = 33,
    ATTACK_VOL = 34,
    HOLD_VOL = 35,
    DECAY_VOL = 36,
    SUSTAIN_VOL = 37,
    RELEASE_VOL = 38,
    INSTRUMENT = 41,
    KEY_RANGE = 43,
    VEL_RANGE = 44,
    LOOP_START_COARSE = 45,
    ATTENUATION = 48,
    LOOP_END_COARSE = 50,
    COARSE_TUNE = 51,
    FINE_TUNE = 52,
    SAMPLE_ID = 53,
    SAMPLE_MODES = 54,
    SCALE_TUNING = 56,
    EXCLUSIVE_CLASS = 57,
    ROOT_KEY = 58,
    // Sizes the arrays in Gens. zones() drops generator numbers from here up, so a number read
    // from the file can index those arrays.
    GEN_COUNT = 61,
};

// One zone's generator amounts as raw 16-bit values. The set flags tell an amount given as 0 from
// one not given, which matters for INSTRUMENT and SAMPLE_ID, where 0 is a valid index.
struct Gens {
    std::array<int16_t, GEN_COUNT> value {};
    std::array<bool, GEN_COUNT> set {};

    // Replaces and does not add: amounts given in over win, the others stay. This is how a zone
    // overrides its global zone; preset amounts are added to instrument amounts later, in
    // makeRegion.
    void apply(Gens const& over)
    {
        for (int g = 0; g < GEN_COUNT; ++g) {
            if (over.set[g]) {
                value[g] = over.value[g];
                set[g] = true;
            }
        }
    }
    // A range keeps its lowest value in the low byte and its highest in the high byte: 0x483C is
    // 60 to 72.
    uint8_t low(Gen g) const { return uint8_t(value[g] & 0xFF); }
    uint8_t high(Gen g) const { return uint8_t(uint16_t(value[g]) >> 8); }
};

// The amounts an instrument zone has before its global zone and itself are applied. No set flag is
// raised, since makeRegion reads instrument amounts without looking at the flags.
Gens instrumentDefaults()
{
    Gens g;
    // Timecents: -12000 is 2^-10 s, about 1 ms, so an envelope stage that is not given is nearly
    // instant.
    for (Gen t : { DELAY_VOL, ATTACK_VOL, HOLD_VOL, DECAY_VOL, RELEASE_VOL })
        g.value[t] = -12000;
    // Low byte 0 and high byte 127: the full range.
    g.value[KEY_RANGE] = g.value[VEL_RANGE] = 0x7F00;
    g.value[SCALE_TUNING] = 100;
    // Outside 0..127, so makeRegion falls back to the pitch in the sample header.
    g.value[ROOT_KEY] = -1;
    return g;
}

struct Bag {
    uint16_t gen;
};

// The bag field is the index of the entry's first zone; the zones run up to the bag of the next
// entry. Instruments have no program or bank and keep 0 there.
struct Header {
    uint16_t program, bank, bag;
};

// Positions are in sample points, not bytes. Bit 0x8000 of type marks a sample held in ROM, whose
// data is not in the file.
struct SampleHeader {
    uint32_t start, end, loopStart, loopEnd, rate;
    uint8_t pitch;
    int8_t correction;
    uint16_t type;
};

// The hydra: each list ends with a terminal record that only bounds the one
// before it.
struct Hydra {
    std::vector<Header> presets, instruments;
    std::vector<Bag> presetBags, instrumentBags;
    // Pairs of a generator number and its raw amount, in file order.
    std::vector<std::pair<uint16_t, int16_t>> presetGens, instrumentGens;
    std::vector<SampleHeader> samples;
};

// Gives false back so that a caller can set the message and leave in one statement.
bool fail(std::string& error, char const* message)
{
    error = message;
    return false;
}

// The records of a chunk of `size` bytes, `record` bytes each.
template<typename T, typename Read>
bool readRecords(ByteReader& r, uint32_t size, size_t record, std::vector<T>& out, Read read)
{
    // Two records are the least that make sense, one real entry and the terminal one. Later code
    // relies on this when it reads entry index + 1 or calls back().
    if (size % record != 0 || size / record < 2)
        return false;
    out.resize(size / record);
    for (auto& item : out)
        read(r, item);
    return !r.failed();
}

// Takes the lists in whatever order they come and passes over other chunks, such as the modulator
// lists. Indices between lists are not looked at here, since the list they point into may not be
// read yet; zones() and resolve() check them.
bool readHydra(ByteReader& r, Hydra& h, std::string& error)
{
    RiffChunk chunk;
    for (ChunkRead read; (read = nextRiffChunk(r, chunk)) != ChunkRead::End;) {
        if (read == ChunkRead::Truncated)
            return fail(error, "a truncated pdta chunk");
        ByteReader c = chunk.body();
        uint32_t const size = chunk.size;
        auto is = [&](char const* tag) { return chunk.is(tag); };
        bool ok = true;
        if (is("phdr") || is("inst")) {
            bool const preset = is("phdr");
            // A preset record is 20 + 2 + 2 + 2 + 12 = 38 bytes, an instrument record 20 + 2 = 22.
            // The callback must consume exactly that many, or the records after it would be read
            // shifted.
            ok = readRecords(
                c, size, preset ? 38 : 22, preset ? h.presets : h.instruments, [&](ByteReader& b, Header& x) {
                    b.take(20); // name
                    if (preset) {
                        x.program = b.u16();
                        x.bank = b.u16();
                    } else {
                        x.program = x.bank = 0;
                    }
                    x.bag = b.u16();
                    if (preset)
                        b.take(12); // library, genre, morphology
                });
        } else if (is("pbag") || is("ibag")) {
            ok = readRecords(c, size, 4, is("pbag") ? h.presetBags : h.instrumentBags, [](ByteReader& b, Bag& x) {
                x.gen = b.u16();
                b.u16(); // modulators are not used
            });
        } else if (is("pgen") || is("igen")) {
            ok = readRecords(c, size, 4, is("pgen") ? h.presetGens : h.instrumentGens,
                [](ByteReader& b, std::pair<uint16_t, int16_t>& x) {
                    x.first = b.u16();
                    x.second = int16_t(b.u16());
                });
        } else if (is("shdr")) {
            // 20 bytes of name, five 32-bit fields, two single bytes and two 16-bit fields: 46.
            ok = readRecords(c, size, 46, h.samples, [](ByteReader& b, SampleHeader& x) {
                b.take(20);
                x.start = b.u32();
                x.end = b.u32();
                x.loopStart = b.u32();
                x.loopEnd = b.u32();
                x.rate = b.u32();
                x.pitch = b.u8();
                x.correction = int8_t(b.u8());
                b.u16(); // link
                x.type = b.u16();
            });
        }
        if (!ok)
            return fail(error, "a pdta list of a bad size");
    }
    // A chunk that was read left at least two records, so an empty list means that its chunk never
    // came.
    if (h.presets.empty() || h.instruments.empty() || h.presetBags.empty() || h.instrumentBags.empty()
        || h.presetGens.empty() || h.instrumentGens.empty() || h.samples.empty())
        return fail(error, "a pdta list is missing");
    return true;
}

// The zones [first, last) of a header list entry, each as its generators;
// false when an index points outside its list.
bool zones(std::vector<Header> const& headers, size_t index, std::vector<Bag> const& bags,
    std::vector<std::pair<uint16_t, int16_t>> const& gens, std::vector<Gens>& out)
{
    out.clear();
    // Reads the entry after index too, so index must not be that of the terminal record; the
    // callers make sure. Bags 4 and 7 give the zones 4, 5 and 6.
    size_t const first = headers[index].bag, last = headers[index + 1].bag;
    // last itself must be a valid bag, because the final zone takes its end from bags[last].
    if (first > last || last >= bags.size())
        return false;
    for (size_t z = first; z < last; ++z) {
        size_t const g0 = bags[z].gen, g1 = bags[z + 1].gen;
        // g1 may equal the list's size, as it is only an end and is not read.
        if (g0 > g1 || g1 > gens.size())
            return false;
        Gens zone;
        for (size_t g = g0; g < g1; ++g) {
            // When a zone gives the same generator twice, the later amount stays.
            if (gens[g].first < GEN_COUNT) {
                zone.value[gens[g].first] = gens[g].second;
                zone.set[gens[g].first] = true;
            }
        }
        out.push_back(zone);
    }
    return true;
}

// A region from an instrument zone (its generators final) under a preset
// zone (its generators added); false when the zone cannot sound.
bool makeRegion(Gens const& inst, Gens const& preset, SampleHeader const& s, size_t sampleCount, Region& out)
{
    // The instrument's amount plus the preset's, if the preset gives one. Widening to 32 bits
    // keeps the sum of two 16-bit amounts from overflowing.
    auto sum = [&](Gen g) {
        // Sample points, the sample mode, the root key and the class belong
        // to instruments alone.
        bool const instrumentOnly = g <= END_COARSE || g == LOOP_START_COARSE || g == LOOP_END_COARSE
            || g == SAMPLE_MODES || g == ROOT_KEY || g == EXCLUSIVE_CLASS;
        return int32_t(inst.value[g]) + (instrumentOnly || !preset.set[g] ? 0 : int32_t(preset.value[g]));
    };
    // The region answers only where both ranges meet: 36..60 in the instrument and 48..127 in the
    // preset leave 48..60. Ranges that do not meet end up with low above high and are turned away
    // below.
    out.keyLow = std::max(inst.low(KEY_RANGE), preset.low(KEY_RANGE));
    out.keyHigh = std::min(inst.high(KEY_RANGE), preset.high(KEY_RANGE));
    out.velLow = std::max(inst.low(VEL_RANGE), preset.low(VEL_RANGE));
    out.velHigh = std::min(inst.high(VEL_RANGE), preset.high(VEL_RANGE));
    if (out.keyLow > out.keyHigh || out.velLow > out.velHigh || s.rate == 0 || s.rate > 1000000 || (s.type & 0x8000))
        return false;
    // 64 bits hold a 32-bit position plus offsets of either sign, so the bounds check below sees
    // the true value. A start of 1000 with offset 24 and coarse offset 2 gives 1000 + 24 + 65536 =
    // 66560.
    int64_t const start = int64_t(s.start) + sum(START_OFFSET) + int64_t(sum(START_COARSE)) * 32768;
    int64_t const end = int64_t(s.end) + sum(END_OFFSET) + int64_t(sum(END_COARSE)) * 32768;
    int64_t const loopStart = int64_t(s.loopStart) + sum(LOOP_START_OFFSET) + int64_t(sum(LOOP_START_COARSE)) * 32768;
    int64_t const loopEnd = int64_t(s.loopEnd) + sum(LOOP_END_OFFSET) + int64_t(sum(LOOP_END_COARSE)) * 32768;
    // end is one past the last point, so it may equal sampleCount. From here on start and end fit
    // 32 bits and lie within the data.
    if (start < 0 || start >= end || end > int64_t(sampleCount))
        return false;
    out.start = uint32_t(start);
    out.end = uint32_t(end);
    // Only the low two bits choose the mode; 2 is treated as no loop.
    out.loopMode = sum(SAMPLE_MODES) & 3;
    if (out.loopMode == 2)
        out.loopMode = 0;
    // A loop outside the sample, or too short to step through, plays as none.
    if (out.loopMode && (loopStart < start || loopEnd > end || loopEnd - loopStart < 2))
        out.loopMode = 0;
    out.loopStart = out.loopMode ? uint32_t(loopStart) : 0;
    out.loopEnd = out.loopMode ? uint32_t(loopEnd) : 0;
    out.sampleRate = s.rate;
    int32_t const root = sum(ROOT_KEY);
    // The first of these that is a valid key: the generator, the sample's own pitch, then 60.
    out.rootKey = root >= 0 && root <= 127 ? root : (s.pitch <= 127 ? s.pitch : 60);
    // Coarse tuning is in semitones: coarse -1, fine 20 and correction 5 give -75 cents.
    out.tuneCents = sum(COARSE_TUNE) * 100 + sum(FINE_TUNE) + s.correction;
    out.scaleTuning = sum(SCALE_TUNING);
    out.attenuationCb = std::clamp(sum(ATTENUATION), 0, 1440);
    out.pan = std::clamp(sum(PAN), -500, 500);
    out.exclusiveClass = sum(EXCLUSIVE_CLASS);
    // Adding timecents multiplies times: a preset amount of 1200 doubles the instrument's. The
    // sums stay unclamped here; seconds() in the synthesizer limits them.
    out.delay = sum(DELAY_VOL);
    out.attack = sum(ATTACK_VOL);
    out.hold = sum(HOLD_VOL);
    out.decay = sum(DECAY_VOL);
    out.sustainCb = std::clamp(sum(SUSTAIN_VOL), 0, 1440);
    out.release = sum(RELEASE_VOL);
    return true;
}

// Flattens presets, their zones, the instruments and their zones into one list of Regions per
// preset. On failure out may hold some presets already, and readSoundFont clears them.
bool resolve(Hydra const& h, size_t sampleCount, SoundFont& out, std::string& error)
{
    // The terminal record and ROM samples are exempt, as their positions do not refer to this
    // file's data.
    for (auto const& s : h.samples) {
        if (&s != &h.samples.back() && !(s.type & 0x8000) && (s.start > s.end || s.end > sampleCount))
            return fail(error, "a sample outside the sample data");
    }
    size_t regions = 0;
    std::vector<Gens> presetZones, instrumentZones;
    // Stops before the terminal record, which is no preset.
    for (size_t p = 0; p + 1 < h.presets.size(); ++p) {
        if (!zones(h.presets, p, h.presetBags, h.presetGens, presetZones))
            return fail(error, "a preset zone outside its list");
        Preset preset;
        preset.bank = h.presets[p].bank;
        preset.program = h.presets[p].program;
        Gens presetGlobal;
        presetGlobal.value[KEY_RANGE] = presetGlobal.value[VEL_RANGE] = 0x7F00;
        for (size_t z = 0; z < presetZones.size(); ++z) {
            Gens pz = presetGlobal;
            pz.apply(presetZones[z]);
            // A zone without an instrument is the global zone if it comes first and is ignored
            // anywhere else. Zones after it start from its amounts.
            if (!presetZones[z].set[INSTRUMENT]) {
                if (z == 0)
                    presetGlobal = pz; // the global zone
                continue;
            }
            // Indices are unsigned: read as int16_t, those above 32767 would turn negative.
            size_t const i = uint16_t(presetZones[z].value[INSTRUMENT]);
            if (i + 1 >= h.instruments.size())
                return fail(error, "a preset names a missing instrument");
            if (!zones(h.instruments, i, h.instrumentBags, h.instrumentGens, instrumentZones))
                return fail(error, "an instrument zone outside its list");
            // Begun afresh for each use of an instrument, so one instrument's global zone does not
            // leak into the next.
            Gens global = instrumentDefaults();
            for (size_t iz = 0; iz < instrumentZones.size(); ++iz) {
                Gens zone = global;
                zone.apply(instrumentZones[iz]);
                if (!instrumentZones[iz].set[SAMPLE_ID]) {
                    if (iz == 0)
                        global = zone;
                    continue;
                }
                size_t const s = uint16_t(instrumentZones[iz].value[SAMPLE_ID]);
                if (s + 1 >= h.samples.size())
                    return fail(error, "a zone names a missing sample");
                Region region;
                // A zone that cannot sound is left out and the rest of the font still loads.
                if (!makeRegion(zone, pz, h.samples[s], sampleCount, region))
                    continue;
                // Counted over the whole font, not per preset.
                if (++regions > MAX_REGIONS)
                    return fail(error, "too many zones");
                preset.regions.push_back(region);
            }
        }
        out.presets.push_back(std::move(preset));
    }
    return true;
}

} // namespace

// Tries the exact preset, then the same program in bank 0 or 128, then program 0 there. Bank 8,
// program 5 looks for (8, 5), (0, 5) and (0, 0), while bank 128 never falls back to a melodic
// preset. The result points into presets and lasts only as long as that vector is unchanged.
Preset const* SoundFont::find(uint16_t bank, uint16_t program) const
{
    uint16_t const kind = bank == 128 ? 128 : 0;
    for (auto [b, p] : { std::pair { bank, program }, std::pair { kind, program }, std::pair { kind, uint16_t(0) } }) {
        for (auto const& preset : presets) {
            if (preset.bank == b && preset.program == p)
                return &preset;
        }
    }
    return nullptr;
}

bool readSoundFont(std::span<uint8_t const> data, SoundFont& out, std::string& error)
{
    out = {};
    ByteReader r(data.data(), data.size());
    uint8_t const* riff = r.take(4);
    uint32_t const riffSize = r.u32();
    uint8_t const* form = r.take(4);
    // failed() comes first, so that memcmp does not look at bytes that could not be read.
    if (r.failed() || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(form, "sfbk", 4) != 0)
        return fail(error, "no SoundFont header");
    // The RIFF size counts the 4 bytes of the form type, which are already taken. Bytes after the
    // stated size are ignored.
    if (riffSize < 4 || !r.has(riffSize - 4))
        return fail(error, "a truncated SoundFont");
    ByteReader body(r.take(riffSize - 4), riffSize - 4);
    Hydra hydra;
    bool haveSamples = false, haveHydra = false;
    RiffChunk chunk;
    for (ChunkRead read; (read = nextRiffChunk(body, chunk)) != ChunkRead::End;) {
        if (read == ChunkRead::Truncated)
            return fail(error, "a truncated SoundFont list");
        // The size test guarantees the 4 bytes of the list type taken next.
        if (!chunk.is("LIST") || chunk.size < 4)
            continue;
        ByteReader list = chunk.body();
        uint8_t const* type = list.take(4);
        if (std::memcmp(type, "sdta", 4) == 0) {
            RiffChunk sub;
            for (ChunkRead subRead; (subRead = nextRiffChunk(list, sub)) != ChunkRead::End;) {
                if (subRead == ChunkRead::Truncated)
                    return fail(error, "a truncated sample chunk");
                if (!sub.is("smpl"))
                    continue;
                // An odd last byte makes no sample and is dropped.
                out.samples.resize(sub.size / 2);
                for (size_t i = 0; i < out.samples.size(); ++i)
                    out.samples[i] = int16_t(sub.data[2 * i] | sub.data[2 * i + 1] << 8);
                haveSamples = true;
            }
        } else if (std::memcmp(type, "pdta", 4) == 0) {
            if (!readHydra(list, hydra, error))
                return false;
            haveHydra = true;
        }
    }
    if (!haveSamples || !haveHydra)
        return fail(error, haveSamples ? "no preset data" : "no sample data");
    // Runs after the whole walk, because the bounds checks need the sample count and the two lists
    // may come in either order.
    if (!resolve(hydra, out.samples.size(), out, error)) {
        out = {};
        return false;
    }
    return true;
}

} // namespace qrv::midi
