// Headless input: key, button, cursor and focus state follow the scripted
// events as they are delivered; display modes come from a fixed list.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "backends/headless/headless_actions.h"
#include "backends/headless/headless_devices.h"
#include "services/screen/screen.h"

namespace qrv::platform::headless {

namespace {

class HeadlessInput final : public InputService {
public:
    bool keyDown(int32_t vk) override { return vk >= 0 && vk < 256 && devices().keys[vk]; }

    void cursorPos(int32_t& x, int32_t& y) override
    {
        x = devices().cursorX;
        y = devices().cursorY;
    }

    // The cursor stays on the display, as a window system keeps it.
    void setCursorPos(int32_t x, int32_t y) override
    {
        readStartMode();
        Devices& d = devices();
        d.cursorX = std::clamp(x, 0, d.mode.width - 1);
        d.cursorY = std::clamp(y, 0, d.mode.height - 1);
    }

    void showCursor(bool show) override { devices().cursorShown = show; }

    bool displayMode(int index, DisplayMode& mode) override
    {
        if (index < 0 || index >= int(std::size(MODES)))
            return false;
        mode = MODES[index];
        return true;
    }

    int setDisplayMode(DisplayMode const& mode, bool withDepth) override
    {
        readStartMode();
        Devices& d = devices();
        for (DisplayMode const& m : MODES) {
            if (m.width == mode.width && m.height == mode.height
                && (!withDepth || m.bitsPerPixel == mode.bitsPerPixel)) {
                d.mode = withDepth ? m : DisplayMode { m.width, m.height, d.mode.bitsPerPixel };
                trace("display %dx%dx%d", d.mode.width, d.mode.height, d.mode.bitsPerPixel);
                return DISP_OK;
            }
        }
        return DISP_FAILED;
    }

    void restoreDisplayMode() override
    {
        readStartMode();
        Devices& d = devices();
        if (d.mode.width != d.startMode.width || d.mode.height != d.startMode.height
            || d.mode.bitsPerPixel != d.startMode.bitsPerPixel)
            trace("display restored %dx%dx%d", d.startMode.width, d.startMode.height, d.startMode.bitsPerPixel);
        d.mode = d.startMode;
    }
};

// The window an event goes to: its own, else that of the screen it names.
WindowId eventWindow(Event const& e)
{
    if (e.window)
        return e.window;
    ScreenRecord const* r = screenRecord(e.screen);
    return windowOf(r);
}

} // namespace

std::unique_ptr<InputService> createInputService()
{
    return std::make_unique<HeadlessInput>();
}

bool hasAboutItem(Event const& e)
{
    Window const* win = findWindow(eventWindow(e));
    return win && win->info.aboutItem;
}

void noteDeliveredEvent(Event const& e, ScriptedEvent const& s)
{
    Devices& d = devices();
    switch (e.type) {
    case EventType::Key:
        if (e.a >= 0 && e.a < 256)
            d.keys[e.a] = e.b != 0;
        break;
    case EventType::MouseButton: {
        // Buttons 1 left, 2 right, 3 middle are the keys 1, 2 and 4.
        static int32_t const VK[4] = { 0, 1, 2, 4 };
        if (e.a >= 1 && e.a <= 3)
            d.keys[VK[e.a]] = e.b != 0;
        break;
    }
    case EventType::MouseMove:
        // The cursor moves to the client point in screen coordinates.
        if (Window* win = findWindow(eventWindow(e))) {
            int32_t fx, fy;
            frameFor(win->info.screenType, fx, fy);
            d.cursorX = win->info.left + (fx ? FRAME_LEFT : 0) + e.a;
            d.cursorY = win->info.top + (fy ? FRAME_TOP : 0) + e.b;
        } else {
            d.cursorX = e.a;
            d.cursorY = e.b;
        }
        break;
    case EventType::FocusIn: {
        // Focus on no window stands for another application being active.
        WindowId w = e.screen < 0 && !e.window ? 0 : eventWindow(e);
        d.active = findWindow(w) ? w : 0;
        break;
    }
    case EventType::Size:
        // The user dragged the window's frame: the client area is now a x b.
        if (Window* win = findWindow(eventWindow(e))) {
            int32_t fx, fy;
            frameFor(win->info.screenType, fx, fy);
            win->info.outerWidth = e.a + fx;
            win->info.outerHeight = e.b + fy;
        }
        break;
    case EventType::Command:
        // Actions on objects and dialog answers (headless_actions.h).
        if (e.a == 0)
            applyScriptedAction(e, s);
        break;
    default:
        break;
    }
}

} // namespace qrv::platform::headless
