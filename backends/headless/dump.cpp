// Screen dumps through libpng's simplified writer (no setjmp of our own).
#include "backends/headless/dump.h"

#include <filesystem>
#include <png.h>
#include <string>
#include <system_error>
#include <vector>

#include "services/screen/raster.h"
#include "services/screen/screen.h"

namespace qrv::platform::headless {

// Reads the pixels of a screen record into packed RGB rows and has libpng write them to a file.
// dumpScreens makes the directory, then looks up every id below SCREEN_COUNT and passes each
// record it gets to writeScreenPng, skipping ids without one. Both report failure by returning
// false with a message in the caller's string, which they leave untouched on success.
bool writeScreenPng(ScreenRecord const* r, char const* path, std::string& error)
{
    // A record whose buffer fields a script rewrote has nothing to show.
    if (!bufferIntact(r)) {
        error = std::string(path) + ": the screen's record no longer describes its buffer";
        return false;
    }
    // Top-down RGB rows, read through the same pixel access as getdot.
    std::vector<uint8_t> rgb(size_t(r->width) * size_t(r->height) * 3);
    for (int32_t y = 0; y < r->height; ++y) {
        uint8_t* out = rgb.data() + size_t(y) * size_t(r->width) * 3;
        for (int32_t x = 0; x < r->width; ++x, out += 3) {
            uint32_t c = readPixel(r, x, y);
            // The low byte of a pixel is red: 0x00332211 is stored as 0x11, 0x22, 0x33.
            out[0] = uint8_t(c);
            out[1] = uint8_t(c >> 8);
            out[2] = uint8_t(c >> 16);
        }
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(r->width);
    image.height = png_uint_32(r->height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows, which is how rgb is laid out.
    if (!png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr)) {
        error = std::string(path) + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool dumpScreens(char const* dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = true;
    for (int id = 0; id < SCREEN_COUNT; ++id) {
        ScreenRecord const* r = screenRecord(id);
        if (!r)
            continue;
        std::string path = (std::filesystem::path(dir) / ("screen" + std::to_string(id) + ".png")).string();
        std::string e;
        if (!writeScreenPng(r, path.c_str(), e)) {
            // The loop carries on after a failure, so with several the last message remains.
            error = e;
            ok = false;
        }
    }
    return ok;
}

} // namespace qrv::platform::headless
