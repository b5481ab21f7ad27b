// Standard MIDI files (formats 0 and 1, also inside a RIFF RMID wrapper)
// read into one timeline of channel messages in microseconds, every track
// merged and every tempo change applied. Meta and system exclusive events
// are skipped; every length and count is checked against the data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrv::midi {

// Nothing past this point of a file plays: it bounds the rendered sound
// (10 minutes of 44.1 kHz 16-bit stereo is 106 MB) and ends tracks that
// would play for ever.
inline constexpr int64_t MAX_LENGTH_US = int64_t(10) * 60 * 1000000;
// More channel messages than a file of this many could hold in the longest
// length are refused before they cost memory.
inline constexpr size_t MAX_EVENTS = 4 * 1024 * 1024;

struct Event {
    int64_t us; // from the start
    uint8_t status; // channel message: 0x80..0xEF
    uint8_t data1;
    uint8_t data2;
};

struct Sequence {
    std::vector<Event> events; // in time order; equal times keep file order
    int64_t lengthUs = 0; // the last event of any track, end of track included
};

// True when the bytes start as a MIDI file (MThd, or RIFF RMID).
bool looksLikeSmf(std::span<uint8_t const> data);

// Reads a file; false and a message when it is no file to play.
bool readSmf(std::span<uint8_t const> data, Sequence& out, std::string& error);

} // namespace qrv::midi
