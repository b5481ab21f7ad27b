// The binding block: 32 bytes in the runtime's initialised data that a packer
// rewrites in a copy of the runtime when it appends a packed-data archive.
//
//   0   8  marker (unbound); a bound copy differs from it in all 8 bytes
//   8   1  0
//   9   8  decimal text of (archive offset - 65536), NUL-terminated when
//          shorter than 8 digits
//   17  1  mode: 'f' full screen, 's' screen saver, other = normal window
//   18  1  0
//   19  1  'x'   20  2  initial window width, signed 16-bit little-endian
//   22  1  'y'   23  2  initial window height (at an odd offset)
//   25  1  'd'   26  2  start flags (bit 0: main windows start hidden)
//   28  4  "__", 0, 0
//
// The runtime keeps its copy of the marker disguised (each byte 16 lower), so
// the marker's plain text occurs exactly once in the runtime's image: in the
// block itself. That is how the packer finds the block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qrv {

constexpr size_t BINDING_BLOCK_SIZE = 32;
constexpr size_t BINDING_MARKER_SIZE = 8;
constexpr int64_t BINDING_OFFSET_BIAS = 65536;
constexpr size_t BINDING_OFFSET_TEXT = 8; // bytes 9..16

struct Binding {
    bool bound = false;
    int64_t archiveOffset = 0;
    char mode = 0;
    int16_t width = 640; // unbound: the default window size
    int16_t height = 480;
    int16_t startFlags = 0;
};

// Number of positions 0..7 at which the marker field equals the marker.
// Only 0 means bound: a field that differs in just some bytes is unbound.
int markerMatches(uint8_t const* field);

// Decodes a 32-byte block.
Binding parseBinding(uint8_t const* block);

// The runtime's own binding block.
Binding readBinding();

// The plain marker (built at run time from the disguised copy).
std::array<uint8_t, BINDING_MARKER_SIZE> bindingMarker();

// Packer side. Finds the binding block in an executable image: the plain
// marker must occur exactly once and be followed by the block's tags.
// Returns its offset, or -1 with a message.
int64_t findBindingBlock(uint8_t const* image, size_t size, std::string& error);

// Fills block (32 bytes, tags already in place) as a bound block. Fails with
// a message when the offset's text does not fit its field.
bool writeBinding(uint8_t* block, int64_t archiveOffset, char mode, int16_t width, int16_t height, int16_t startFlags,
    std::string& error);

} // namespace qrv
