// A small SoundFont synthesizer: channel messages in, 16-bit stereo PCM at
// 44100 Hz out. Voices come from the zones a note's key and velocity select;
// each plays its sample with linear interpolation, its loop, tuning, pan,
// attenuation and volume envelope. Channel 10 plays drums (bank 128).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/media/midi/smf.h"
#include "services/media/midi/soundfont.h"

namespace qrv::midi {

inline constexpr int SAMPLE_RATE = 44100;
// Voices sounding at once; a note past this takes the place of the oldest.
inline constexpr size_t MAX_VOICES = 64;
// After the last event, notes still sounding ring this long at most.
inline constexpr int64_t TAIL_US = 2000000;

class Synth {
public:
    explicit Synth(SoundFont const& font);

    // One channel message (status 0x80..0xEF).
    void message(uint8_t status, uint8_t data1, uint8_t data2);
    // Adds `frames` stereo frames (interleaved left, right) to out.
    void render(float* out, size_t frames);
    size_t activeVoices() const;

private:
    struct Channel {
        uint16_t bank = 0;
        uint8_t program = 0;
        float volume = 100.0f / 127, expression = 1, pan = 0; // pan -1 .. 1
        float bendSemitones = 0, bendRange = 2;
        bool sustain = false;
        uint8_t rpnMsb = 127, rpnLsb = 127;
        Preset const* preset = nullptr;
    };
    struct Voice {
        Region const* region = nullptr;
        uint8_t channel = 0, key = 0;
        float velocityGain = 0;
        double position = 0, step = 0; // in samples of the font
        bool held = false; // the key is down
        bool sustained = false; // released under the sustain pedal
        // The envelope: its stage, the time in it and its level.
        enum Stage : uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Done } stage = Delay;
        double stageTime = 0, stageLength = 0;
        float level = 0; // amplitude 0..1
        double releaseCb = 0; // the attenuation the release starts from
        uint64_t started = 0;
    };

    void noteOn(uint8_t channel, uint8_t key, uint8_t velocity);
    void noteOff(uint8_t channel, uint8_t key);
    void controller(uint8_t channel, uint8_t number, uint8_t value);
    void release(Voice& v);
    void selectPreset(Channel& c, uint8_t channel);
    double pitchStep(Voice const& v) const;
    float envelope(Voice& v, double seconds);

    SoundFont const& m_font;
    Channel m_channels[16];
    std::vector<Voice> m_voices;
    uint64_t m_notes = 0;
};

// Renders a whole sequence with a font into a WAV file in memory (16-bit
// stereo PCM, 44100 Hz): the sequence's length plus the ring of the last
// notes (TAIL_US at most), never past MAX_LENGTH_US plus that tail.
// turn, if given, is called after each second of sound made, for a caller
// that must let others run meanwhile (a page that keeps drawing).
std::vector<uint8_t> renderWave(
    Sequence const& sequence, SoundFont const& font, std::function<void()> const& turn = {});

} // namespace qrv::midi
