// Defaults of the optional platform operations and backend selection.
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qrv::platform {

void EventService::localTime(int parts[8])
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    parts[0] = tm.tm_year + 1900;
    parts[1] = tm.tm_mon + 1;
    parts[2] = tm.tm_wday;
    parts[3] = tm.tm_mday;
    parts[4] = tm.tm_hour;
    parts[5] = tm.tm_min;
    parts[6] = tm.tm_sec;
    parts[7] = 0;
}

int DialogService::messageBox(WindowId, char const*, char const*, uint32_t) { return ID_OK; }

WindowId WindowService::createWindow(WindowSpec const&) { return 0; }
void WindowService::destroyWindow(WindowId) { }
void WindowService::setTitle(WindowId, char const*) { }
void WindowService::showWindow(WindowId, bool) { }
void WindowService::present(WindowId, uint8_t const*, uint8_t const*, int32_t, int32_t, int32_t, int32_t) { }
void WindowService::displayInfo(int32_t& width, int32_t& height, bool& paletteDevice)
{
    width = 1024;
    height = 768;
    paletteDevice = false;
}
WindowId WindowService::activeWindow() { return 0; }
void WindowService::beforeClose() { }
bool WindowService::windowRect(WindowId, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    left = top = right = bottom = 0;
    return false;
}
void WindowService::moveWindow(WindowId, int32_t, int32_t, int32_t, int32_t) { }
void WindowService::activateWindow(WindowId, bool) { }
void WindowService::frameExtra(int32_t screenType, int32_t& dx, int32_t& dy)
{
    dx = dy = 0;
    if (screenType == 3) {
        dx = 6;
        dy = 25;
    }
}

bool InputService::keyDown(int32_t) { return false; }
void InputService::cursorPos(int32_t& x, int32_t& y) { x = y = 0; }
void InputService::setCursorPos(int32_t, int32_t) { }
void InputService::showCursor(bool) { }
bool InputService::displayMode(int, DisplayMode&) { return false; }
int InputService::setDisplayMode(DisplayMode const&, bool) { return DISP_FAILED; }
void InputService::restoreDisplayMode() { }

void* ModuleService::loadModule(char const*) { return nullptr; }
void* ModuleService::findSymbol(void*, char const*) { return nullptr; }
void ModuleService::freeModule(void*) { }

namespace {

std::unique_ptr<Backend> g_backend;

} // namespace

// The list of backends in order of preference; each factory probes and
// returns nothing when its backend cannot run here.
std::unique_ptr<Backend> createHeadlessBackend();

static BackendBootstrap const kBootstrap[] = {
    { "headless", "no display; virtual clock, scripted input, screens dumped to files", createHeadlessBackend },
};

std::unique_ptr<Backend> createBackend(char const* requested)
{
    for (auto const& b : kBootstrap) {
        if (requested && *requested && std::strcmp(requested, b.name) != 0)
            continue;
        if (auto backend = b.create())
            return backend;
    }
    if (requested && *requested)
        std::fprintf(stderr, "qrvrun: platform \"%s\" is not available\n", requested);
    else
        std::fprintf(stderr, "qrvrun: no platform backend can run here\n");
    return nullptr;
}

Backend& backend() { return *g_backend; }

void setBackend(std::unique_ptr<Backend> b) { g_backend = std::move(b); }

Backend* backendIfAny() { return g_backend.get(); }

} // namespace qrv::platform
