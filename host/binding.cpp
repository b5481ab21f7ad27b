// The binding block and its marker.
#include "host/binding.h"

#include <algorithm>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define QRV_KEEP __attribute__((used))
#else
#define QRV_KEEP
#endif

// The block lives in initialised data under a C name so a packer can patch
// it; volatile keeps the compiler from folding its unbound contents into
// the code that reads it.
extern "C" {
// clang-format off
QRV_KEEP volatile unsigned char qrv_binding_block[qrv::BINDING_BLOCK_SIZE] = {
    'q', 'r', 'V', '~', 'b', 'I', 'n', 'd', // marker
    0,
    0, 0, 0, 0, 0, 0, 0, 0,                 // offset text
    0,                                      // mode
    0,
    'x', 0, 0,                              // width
    'y', 0, 0,                              // height
    'd', 0, 0,                              // start flags
    '_', '_', 0, 0,
};
// clang-format on
}

namespace qrv {

namespace {

// The marker, each byte 16 lower. Read through volatile so the plain marker
// is never rebuilt as a constant anywhere in the image.
QRV_KEEP volatile unsigned char const kDisguisedMarker[BINDING_MARKER_SIZE] = {
    'q' - 16,
    'r' - 16,
    'V' - 16,
    '~' - 16,
    'b' - 16,
    'I' - 16,
    'n' - 16,
    'd' - 16,
};

int16_t le16(uint8_t const* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

void putLe16(uint8_t* p, int16_t v)
{
    auto const u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

bool hasTags(uint8_t const* block)
{
    return block[19] == 'x' && block[22] == 'y' && block[25] == 'd' && block[28] == '_' && block[29] == '_';
}

} // namespace

int markerMatches(uint8_t const* field)
{
    int count = 0;
    for (size_t i = 0; i < BINDING_MARKER_SIZE; ++i) {
        if (static_cast<uint8_t>(field[i] - 16) == kDisguisedMarker[i])
            ++count;
    }
    return count;
}

std::array<uint8_t, BINDING_MARKER_SIZE> bindingMarker()
{
    std::array<uint8_t, BINDING_MARKER_SIZE> m {};
    for (size_t i = 0; i < BINDING_MARKER_SIZE; ++i)
        m[i] = static_cast<uint8_t>(kDisguisedMarker[i] + 16);
    return m;
}

Binding parseBinding(uint8_t const* block)
{
    Binding b;
    if (markerMatches(block) != 0)
        return b;
    b.bound = true;
    // The offset text: an optional sign and decimal digits, read no further
    // than its field even when a patched block lacks the NUL.
    uint8_t const* text = block + 9;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    int64_t value = 0;
    for (; i < BINDING_OFFSET_TEXT && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    b.archiveOffset = (negative ? -value : value) + BINDING_OFFSET_BIAS;
    b.mode = static_cast<char>(block[17]);
    b.width = le16(block + 20);
    b.height = le16(block + 23);
    b.startFlags = le16(block + 26);
    return b;
}

Binding readBinding()
{
    uint8_t copy[BINDING_BLOCK_SIZE];
    for (size_t i = 0; i < BINDING_BLOCK_SIZE; ++i)
        copy[i] = qrv_binding_block[i];
    return parseBinding(copy);
}

int64_t findBindingBlock(uint8_t const* image, size_t size, std::string& error)
{
    auto const marker = bindingMarker();
    int64_t found = -1;
    int count = 0;
    uint8_t const* end = image + size;
    for (uint8_t const* p = image; (p = std::search(p, end, marker.begin(), marker.end())) != end; ++p) {
        if (count++ == 0)
            found = p - image;
    }
    if (count == 0) {
        error = "no unbound binding block found (not a runtime, or already bound)";
        return -1;
    }
    if (count > 1) {
        error = "the binding marker occurs " + std::to_string(count) + " times";
        return -1;
    }
    if (static_cast<size_t>(found) + BINDING_BLOCK_SIZE > size || !hasTags(image + found)) {
        error = "the binding block's tags are missing";
        return -1;
    }
    return found;
}

bool writeBinding(uint8_t* block, int64_t archiveOffset, char mode, int16_t width, int16_t height, int16_t startFlags,
    std::string& error)
{
    std::string const text = std::to_string(archiveOffset - BINDING_OFFSET_BIAS);
    // Eight digits fill the field without a NUL; readers stop at its end
    // (and at the mode letter after it), so they are allowed too.
    if (text.size() > BINDING_OFFSET_TEXT) {
        error = "archive offset " + std::to_string(archiveOffset) + " does not fit the binding block";
        return false;
    }
    if (!hasTags(block)) {
        error = "the binding block's tags are missing";
        return false;
    }
    // Zeros differ from every marker byte, so the copy reads as bound.
    std::memset(block, 0, 19);
    std::memcpy(block + 9, text.data(), text.size());
    block[17] = static_cast<uint8_t>(mode);
    putLe16(block + 20, width);
    putLe16(block + 23, height);
    putLe16(block + 26, startFlags);
    return true;
}

} // namespace qrv
