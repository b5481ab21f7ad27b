// Screen dumps: every screen's buffer written as a PNG file.
#pragma once

#include <string>

#include "base/qrvplugin.h"

namespace qrv::platform::headless {

// Writes each existing screen as dir/screen<id>.png (8-bit RGB; palette
// screens through their colour table), creating dir when needed. Returns
// false with a message when a file could not be written (the others are
// still written).
bool dumpScreens(char const* dir, std::string& error);

// Writes one screen record as a PNG file.
bool writeScreenPng(ScreenRecord const* r, char const* path, std::string& error);

} // namespace qrv::platform::headless
