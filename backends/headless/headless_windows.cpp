// Headless windows, display and input devices.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backends/headless/dump.h"
#include "backends/headless/headless_actions.h"
#include "backends/headless/headless_devices.h"

namespace qrv::platform::headless {

namespace {

// Keeps headless windows as records in one shared device state, without drawing to a real display.
// Window calls look a record up by id and change it; a missing id is ignored, or reported as false
// where the call returns a result. Moves and resizes queue Size and Paint events in that state.
// The display mode is read lazily by readStartMode, which both createWindow and displayInfo call
// first. This reference stays valid across resetHeadlessDevices, because the reset assigns into
// the same static object.
Devices& g_dev = devices();

// QRV_DUMP as an absolute path, read when the backend is made.
std::string startingDumpDir()
{
    char const* dir = std::getenv("QRV_DUMP");
    if (!dir || !*dir)
        return {};
    std::error_code ec;
    // The error_code form reports failure through ec, and then the folder is kept as the script
    // gave it.
    std::filesystem::path const absolute = std::filesystem::absolute(dir, ec);
    return ec ? std::string(dir) : absolute.string();
}

class HeadlessWindows final : public WindowService {
public:
    WindowId createWindow(WindowDesc const& desc) override
    {
        readStartMode();
        Window w;
        int32_t fx, fy;
        frameFor(desc.screenType, fx, fy);
        // Default positions cascade from (32, 32), as a window system places
        // new windows.
        int32_t step = 24 * (g_dev.created % 10);
        // Windows with an explicit position advance the cascade too. The third window made gets 32
        // + 48 = 80; the eleventh starts over at 32.
        ++g_dev.created;
        w.info.screenType = desc.screenType;
        // -1 means "choose a place", tested for each axis on its own, so a window can have a fixed
        // x and a cascaded y.
        w.info.left = desc.x == -1 ? 32 + step : desc.x;
        w.info.top = desc.y == -1 ? 32 + step : desc.y;
        // The description gives the view size, the record holds the outer size. A negative view
        // counts as 0, leaving just the frame.
        w.info.outerWidth = std::max(desc.viewWidth, 0) + fx;
        w.info.outerHeight = std::max(desc.viewHeight, 0) + fy;
        w.info.visible = desc.visible;
        w.info.title = desc.title ? desc.title : "";
        w.owner = desc.owner;
        WindowId id = g_dev.nextId++;
        g_dev.windows[id] = w;
        if (desc.visible)
            g_dev.active = id;
        return id;
    }

    void destroyWindow(WindowId w) override
    {
        g_dev.windows.erase(w);
        // Without this, activeWindow would go on returning an id that no longer has a record.
        if (g_dev.active == w)
            g_dev.active = 0;
    }

    void setTitle(WindowId w, char const* title) override
    {
        if (Window* win = findWindow(w))
            win->info.title = title ? title : "";
    }

    void showWindow(WindowId w, bool show) override
    {
        if (Window* win = findWindow(w)) {
            win->info.visible = show;
            // Hiding the active window leaves none active; showing a window does not activate it,
            // unlike creating it visible.
            if (!show && g_dev.active == w)
                g_dev.active = 0;
        }
    }

    void present(WindowId w, Picture const&, int32_t, int32_t, int32_t, int32_t) override
    {
        if (Window* win = findWindow(w))
            ++win->info.presents;
    }

    void displayInfo(int32_t& width, int32_t& height, bool& paletteDevice) override
    {
        readStartMode();
        width = g_dev.mode.width;
        height = g_dev.mode.height;
        paletteDevice = g_dev.mode.bitsPerPixel == 8;
    }

    WindowId activeWindow() override { return g_dev.active; }

