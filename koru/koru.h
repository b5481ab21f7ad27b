// Shared state and pixel addressing of the koru extension library.
//
// koru works on palette screens, one byte per pixel: pixel (x, y) of a buffer
// of width w and height h lies at (h - 1 - y) * stride + x, stride = w
// rounded up to a multiple of 4 (rows are stored bottom-up). Full-colour
// screens get the same byte arithmetic, which stays inside their (larger)
// buffers. Every loop is clipped before it runs, so no pixel outside a
// buffer is read or written whatever the arguments.
//
// A script can overwrite the screen record, so its fields are claims, not
// facts: every function sees the screen only through screenView, which
// checks them against the sizes the runtime vouches for.
#pragma once

#include <cstddef>
#include <cstdint>

// koru changes palettes: on Windows through the real GDI calls.
#define QRV_PLUGIN_GDI
#include "qrvplugin.h"

// Only the QRV_PLUGIN_FUNCTION entry points leave the library.
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(hidden)
#endif

namespace koru {

constexpr int SLOT_COUNT = 256;
constexpr size_t PALETTE_BLOCK_SIZE = 2048;

// 256 x sin(2 pi i / 256) truncated toward zero; entries 256 to 319 repeat 0 to 63.
extern int16_t const sineTable[320];

inline uint32_t strideOf(int32_t width)
{
    return (static_cast<uint32_t>(width) + 3u) & ~3u;
}

// A byte buffer seen as pixels.
struct Surface {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0;

    explicit operator bool() const { return pixels && width > 0 && height > 0; }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    uint8_t* at(int32_t x, int32_t y) const
    {
        return pixels + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x);
    }
};

constexpr size_t COLOR_TABLE_BYTES = 256 * 4;

// The current screen's buffer as far as it can be trusted. Empty when the
// record's width, height or mode are impossible, or when its rows would run
// past the bytes the runtime reports at pixels: a function then leaves the
// screen alone.
struct ScreenView {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0; // bytes of a row in the buffer, padded to 4
    uint32_t bytesPerPixel = 0; // 1 palette, 3 full colour
    uint8_t* colorTable = nullptr; // COLOR_TABLE_BYTES of RGBQUADs, or null
    size_t imageBytes = 0; // the record's image size, cut to the buffer

    explicit operator bool() const { return pixels != nullptr; }
    // Every byte of the buffer, row padding included.
    size_t bytes() const { return static_cast<size_t>(stride) * static_cast<size_t>(height); }
    // The buffer as one byte per pixel (inside bytes() in either mode).
    Surface surface() const;
};
ScreenView screenView(QrvArg screenArg);
inline Surface screenSurface(QrvArg screenArg)
{
    return screenView(screenArg).surface();
}
// The screen record the runtime passed, or null when the argument is no
// live screen of the runtime's (a script may declare the screen argument as
// an integer, or a changed function table may pass a number): every function
// then does nothing and returns 0.
ScreenRecord* screenOf(QrvArg screenArg);

// Screen slots (koru_slots.cpp).
struct Slot {
    uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* palette = nullptr; // PALETTE_BLOCK_SIZE bytes, LOGPALETTE layout
};
// Slot n, or nullptr when n is outside 0 to 255.
Slot* slot(int64_t n);

// A copy source chosen by kr_set or kw_set: a screen buffer (slot 0) or a
// slot, resolved again at every use so a freed or resized slot is never read.
struct Source {
    int32_t slot = -1; // -1: none, 0: the screen buffer below, 1 to 255: that slot
    uint8_t* screenPixels = nullptr;
    size_t screenBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
};
Source chooseSource(QrvArg screenArg, int64_t n);
// The source's pixels as a surface of its recorded size, or an empty surface
// when the buffer no longer holds that many bytes (or is gone).
Surface resolveSource(Source const& s, size_t* bytes = nullptr);

// The runtime's services, when it handed them over (null otherwise).
QrvHostOps const* host();
void setHost(QrvHostOps const* ops);
// Bytes the runtime vouches for at p, or fallback when it cannot tell.
size_t bytesAt(void const* p, size_t fallback);

// Palette calls on a record's DC. Off Windows they go through the table the
// runtime handed over, which checks every handle, so a DC field a script has
// overwritten is refused instead of followed; a runtime without the table
// is reached through the DC as before.
uint32_t setColorTable(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads);
QrvHandle createPalette(QrvHandle dc, QrvLogPalette const* logPalette);
QrvHandle selectPalette(QrvHandle dc, QrvHandle palette, int32_t forceBackground);
int32_t deleteObject(QrvHandle dc, QrvHandle object);

} // namespace koru

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
