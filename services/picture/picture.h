// The picload dispatcher (kind by extension, remaking a screen) and BMP writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qrvplugin.h"
#include "services/picture/image.h"

namespace qrv::picture {

enum class PictureKind { None = 0, Bmp = 1, Mag = 2, Jpeg = 3 };

// A screen buffer a reader may decode straight into: rows bottom-up, stride
// bytes apart, palette indices or blue, green, red bytes. The picture's
// top-left corner goes at (x, y), and the whole picture fits inside.
struct PictureTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, stride = 0;
    bool palette = false;
    int32_t x = 0, y = 0;
    // The screen was just made for this picture, so a decode that fails part
    // way may leave it partly drawn. Otherwise a reader writes only once it
    // knows the whole picture decodes.
    bool scratch = false;

    // Buffer row of picture row py, at the picture's left edge.
    uint8_t* row(int32_t py) const
    {
        return pixels + size_t(height - 1 - (y + py)) * size_t(stride) + size_t(x) * (palette ? 1 : 3);
    }
};

// The decoder of one picture kind. The decoders live in their own library
// (libjpeg behind one of them); the program installs them at start-up with
// installPictureReaders (services/picture/readers.h). A kind without a reader fails
// to load like a broken file.
struct PictureReader {
    // Width and height from the file's header.
    PictureStatus (*size)(uint8_t const* data, size_t size, int32_t& width, int32_t& height) = nullptr;
    // The whole picture; paletteScreen: it is drawn on a palette screen.
    PictureStatus (*decode)(uint8_t const* data, size_t size, bool paletteScreen, DecodedImage& image) = nullptr;
    // Optional: the picture straight into target, with no image in between.
    // Returns false when it does not take this file or target (nothing is
    // written; decode is used instead). Otherwise status is the outcome and
    // image holds everything but the pixels: size, kind and palette, with
    // the pixels' indices written as the picture's own.
    bool (*decodeInto)(
        uint8_t const* data, size_t size, PictureTarget const& target, DecodedImage& image, PictureStatus& status)
        = nullptr;
};
void setPictureReader(PictureKind kind, PictureReader const& reader);
PictureReader const& readerOf(PictureKind kind);

// Largest picture file read into memory.
constexpr size_t MAX_PICTURE_FILE = size_t(192) << 20;

// Kind by the text after the first "." of name, ASCII case ignored: exactly
// "bmp", "mag" or "jpg"; anything else (no dot, "jpeg", "bm") is None.
PictureKind pictureKind(char const* name);

// Results of loadPicture.
constexpr int LOAD_OK = 0;
constexpr int LOAD_NO_KIND = 1; // no usable extension
constexpr int LOAD_FAILED = 2; // file missing or the reader failed

// Loads the picture name into screen. screenType 0: draw it at (p3, p4)
// without changing the screen. Otherwise screen screenId is remade first at
// the picture's size with a view of p3 x p4 (0 = the picture's size) and the
// picture is drawn at (0, 0).
int loadPicture(ScreenRecord* screen, char const* name, int32_t p3, int32_t p4, int screenId, int screenType);

// Sets the palette of screen targetId from source's colour table (palette
// screens only; nothing happens for a full-colour source).
void copyPalette(ScreenRecord const* source, int targetId);

// Why the last loadPicture failed ("" after a success), for tests and logs.
std::string const& lastPictureMessage();
// The last failure as one line that names the file, for the error report.
std::string failureText(char const* name);

// The BMP file of a screen: file header, a BITMAPINFOHEADER (with the 256
// colour-table entries on a palette screen) and the buffer's bottom-up rows,
// each padded to 4 bytes as the buffer holds them.
std::vector<uint8_t> encodeScreenBmp(ScreenRecord const& screen);

} // namespace qrv::picture
