// The picload dispatcher (kind by extension, remaking a screen) and BMP writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/image.h"
#include "plugin/qrvplugin.h"

namespace qrv::picture {

enum class PictureKind { None = 0, Bmp = 1, Mag = 2, Jpeg = 3 };

// The decoder of one picture kind. The decoders live in their own library
// (libjpeg behind one of them); the program installs them at start-up with
// installPictureReaders (picture/readers.h). A kind without a reader fails
// to load like a broken file.
struct PictureReader {
    // Width and height from the file's header.
    PictureStatus (*size)(uint8_t const* data, size_t size, int32_t& width, int32_t& height) = nullptr;
    // The whole picture; paletteScreen: it is drawn on a palette screen.
    PictureStatus (*decode)(uint8_t const* data, size_t size, bool paletteScreen, DecodedImage& image) = nullptr;
};
void setPictureReader(PictureKind kind, PictureReader const& reader);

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

// The BMP file of a screen: file header, a BITMAPINFOHEADER (with the 256
// colour-table entries on a palette screen) and the buffer's bottom-up rows,
// each padded to 4 bytes as the buffer holds them.
std::vector<uint8_t> encodeScreenBmp(ScreenRecord const& screen);

} // namespace qrv::picture
