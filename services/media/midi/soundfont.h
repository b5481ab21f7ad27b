// SoundFont 2 banks: the RIFF sfbk file read into presets whose zones are
// already resolved against their instruments, so a note finds its sounds
// by key and velocity alone. Every offset, index and count is checked: a
// sample header outside the sample data makes the font invalid; a zone whose
// offsets move its sample outside is left out (it sounds no note).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrv::midi {

// A sound of a preset: one instrument zone under one preset zone, with the
// generators of both (and of their global zones) summed.
struct Region {
    uint8_t keyLow = 0, keyHigh = 127;
    uint8_t velLow = 0, velHigh = 127;
    // Sample points in the font's sample data, offsets applied.
    uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    uint32_t sampleRate = 44100;
    int32_t rootKey = 60; // the overriding root key, else the sample's
    int32_t tuneCents = 0; // coarse, fine and the sample's correction
    int32_t scaleTuning = 100; // cents a key
    int32_t loopMode = 0; // 0 none, 1 continuous, 3 until released
    int32_t attenuationCb = 0; // centibels
    int32_t pan = 0; // -500 (left) .. 500 (right)
    int32_t exclusiveClass = 0;
    // The volume envelope: times in timecents, sustain in centibels.
    int32_t delay = -12000, attack = -12000, hold = -12000, decay = -12000, release = -12000;
    int32_t sustainCb = 0;
};

struct Preset {
    uint16_t bank = 0;
    uint16_t program = 0;
    std::vector<Region> regions;
};

// The most regions a font may resolve to: a few zones that name many
// instruments' many zones cannot multiply into unbounded memory.
inline constexpr size_t MAX_REGIONS = 1 << 20;

struct SoundFont {
    std::vector<int16_t> samples;
    std::vector<Preset> presets;

    // The preset of a bank and program, else program 0 of that bank's kind
    // (drums or melodic); null when the font has none.
    Preset const* find(uint16_t bank, uint16_t program) const;
};

// Reads a font; false and a message when it is no font to play with.
bool readSoundFont(std::span<uint8_t const> data, SoundFont& out, std::string& error);

} // namespace qrv::midi
