// The synthesizer's voices and channels, and the offline render of a whole
// sequence into a WAV file.
#include "services/media/midi/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qrv::midi {

namespace {

// The envelope is computed this many frames apart and ramped between.
constexpr size_t ENVELOPE_FRAMES = 32;
// Below this (in centibels of attenuation) a voice is silent and ends.
constexpr double SILENT_CB = 960;
// The sum of many voices is scaled down before it is cut to 16 bits.
constexpr float MASTER_GAIN = 0.6f;
// Channels count from 0 here, so this is the one musicians call 10.
constexpr uint8_t DRUM_CHANNEL = 9;

// 1200 timecents double the time: 0 is 1 s and 1200 is 2 s. The clamp limits the result to between
// about 1 ms and 102 s, so it is never 0 and envelope() can divide by it.
double seconds(int32_t timecents)
{
    return std::exp2(std::clamp(timecents, -12000, 8000) / 1200.0);
}

// Centibels of attenuation to a linear factor: 0 gives 1, 200 gives 0.1.
float gainOf(double centibels)
{
    return float(std::pow(10.0, -centibels / 200.0));
}

// Overwrites bytes that must already exist, lowest byte first; it does not grow the vector.
void putLe(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

// Gives the 16 channels their first preset, so notes sound even when a file sends no program
// change.
Synth::Synth(SoundFont const& font)
    : m_font(font)
{
    for (uint8_t c = 0; c < 16; ++c) {
        m_channels[c].bank = c == DRUM_CHANNEL ? 128 : 0;
        selectPreset(m_channels[c], c);
    }
    // noteOn keeps the count at or below MAX_VOICES, so adding a voice does not reallocate.
    m_voices.reserve(MAX_VOICES);
}

// The drum channel stays with bank 128 whatever bank was sent. The preset may be null, and noteOn
// then plays nothing. Voices already sounding keep their own region.
void Synth::selectPreset(Channel& c, uint8_t channel)
{
    c.preset = m_font.find(channel == DRUM_CHANNEL ? 128 : c.bank, c.program);
}

void Synth::message(uint8_t status, uint8_t data1, uint8_t data2)
{
    uint8_t const channel = status & 0x0F;
    Channel& c = m_channels[channel];
    switch (status & 0xF0) {
    case 0x80:
        noteOff(channel, data1);
        break;
    case 0x90:
        // A note on with velocity 0 is a note off by the MIDI standard.
        if (data2)
            noteOn(channel, data1, data2);
        else
            noteOff(channel, data1);
        break;
    case 0xB0:
        controller(channel, data1, data2);
        break;
    case 0xC0:
        c.program = data1;
        selectPreset(c, channel);
        break;
    case 0xE0:
        // Two 7-bit halves, low one first, centred on 8192. With a range of 2, the largest value
        // 16383 gives 8191 / 8192 * 2, just under 2 semitones. The range is applied here, so
        // changing it later acts from the next bend message.
        c.bendSemitones = float((data1 | data2 << 7) - 8192) / 8192 * c.bendRange;
        break;
    default:
        break; // aftertouch is not played
    }
}

void Synth::controller(uint8_t channel, uint8_t number, uint8_t value)
{
    Channel& c = m_channels[channel];
    switch (number) {
    case 0:
        c.bank = value; // takes effect at the next program change
        break;
    case 6: // data entry: the pitch bend range, when that parameter is chosen
        if (c.rpnMsb == 0 && c.rpnLsb == 0)
            c.bendRange = value;
        break;
    case 7:
        // render() squares this: a value of 64 is about 0.5 here and a gain of about 0.25.
        c.volume = value / 127.0f;
        break;
    case 10:
        // 0 is full left (-1), 64 the centre and 127 just short of full right (0.98).
        c.pan = (value - 64) / 64.0f;
        break;
    case 11:
        c.expression = value / 127.0f;
        break;
    case 64:
        c.sustain = value >= 64;
        // Lifting the pedal ends the notes whose keys are already up; keys still held sound on.
        if (!c.sustain) {
            for (auto& v : m_voices) {
                if (v.channel == channel && v.sustained)
                    release(v);
            }
        }
        break;
    case 100:
        c.rpnLsb = value;
        break;
    case 101:
        c.rpnMsb = value;
        break;
    case 120: // all sound off
        // Drops the voices at once, without their release.
        std::erase_if(m_voices, [&](Voice const& v) { return v.channel == channel; });
        break;
    case 121: // reset controllers
        // Program, bank and bend range are left as they are.
        c.volume = 100.0f / 127;
        c.expression = 1;
        c.pan = 0;
        c.bendSemitones = 0;
        c.sustain = false;
        break;
    case 123: // all notes off
        for (auto& v : m_voices) {
            if (v.channel == channel)
                release(v);
        }
        break;
    default:
        break;
    }
}

// Starts one voice for each region of the channel's preset that covers the key and velocity, so a
// single note may take several voices.
void Synth::noteOn(uint8_t channel, uint8_t key, uint8_t velocity)
{
    Channel const& c = m_channels[channel];
    if (!c.preset)
        return;
    // A key struck again stops its last sound (as a struck string does).
    for (auto& v : m_voices) {
        if (v.channel == channel && v.key == key && v.held)
            release(v);
    }
    // Counts notes, not voices: the voices of one note share the number, which serves as their age
    // when room is needed.
    ++m_notes;
    for (auto const& r : c.preset->regions) {
        if (key < r.keyLow || key > r.keyHigh || velocity < r.velLow || velocity > r.velHigh)
            continue;
        if (r.exclusiveClass) {
            // One sound of a class at a time: an open hi-hat is cut by the closed.
            std::erase_if(m_voices,
                [&](Voice const& v) { return v.channel == channel && v.region->exclusiveClass == r.exclusiveClass; });
        }
        if (m_voices.size() >= MAX_VOICES) {
            // The oldest released voice makes room, else the oldest.
            auto oldest = std::min_element(m_voices.begin(), m_voices.end(), [](Voice const& a, Voice const& b) {
                bool const ar = a.stage == Voice::Release, br = b.stage == Voice::Release;
                // A released voice sorts before one that is not; among equals the lower note
                // number, the older, comes first.
                return ar != br ? ar : a.started < b.started;
            });
            m_voices.erase(oldest);
        }
        Voice v;
        // Points into the font's presets, so these must not change or move while the voice lives.
        v.region = &r;
        v.channel = channel;
        v.key = key;
        // Loudness follows the square of velocity: 64 gives 4096 / 16129, about 0.25.
        v.velocityGain = float(velocity * velocity) / (127.0f * 127.0f);
        v.position = r.start;
        v.held = true;
        v.started = m_notes;
        m_voices.push_back(v);
    }
}

// With the pedal down the key counts as up but the voice plays on, marked sustained, until
// controller 64 releases it.
void Synth::noteOff(uint8_t channel, uint8_t key)
{
    for (auto& v : m_voices) {
        if (v.channel != channel || v.key != key || !v.held)
            continue;
        v.held = false;
        if (m_channels[channel].sustain)
            v.sustained = true;
        else
            release(v);
    }
}

void Synth::release(Voice& v)
{
    v.held = false;
    v.sustained = false;
    // A voice already fading must not start its release again, or it would last longer.
    if (v.stage == Voice::Release || v.stage == Voice::Done)
        return;
    // Starts the fade from the level reached, even in the middle of the attack, so there is no
    // jump: a level of 0.1 becomes 200 centibels. A level of 0 has no logarithm and counts as
    // silent.
    v.releaseCb = v.level > 0 ? std::min(SILENT_CB, -200.0 * std::log10(double(v.level))) : SILENT_CB;
    v.stage = Voice::Release;
    v.stageTime = 0;
}

// Sample points to advance per output frame. Key 72 on root 60 at 100 cents a key is 1200 cents,
// which doubles the ratio of the two rates.
double Synth::pitchStep(Voice const& v) const
{
    Region const& r = *v.region;
    double const cents
        = double(v.key - r.rootKey) * r.scaleTuning + r.tuneCents + 100.0 * m_channels[v.channel].bendSemitones;
    // Far above any note: a hostile tuning cannot make a voice skip its data.
    return std::min(64.0, std::exp2(cents / 1200.0) * r.sampleRate / SAMPLE_RATE);
}

// Advances the envelope by dt seconds and returns the level at the end of that time. It loops
// because one step may finish several short stages.
float Synth::envelope(Voice& v, double dt)
{
    Region const& r = *v.region;
    v.stageTime += dt;
    while (true) {
        switch (v.stage) {
        case Voice::Delay:
        case Voice::Attack:
        case Voice::Hold: {
            double const length = seconds(v.stage == Voice::Delay ? r.delay
                    : v.stage == Voice::Attack                    ? r.attack
                                                                  : r.hold);
            if (v.stageTime < length) {
                v.level = v.stage == Voice::Delay ? 0.0f
                    : v.stage == Voice::Attack    ? float(v.stageTime / length)
                                                  : 1.0f;
                return v.level;
            }
            // Carries the time left over into the next stage: 1.5 ms into a delay of 0.98 ms
            // leaves 0.52 ms of attack.
            v.stageTime -= length;
            // Relies on Delay, Attack, Hold and Decay being consecutive in the enum.
            v.stage = Voice::Stage(v.stage + 1);
            break;
        }
        case Voice::Decay: {
            // Decay and release times are those of a fall of 100 dB.
            double const cb = 1000.0 * v.stageTime / seconds(r.decay);
            if (cb < r.sustainCb)
                return v.level = gainOf(cb);
            v.stage = Voice::Sustain;
            break;
        }
        case Voice::Sustain:
            // A sustain this quiet cannot be heard, so the voice ends without waiting for a note
            // off.
            if (r.sustainCb >= SILENT_CB) {
                v.stage = Voice::Done;
                break;
            }
            return v.level = gainOf(r.sustainCb);
        case Voice::Release: {
            // From 200 centibels with a release time of 1 s, silence at 960 comes after 0.76 s.
            double const cb = v.releaseCb + 1000.0 * v.stageTime / seconds(r.release);
            if (cb < SILENT_CB)
                return v.level = gainOf(cb);
            v.stage = Voice::Done;
            break;
        }
        case Voice::Done:
            return v.level = 0;
        }
    }
}

// Adds to out, which holds interleaved left and right, so the caller clears it first. Volume, pan
// and pitch are read once per call; a message therefore has to fall between two calls to be heard
// on time.
void Synth::render(float* out, size_t frames)
{
    int16_t const* samples = m_font.samples.data();
    for (auto& v : m_voices) {
        Region const& r = *v.region;
        Channel const& c = m_channels[v.channel];
        float const pan = std::clamp(c.pan + r.pan / 500.0f, -1.0f, 1.0f);
        // Maps -1..1 to 0..90 degrees. Cosine and sine keep the power constant across the field:
        // the centre gives both sides about 0.71.
        float const angle = (pan + 1) * std::numbers::pi_v<float> / 4;
        float const gain = MASTER_GAIN * v.velocityGain * gainOf(r.attenuationCb) * c.volume * c.volume * c.expression
            * c.expression;
        float const left = gain * std::cos(angle), right = gain * std::sin(angle);
        double const step = pitchStep(v);
        for (size_t done = 0; done < frames && v.stage != Voice::Done;) {
            size_t const n = std::min(ENVELOPE_FRAMES, frames - done);
            float const from = v.level;
            // If this ends the voice, the frames below still ramp down to 0 before the outer loop
            // stops.
            float const to = envelope(v, double(n) / SAMPLE_RATE);
            for (size_t i = 0; i < n; ++i) {
                // Mode 3 leaves the loop on release and plays on to the sample's end.
                bool const looping = r.loopMode == 1 || (r.loopMode == 3 && v.stage != Voice::Release);
                if (looping && v.position >= r.loopEnd)
                    v.position = r.loopStart + std::fmod(v.position - r.loopStart, double(r.loopEnd - r.loopStart));
                auto const at = size_t(v.position);
                // Interpolation needs a following point, so an unlooped voice ends at its last
                // one.
                if (at + 1 >= r.end && !looping) {
                    v.stage = Voice::Done;
                    break;
                }
                // The next point of a loop's last one is its first.
                size_t const next = looping && at + 1 >= r.loopEnd ? r.loopStart : at + 1;
                float const frac = float(v.position - double(at));
                float const s = (samples[at] + (samples[next] - samples[at]) * frac) / 32768.0f;
                // The last frame lands exactly on the new level, where the next ramp begins.
                float const level = from + (to - from) * float(i + 1) / float(n);
                out[2 * (done + i)] += s * level * left;
                out[2 * (done + i) + 1] += s * level * right;
                v.position += step;
            }
            done += n;
        }
    }
    // Erased only now, as removing voices inside the loop would upset its iteration.
    std::erase_if(m_voices, [](Voice const& v) { return v.stage == Voice::Done; });
}

size_t Synth::activeVoices() const
{
    return m_voices.size();
}

// Renders in blocks cut at event times, so that a message takes effect on its own frame. After the
// sequence ends, voices may ring on for up to TAIL_US.
std::vector<uint8_t> renderWave(Sequence const& sequence, SoundFont const& font, std::function<void()> const& turn)
{
    // Rounds down to a whole frame; negative times count as 0.
    auto frameOf = [](int64_t us) { return uint64_t(std::max<int64_t>(0, us)) * SAMPLE_RATE / 1000000; };
    uint64_t const endFrame = frameOf(std::min(sequence.lengthUs, MAX_LENGTH_US));
    uint64_t const tailEnd = endFrame + frameOf(TAIL_US);
    constexpr size_t HEADER = 44, BLOCK = 256;
    std::vector<uint8_t> wave(HEADER);
    // 4 bytes a frame, enough up to endFrame; a tail may still make the vector grow.
    wave.reserve(HEADER + endFrame * 4);
    Synth synth(font);
    float mix[BLOCK * 2];
    size_t next = 0;
    auto const& events = sequence.events;
    for (uint64_t frame = 0;;) {
        // Events on the same frame are sent in sequence order before any sound of that frame is
        // made.
        while (next < events.size() && frameOf(events[next].us) <= frame) {
            synth.message(events[next].status, events[next].data1, events[next].data2);
            ++next;
        }
        if (next == events.size() && frame >= endFrame && (synth.activeVoices() == 0 || frame >= tailEnd))
            break;
        uint64_t n = BLOCK;
        if (next < events.size())
            n = std::min(n, frameOf(events[next].us) - frame);
        // Stopping exactly on endFrame lets the test for silent voices run there.
        n = std::min(n, (frame < endFrame ? endFrame : tailEnd) - frame);
        std::fill_n(mix, n * 2, 0.0f);
        synth.render(mix, n);
        for (size_t i = 0; i < n * 2; ++i) {
            // Clamped before the conversion, so a loud mix flattens at 32767 and does not wrap
            // round to the opposite sign.
            auto const v = int16_t(std::lrint(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
            wave.push_back(uint8_t(v & 0xFF));
            wave.push_back(uint8_t(uint16_t(v) >> 8));
        }
        // True when this block crosses a whole second of sound.
        if (turn && (frame + n) / SAMPLE_RATE != frame / SAMPLE_RATE)
            turn();
        frame += n;
    }
    // The sizes are known only now, so the header is written into the 44 bytes set aside at the
    // start.
    uint32_t const dataBytes = uint32_t(wave.size() - HEADER);
    std::copy_n("RIFF\0\0\0\0WAVEfmt ", 16, wave.begin());
    // 36 is the rest of the header after this field: 44 less the first 8 bytes.
    putLe(wave, 4, 36 + dataBytes, 4);
    putLe(wave, 16, 16, 4);
    putLe(wave, 20, 1, 2); // PCM
    putLe(wave, 22, 2, 2); // stereo
    putLe(wave, 24, SAMPLE_RATE, 4);
    // Bytes per second: 2 channels of 2 bytes make 4 a frame.
    putLe(wave, 28, SAMPLE_RATE * 4, 4);
    putLe(wave, 32, 4, 2);
    putLe(wave, 34, 16, 2);
    std::copy_n("data", 4, wave.begin() + 36);
    putLe(wave, 40, dataBytes, 4);
    return wave;
}

} // namespace qrv::midi
