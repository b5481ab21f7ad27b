// Headless windows, input and display: the state scripted events drive.
//
// Windows are records of geometry, title and visibility; the client area of
// a captioned window (screen types 3 and 5) starts FRAME_LEFT x FRAME_TOP
// inside its outer rectangle. Keys and mouse buttons are down between their
// scripted down and up events; the cursor follows scripted mouse moves. The
// display starts in the mode named by QRV_DISPLAY ("WIDTHxHEIGHTxBITS",
// default 1024x768x32) and switches among the fixed list MODES.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "backends/headless/headless_services.h"

namespace qrv::platform::headless {

// Frame of a captioned window: borders of 3 pixels and a 22-pixel caption,
// so a main window is 6 x 25 larger than its view.
constexpr int32_t FRAME_LEFT = 3;
constexpr int32_t FRAME_TOP = 22;

// The display modes of the headless display, in enumeration order.
constexpr DisplayMode MODES[] = {
    { 640, 480, 8 },
    { 640, 480, 16 },
    { 640, 480, 32 },
    { 800, 600, 8 },
    { 800, 600, 32 },
    { 1024, 768, 8 },
    { 1024, 768, 32 },
};

// Geometry and state of a headless window (for tests).
struct WindowInfo {
    int32_t screenType = 0;
    int32_t left = 0, top = 0, outerWidth = 0, outerHeight = 0;
    bool visible = false;
    bool topmost = false;
    std::string title;
    uint32_t presents = 0; // rectangles copied to it so far
    bool aboutItem = false; // its system menu has the about item
};

struct Window {
    WindowInfo info;
    WindowId owner = 0;
};

struct Devices {
    std::map<WindowId, Window> windows;
    WindowId nextId = 1;
    WindowId active = 0;
    int created = 0;
    bool keys[256] = {};
    int32_t cursorX = 0, cursorY = 0;
    bool cursorShown = true;
    DisplayMode startMode { 1024, 768, 32 };
    DisplayMode mode { 1024, 768, 32 };
    bool modeRead = false;
    std::deque<Event> posted; // what the windows report (size changes, repaints), delivered first
};

Devices& devices();
Window* findWindow(WindowId w);
void frameFor(int32_t screenType, int32_t& dx, int32_t& dy);
// Reads QRV_DISPLAY once.
void readStartMode();

bool windowInfo(WindowId w, WindowInfo& out);

// Sets a window's outer size and reports what a window system reports: a
// Size event when the client size changed, then a Paint.
void resizeWindow(WindowId w, int32_t outerWidth, int32_t outerHeight);

// Forgets every window, key and the display mode (tests).
void resetHeadlessDevices();

} // namespace qrv::platform::headless
