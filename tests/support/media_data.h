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
// tempo of one second a quarter and 1000 ticks a quarter make a tick 1 ms
// (division: the header's ticks a quarter; 0 gives a file without timing).
inline std::string midiOf(int ms, uint16_t division = 1000)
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
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(division, 2) + "MTrk" + be(uint32_t(track.size()), 4) + track;
}

// An uncompressed AVI of one 24-bit frame whose headers claim width x
// height pixels while the file holds only `bytes` bytes of picture.
inline std::string rawAviOf(uint32_t width, uint32_t height, uint32_t bytes)
{
    auto chunk = [](char const* id, std::string const& body) {
        std::string c = id;
        putLe(c, uint32_t(body.size()), 4);
        return c + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
    };
    auto list = [&](char const* type, std::string const& body) {
        std::string b = type;
        return chunk("LIST", b + body);
    };
    std::string avih;
    for (uint32_t v : { 50000u, 0u, 0u, 0x10u, 1u, 0u, 1u, bytes, width, height, 0u, 0u, 0u, 0u })
        putLe(avih, v, 4);
    std::string strh = "vids";
    strh += std::string(4, '\0'); // no codec: raw frames
    for (uint32_t v : { 0u, 0u, 0u, 1u, 20u, 0u, 1u, bytes, 0xFFFFFFFFu, 0u })
        putLe(strh, v, 4);
    putLe(strh, 0, 4); // frame rectangle (16-bit fields)
    putLe(strh, 0, 4);
    std::string strf;
    putLe(strf, 40, 4);
    putLe(strf, width, 4);
    putLe(strf, height, 4);
    putLe(strf, 1, 2);
    putLe(strf, 24, 2);
    for (int i = 0; i < 6; ++i)
        putLe(strf, i == 1 ? bytes : 0, 4);
    std::string const hdrl
        = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    std::string const movi = list("movi", chunk("00db", std::string(bytes, '\x40')));
    std::string body = "AVI " + hdrl + movi;
    std::string riff = "RIFF";
    putLe(riff, uint32_t(body.size()), 4);
    return riff + body;
}

} // namespace qrv::test
