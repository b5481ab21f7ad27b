// Standard MIDI files: the header, the tracks, running status and the tempo
// map, read through the bounded ByteReader (big-endian values built from
// its bytes), so no length in the file can reach outside it.
#include "services/media/midi/smf.h"

#include <algorithm>
#include <cstring>

#include "services/media/midi/riff.h"
#include "services/picture/image.h"

namespace qrv::midi {

namespace {

using picture::ByteReader;

uint32_t be(ByteReader& r, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | r.u8();
    return v;
}

// A variable-length quantity: at most four bytes (28 bits).
bool varLength(ByteReader& r, uint32_t& v)
{
    v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t const b = r.u8();
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return !r.failed();
    }
    return false;
}

// An event as read from a track, in ticks; tempo changes travel with the
// channel messages so one sort orders both.
struct TickEvent {
    uint64_t tick;
    uint32_t order; // file order among equal ticks
    uint32_t tempo; // microseconds a quarter; 0 for a channel message
    Event event;
};

// Data bytes a channel message carries.
int dataBytes(uint8_t status)
{
    uint8_t const kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool fail(std::string& error, char const* message)
{
    error = message;
    return false;
}

// Reads one track's events into out; lastTick gets its end.
bool readTrack(ByteReader& r, std::vector<TickEvent>& out, uint64_t tickLimit, uint64_t& lastTick, std::string& error)
{
    uint64_t tick = 0;
    uint8_t running = 0;
    while (r.remaining() > 0) {
        uint32_t delta = 0;
        if (!varLength(r, delta))
            return fail(error, "a delta time runs past its track");
        tick += delta;
        // Past the longest length nothing more of the track plays.
        if (tick > tickLimit)
            break;
        lastTick = tick;
        uint8_t status = r.u8();
        if (status == 0xFF || status == 0xF0 || status == 0xF7) {
            uint8_t const type = status == 0xFF ? r.u8() : 0;
            uint32_t length = 0;
            if (!varLength(r, length) || !r.has(length))
                return fail(error, "a meta or system exclusive event runs past its track");
            if (status == 0xFF && type == 0x2F)
                return true;
            if (status == 0xFF && type == 0x51 && length == 3) {
                uint32_t const tempo = be(r, 3);
                if (tempo == 0)
                    return fail(error, "a tempo of 0");
                out.push_back({ tick, uint32_t(out.size()), tempo, {} });
                continue;
            }
            r.take(length);
            continue;
        }
        if (status >= 0xF0)
            return fail(error, "a system message in a track");
        uint8_t data1 = 0;
        if (status < 0x80) {
            // Running status: the byte read is the first data byte.
            if (!running)
                return fail(error, "a data byte without a status");
            data1 = status;
            status = running;
        } else {
            running = status;
            data1 = r.u8();
        }
        uint8_t const data2 = dataBytes(status) == 2 ? r.u8() : 0;
        if (r.failed())
            return fail(error, "a message runs past its track");
        if ((data1 | data2) & 0x80)
            return fail(error, "a data byte above 127");
        if (out.size() >= MAX_EVENTS)
            return fail(error, "too many events");
        out.push_back({ tick, uint32_t(out.size()), 0, { 0, status, data1, data2 } });
    }
    return true; // a track may end without its end-of-track event
}

} // namespace

bool looksLikeSmf(std::span<uint8_t const> data)
{
    auto at = [&](size_t offset, char const* tag) {
        return data.size() >= offset + 4 && std::memcmp(data.data() + offset, tag, 4) == 0;
    };
    return at(0, "MThd") || (at(0, "RIFF") && at(8, "RMID"));
}

bool readSmf(std::span<uint8_t const> data, Sequence& out, std::string& error)
{
    out = {};
    // RMID: the MIDI file is the RIFF's "data" chunk, read as it stands
    // (never as another RMID, so nesting cannot recurse).
    if (data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "RMID", 4) == 0) {
        ByteReader riff(data.data(), data.size());
        riff.seek(12);
        RiffChunk chunk;
        ChunkRead read;
        while ((read = nextRiffChunk(riff, chunk)) == ChunkRead::Ok && !chunk.is("data")) { }
        if (read == ChunkRead::End || !chunk.is("data"))
            return fail(error, "an RMID file without MIDI data");
        if (read == ChunkRead::Truncated)
            return fail(error, "a truncated RMID data chunk");
        data = { chunk.data, chunk.size };
    }
    ByteReader file(data.data(), data.size());
    uint8_t const* id = file.take(4);
    uint32_t const headerSize = be(file, 4);
    if (!id || std::memcmp(id, "MThd", 4) != 0 || file.failed() || headerSize < 6 || !file.has(headerSize))
        return fail(error, "no MIDI header");
    size_t const afterHeader = file.position() + headerSize;
    uint32_t const format = be(file, 2);
    uint32_t const tracks = be(file, 2);
    uint32_t const division = be(file, 2);
    file.seek(afterHeader);
    if (format > 1)
        return fail(error, "only formats 0 and 1 play");
    if (tracks == 0)
        return fail(error, "no tracks");
    // Microseconds a tick: fixed for SMPTE time, from the tempo otherwise.
    double smpteTickUs = 0;
    if (division & 0x8000) {
        int const fps = -int8_t(division >> 8);
        uint32_t const ticksPerFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0)
            return fail(error, "a bad SMPTE division");
        smpteTickUs = 1e6 / ((fps == 29 ? 29.97 : fps) * ticksPerFrame);
    } else if (division == 0) {
        return fail(error, "a division of 0 ticks");
    }
    // No tempo is faster than 1 us a quarter: past this many ticks every file
    // is longer than the longest length.
    uint64_t const tickLimit
        = smpteTickUs > 0 ? uint64_t(MAX_LENGTH_US / smpteTickUs) + 1 : uint64_t(MAX_LENGTH_US) * division + 1;

    std::vector<TickEvent> events;
    uint64_t endTick = 0;
    for (uint32_t t = 0; t < tracks;) {
        uint8_t const* chunk = file.take(4);
        uint32_t const size = be(file, 4);
        if (file.failed())
            return fail(error, "fewer tracks than the header counts");
        uint8_t const* body = file.take(size);
        if (!body)
            return fail(error, "a truncated track");
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            continue; // chunks of other kinds are skipped
        ByteReader track(body, size);
        uint64_t last = 0;
        size_t const first = events.size();
        if (!readTrack(track, events, tickLimit, last, error))
            return false;
        // Each track's order counts on from the last one's.
        for (size_t i = first; i < events.size(); ++i)
            events[i].order = uint32_t(i);
        endTick = std::max(endTick, last);
        ++t;
    }
    std::stable_sort(events.begin(), events.end(),
        [](TickEvent const& a, TickEvent const& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    // Ticks to microseconds through the tempo map (500000 us a quarter until
    // the first change).
    double tickUs = smpteTickUs > 0 ? smpteTickUs : 500000.0 / division;
    uint64_t lastTick = 0;
    double lastUs = 0;
    auto toUs = [&](uint64_t tick) { return lastUs + double(tick - lastTick) * tickUs; };
    out.events.reserve(events.size());
    for (auto const& e : events) {
        double const us = toUs(e.tick);
        if (us > double(MAX_LENGTH_US))
            break;
        if (e.tempo) {
            lastUs = us;
            lastTick = e.tick;
            if (smpteTickUs == 0)
                tickUs = double(e.tempo) / division;
            continue;
        }
        out.events.push_back(e.event);
        out.events.back().us = int64_t(us);
    }
    double const endUs = endTick >= lastTick ? toUs(endTick) : lastUs;
    out.lengthUs = int64_t(std::min(endUs, double(MAX_LENGTH_US)));
    return true;
}

} // namespace qrv::midi
