// The text service on FreeType and fontconfig (every platform but Windows).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qrv::platform::freetype {

// Makes the service. It never fails: without FreeType or without any font it
// behaves as the default service (nothing drawn, 8 x 16 cells measured).
std::unique_ptr<TextService> createTextService();

// How a face name is looked up (exposed for tests and docs/fonts.md).
struct FaceChoice {
    char const* family = nullptr; // fontconfig family asked for first
    bool japanese = false; // ask fontconfig for a face covering Japanese
    bool bitmapStyle = false; // a one-size bitmap face: drawn at BITMAP_STYLE_PIXELS
};
constexpr int BITMAP_STYLE_PIXELS = 16;
// Chooses the family for a CP932 face name; family is the UTF-8 name itself
// (in storage) when no mapping applies.
FaceChoice chooseFace(char const* faceName, uint8_t charSet, std::string& storage);

} // namespace qrv::platform::freetype