    bool windowRect(WindowId w, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override
    {
        Window* win = findWindow(w);
        if (!win) {
            left = top = right = bottom = 0;
            return false;
        }
        left = win->info.left;
        top = win->info.top;
        right = left + win->info.outerWidth;
        bottom = top + win->info.outerHeight;
        return true;
    }

    void moveWindow(WindowId w, int32_t x, int32_t y, int32_t outerWidth, int32_t outerHeight) override
    {
        Window* win = findWindow(w);
        if (!win)
            return;
        // -1 keeps the present coordinate, so a window cannot be moved to -1 itself. The size has
        // no such value.
        if (x != -1)
            win->info.left = x;
        if (y != -1)
            win->info.top = y;
        // Called even when the size stays the same, since it also queues the Paint event.
        resizeWindow(w, outerWidth, outerHeight);
    }

    void activateWindow(WindowId w, bool topmost) override
    {
        if (Window* win = findWindow(w)) {
            win->info.topmost = topmost;
            g_dev.active = w;
        }
    }

    void frameExtra(int32_t screenType, int32_t& dx, int32_t& dy) override { frameFor(screenType, dx, dy); }

    // No other runtime can be seen from here: a saver always starts.
    bool beginSaver() override
    {
        trace("screen saver");
        return true;
    }

    void addAboutItem(WindowId w, char const*) override
    {
        if (Window* win = findWindow(w))
            win->info.aboutItem = true;
    }

    // QRV_DUMP=dir: every screen's buffer becomes dir/screen<id>.png. A
    // relative folder is taken from where the runtime started, not from
    // wherever the script last changed directory.
    void beforeClose() override
    {
        if (!m_dumpDir.empty()) {
            std::string error;
            if (!dumpScreens(m_dumpDir.c_str(), error))
                std::fprintf(stderr, "qrvrun: QRV_DUMP: %s\n", error.c_str());
        }
    }

private:
    std::string m_dumpDir = startingDumpDir();
};

} // namespace

Devices& devices()
{
    static Devices d;
    return d;
}

// QRV_DISPLAY=WIDTHxHEIGHTxBITS sets the display the run starts with; a
// malformed value is ignored with a message.
void readStartMode()
{
    if (g_dev.modeRead)
        return;
    // Set before parsing, so a malformed value is reported once and not at each call.
    g_dev.modeRead = true;
    char const* env = std::getenv("QRV_DISPLAY");
    if (!env || !*env)
        return;
    int w = 0, h = 0, bits = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "640x480x8" converts 3 fields and passes,
    // "640x480x8z" converts 4 and is refused.
    if (std::sscanf(env, "%dx%dx%d%c", &w, &h, &bits, &tail) != 3 || w < 1 || h < 1 || w > 16384 || h > 16384
        || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        std::fprintf(stderr, "qrvrun: QRV_DISPLAY \"%s\" is not WIDTHxHEIGHTxBITS; using 1024x768x32\n", env);
        return;
    }
    g_dev.startMode = g_dev.mode = DisplayMode { w, h, bits };
}

Window* findWindow(WindowId w)
{
    auto it = g_dev.windows.find(w);
    return it == g_dev.windows.end() ? nullptr : &it->second;
}

void frameFor(int32_t screenType, int32_t& dx, int32_t& dy)
{
    dx = dy = 0;
    if (screenType == 3 || screenType == 5) {
        // The side width counts for left and right; the height takes the top part plus one side
        // width for the bottom edge.
        dx = 2 * FRAME_LEFT;
        dy = FRAME_TOP + FRAME_LEFT;
    }
}

std::unique_ptr<WindowService> createWindowService()
{
    return std::make_unique<HeadlessWindows>();
}

void resizeWindow(WindowId w, int32_t outerWidth, int32_t outerHeight)
{
    Window* win = findWindow(w);
    if (!win)
        return;
    int32_t fx, fy;
    frameFor(win->info.screenType, fx, fy);
    int32_t oldWidth = win->info.outerWidth, oldHeight = win->info.outerHeight;
    // The outer size never drops below the frame, so the view size sent in the Size event is never
    // negative.
    win->info.outerWidth = std::max(outerWidth, fx);
    win->info.outerHeight = std::max(outerHeight, fy);
    Event e;
    e.window = w;
    // Size carries the view size, without the frame, and is queued ahead of Paint so the new size
    // is known before redrawing. An unchanged size queues Paint alone.
    if (win->info.outerWidth != oldWidth || win->info.outerHeight != oldHeight) {
        e.type = EventType::Size;
        e.a = win->info.outerWidth - fx;
        e.b = win->info.outerHeight - fy;
        g_dev.posted.push_back(e);
    }
    e.type = EventType::Paint;
    e.a = e.b = 0;
    g_dev.posted.push_back(e);
}

bool windowInfo(WindowId w, WindowInfo& out)
{
    Window* win = findWindow(w);
    if (!win)
        return false;
    // A copy, so later window changes do not reach the caller; for an unknown id, out is left
    // untouched.
    out = win->info;
    return true;
}

void resetHeadlessDevices()
{
    devices() = Devices {};
}

} // namespace qrv::platform::headless
