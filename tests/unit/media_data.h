// Media files the media tests and benchmarks make themselves: a PCM wave
// and a one-note MIDI file.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace qrv::test {

inline void putLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i) & 0xFF);
}

// A 16-bit mono PCM wave of a 440 Hz tone, ms milliseconds at 8000 Hz.
inline std::string waveOf(int ms)
{
    uint32_t const rate = 8000, samples = rate * uint32_t(ms) / 1000;
    std::string s = "RIFF";
    putLe(s, 36 + samples * 2, 4);
    s += "WAVEfmt ";
    putLe(s, 16, 4);
    putLe(s, 1, 2); // PCM
    putLe(s, 1, 2); // mono
    putLe(s, rate, 4);
    putLe(s, rate * 2, 4);
    putLe(s, 2, 2);
    putLe(s, 16, 2);
    s += "data";
    putLe(s, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
        putLe(s, uint32_t(int16_t(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate))) & 0xFFFF, 2);
    return s;
}

// A standard MIDI file (format 0) holding one note of ms milliseconds: a
// tempo of one second a quarter and 1000 ticks a quarter make a tick 1 ms.
inline std::string midiOf(int ms)
{
    auto varLength = [](uint32_t v) {
        std::string out(1, char(v & 0x7F));
        while (v >>= 7)
            out.insert(out.begin(), char(0x80 | (v & 0x7F)));
        return out;
    };
    std::string track;
    track += std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7); // tempo 1000000 us a quarter
    track += std::string("\x00\x90\x3C\x64", 4); // note on
    track += varLength(uint32_t(ms)) + std::string("\x80\x3C\x00", 3); // note off
    track += std::string("\x00\xFF\x2F\x00", 4); // end of track
    auto be = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char(v >> (8 * i) & 0xFF);
        return out;
    };
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(1000, 2) + "MTrk" + be(uint32_t(track.size()), 4) + track;
}

} // namespace qrv::test
