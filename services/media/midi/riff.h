// RIFF chunk walking for the MIDI readers (RMID files and SoundFont banks):
// the id, the little-endian size and the pad byte that keeps chunks on even
// offsets, read through the bounded ByteReader.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/picture/image.h"

namespace qrv::midi {

struct RiffChunk {
    uint8_t const* id = nullptr;
    uint8_t const* data = nullptr;
    uint32_t size = 0;

    bool is(char const* tag) const { return std::memcmp(id, tag, 4) == 0; }
    picture::ByteReader body() const { return { data, size }; }
};

enum class ChunkRead { End, Truncated, Ok };

// Reads the chunk at the reader's position and skips it with its pad byte.
// End when no chunk header fits in what remains (a trailing pad byte or
// junk); Truncated, with `chunk.id` set, when the body runs past the end.
inline ChunkRead nextRiffChunk(picture::ByteReader& r, RiffChunk& chunk)
{
    if (r.remaining() < 8)
        return ChunkRead::End;
    chunk.id = r.take(4);
    chunk.size = r.u32();
    chunk.data = r.take(chunk.size);
    if (!chunk.data)
        return ChunkRead::Truncated;
    if (r.remaining() > 0)
        r.take(chunk.size & 1);
    return ChunkRead::Ok;
}

} // namespace qrv::midi
