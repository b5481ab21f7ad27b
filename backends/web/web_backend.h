// The web backend: the runtime built with Emscripten and run in a page.
// Waits hand control back to the browser (Asyncify), screens are canvases,
// input comes from the page's DOM events (backends/web/web_library.js).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qrv::platform {

std::unique_ptr<Backend> createWebBackend();

} // namespace qrv::platform

namespace qrv::platform::web {

// Plug-ins built into the runtime, found by the name a script loads
// ("koru.dll"); any other name fails to load as a missing library does.
std::unique_ptr<ModuleService> createBuiltinModuleService();

// Controls as page elements over the canvases (web_controls.cpp).
std::unique_ptr<ControlService> createControlService();
// MP3, Ogg and WAV items and wave sounds through Web Audio (web_media.cpp).
std::unique_ptr<MediaService> createMediaService();
// Applies the oldest thing the user did to an element; its reports go out
// from here, as the headless backend's scripted actions do. False when
// nothing was left to apply.
bool applyControlAction();

} // namespace qrv::platform::web
