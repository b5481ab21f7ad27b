// The web backend. The main loop runs as on any system; where it would
// block, qrv_web_wait suspends it (Asyncify) and the browser runs until an
// event arrives or the wait's time is up, so awaits keep real time and the
// tab never freezes. Screens are canvases the page owns; present copies the
// touched rectangle as RGBA.
#include "backends/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/cp932.h"

// The page's side (web_library.js).
extern "C" {
// Suspends until ms milliseconds pass or an event is posted (ms < 0: no
// limit; 0: just let the browser run once).
void qrv_web_wait(int ms);
void qrv_web_create_window(int id, int type, int x, int y, int width, int height, int visible, char const* title);
void qrv_web_destroy_window(int id);
void qrv_web_set_title(int id, char const* title);
void qrv_web_show_window(int id, int show);
void qrv_web_place_window(int id, int x, int y, int width, int height);
void qrv_web_present(int id, int x, int y, int width, int height, uint8_t const* rgba);
int qrv_web_message_box(char const* text, char const* caption, int style);
int qrv_web_file_dialog(int save, char const* initial, char* out, int outSize);
int qrv_web_color_dialog(int color);
void qrv_web_show_cursor(int show);
void qrv_web_display_size(int* width, int* height);
}

namespace qrv::platform::web {

namespace {

// A loop that never waits still lets the browser draw and take input this
// often (milliseconds).
constexpr double YIELD_EVERY_MS = 25;
// A blocking wait with nothing to end it looks again this often, so media
// that stops without posting is noticed.
constexpr int IDLE_WAIT_MS = 100;
// Waits shorter than this are not left to the browser's timers.
constexpr int SHORTEST_TIMER_MS = 10;

struct Page {
    std::deque<Event> events;
    bool keys[256] = {};
    int32_t cursorX = 0, cursorY = 0; // page coordinates
    WindowId active = 0;
    double lastYield = 0;
};

Page& page()
{
    static Page p;
    return p;
}

bool before(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

class WebEvents final : public EventService {
public:
    uint32_t tickCount() override { return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now())); }

    bool nextEvent(Event& e, WaitMode mode, uint32_t deadline) override
    {
        for (;;) {
            // An action's reports may have resumed the program: the loop
            // looks at its state again after each (a command event with no
            // control id, which nothing else handles).
            if (applyControlAction()) {
                e = Event {};
                e.type = EventType::Command;
                return true;
            }
            for (Event posted; inbox().pop(posted);)
                page().events.push_back(posted);
            if (!page().events.empty()) {
                e = page().events.front();
                page().events.pop_front();
                return true;
            }
            uint32_t const now = tickCount();
            if (m_timerOn && !before(now, m_timerDue)) {
                m_timerDue = now + m_timerPeriod;
                e = Event {};
                e.type = EventType::Timer;
                return true;
            }
            if (mode == WaitMode::Poll) {
                if (emscripten_get_now() - page().lastYield >= YIELD_EVERY_MS)
                    yieldTo(0);
                return false;
            }
            if (mode == WaitMode::Deadline && !before(now, deadline))
                return false;
            // A page never runs out of events: the user may always act.
            int wait = IDLE_WAIT_MS;
            if (m_timerOn)
                wait = std::min<int>(wait, static_cast<int32_t>(m_timerDue - now));
            if (mode == WaitMode::Deadline)
                wait = std::min<int>(wait, static_cast<int32_t>(deadline - now));
            // Browsers hold timers back to 4 ms and more, and each turn the
            // page takes costs a frame's drawing: a short wait is spent here
            // while the page had its turn lately, else it gives the page a
            // turn and looks again.
            if (wait >= SHORTEST_TIMER_MS)
                yieldTo(wait);
            else if (emscripten_get_now() - page().lastYield >= YIELD_EVERY_MS)
                yieldTo(0);
        }
    }

    void setTimer(uint32_t ms) override
    {
        m_timerOn = true;
        m_timerPeriod = ms ? ms : 1;
        m_timerDue = tickCount() + m_timerPeriod;
    }

    void killTimer() override { m_timerOn = false; }

    void postQuit(int code) override
    {
        Event e;
        e.type = EventType::Quit;
        e.a = code;
        page().events.push_back(e);
    }

private:
    static void yieldTo(int ms)
    {
        qrv_web_wait(ms);
        page().lastYield = emscripten_get_now();
    }

    bool m_timerOn = false;
    uint32_t m_timerPeriod = 1;
    uint32_t m_timerDue = 0;
};

std::string utf8(char const* cp932)
{
    return cp932ToUtf8(cp932 ? cp932 : "");
}

class WebWindows final : public WindowService {
public:
    WindowId createWindow(WindowDesc const& desc) override
    {
        WindowId const id = m_nextId++;
        int32_t const width = std::max(desc.viewWidth, 0), height = std::max(desc.viewHeight, 0);
        m_windows[id] = Geometry { desc.x == -1 ? 0 : desc.x, desc.y == -1 ? 0 : desc.y, width, height };
        qrv_web_create_window(static_cast<int>(id), desc.screenType, desc.x, desc.y, width, height,
            desc.visible ? 1 : 0, utf8(desc.title).c_str());
        if (desc.visible)
            page().active = id;
        return id;
    }

    void destroyWindow(WindowId w) override
    {
        if (m_windows.erase(w))
            qrv_web_destroy_window(static_cast<int>(w));
        if (page().active == w)
            page().active = 0;
    }

    void setTitle(WindowId w, char const* title) override
    {
        if (m_windows.count(w))
            qrv_web_set_title(static_cast<int>(w), utf8(title).c_str());
    }

    void showWindow(WindowId w, bool show) override
    {
        if (m_windows.count(w))
            qrv_web_show_window(static_cast<int>(w), show ? 1 : 0);
    }

    void present(WindowId w, Picture const& p, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        if (!m_windows.count(w) || width <= 0 || height <= 0 || !p.pixels)
            return;
        // Whole RGBA pixels (little-endian words: red in the low byte).
        m_rgba.resize(size_t(width) * size_t(height));
        uint32_t* out = m_rgba.data();
        for (int32_t row = y; row < y + height; ++row) {
            uint8_t const* src = p.pixels + size_t(p.bottomUp ? p.height - 1 - row : row) * size_t(p.stride);
            if (p.bitsPerPixel == 8) {
                for (int32_t col = x; col < x + width; ++col) {
                    uint8_t const* c = p.colorTable + size_t(src[col]) * 4;
                    *out++ = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
                }
            } else {
                for (uint8_t const* c = src + size_t(x) * 3; c < src + size_t(x + width) * 3; c += 3)
                    *out++ = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            }
        }
        qrv_web_present(static_cast<int>(w), x, y, width, height, reinterpret_cast<uint8_t const*>(m_rgba.data()));
    }

    void displayInfo(int32_t& width, int32_t& height, bool& paletteDevice) override
    {
        int w = 0, h = 0;
        qrv_web_display_size(&w, &h);
        width = w > 0 ? w : 1024;
        height = h > 0 ? h : 768;
        paletteDevice = false;
    }

    WindowId activeWindow() override { return page().active; }

    // Windows have no frame: the outer rectangle is the canvas.
    bool windowRect(WindowId w, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override
    {
        auto it = m_windows.find(w);
        if (it == m_windows.end()) {
            left = top = right = bottom = 0;
            return false;
        }
        Geometry const& g = it->second;
        left = g.x, top = g.y, right = g.x + g.width, bottom = g.y + g.height;
        return true;
    }

    void moveWindow(WindowId w, int32_t x, int32_t y, int32_t outerWidth, int32_t outerHeight) override
    {
        auto it = m_windows.find(w);
        if (it == m_windows.end())
            return;
        Geometry& g = it->second;
        if (x != -1)
            g.x = x;
        if (y != -1)
            g.y = y;
        outerWidth = std::max(outerWidth, 0);
        outerHeight = std::max(outerHeight, 0);
        Event e;
        e.window = w;
        if (outerWidth != g.width || outerHeight != g.height) {
            g.width = outerWidth, g.height = outerHeight;
            e.type = EventType::Size;
            e.a = outerWidth, e.b = outerHeight;
            page().events.push_back(e);
        }
        qrv_web_place_window(static_cast<int>(w), g.x, g.y, g.width, g.height);
        e.type = EventType::Paint;
        e.a = e.b = 0;
        page().events.push_back(e);
    }

    void activateWindow(WindowId w, bool) override
    {
        if (m_windows.count(w))
            page().active = w;
    }

    void frameExtra(int32_t, int32_t& dx, int32_t& dy) override { dx = dy = 0; }

private:
    struct Geometry {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    std::map<WindowId, Geometry> m_windows;
    WindowId m_nextId = 1;
    std::vector<uint32_t> m_rgba;
};

class WebInput final : public InputService {
public:
    bool keyDown(int32_t vk) override { return vk >= 0 && vk < 256 && page().keys[vk]; }

    void cursorPos(int32_t& x, int32_t& y) override
    {
        x = page().cursorX;
        y = page().cursorY;
    }

    // A page may not move the user's pointer; the position reads back as set
    // until the pointer moves.
    void setCursorPos(int32_t x, int32_t y) override
    {
        page().cursorX = x;
        page().cursorY = y;
    }

    void showCursor(bool show) override { qrv_web_show_cursor(show ? 1 : 0); }
};

class WebDialogs final : public DialogService {
public:
    int messageBox(WindowId, char const* text, char const* caption, uint32_t style) override
    {
        return qrv_web_message_box(utf8(text).c_str(), utf8(caption).c_str(), static_cast<int>(style));
    }

    // The chosen path in the program's folder, in CP932; a path that does
    // not fit is refused as a cancel.
    bool fileDialog(FileDialogRequest& request) override
    {
        if (!request.fileName || request.fileNameSize == 0)
            return false;
        std::string const initial
            = utf8(std::string(request.fileName, strnlen(request.fileName, request.fileNameSize)).c_str());
        char path[1024] = {};
        if (!qrv_web_file_dialog(request.save ? 1 : 0, initial.c_str(), path, sizeof path))
            return false;
        std::string cp932;
        if (!utf8ToCp932(path, cp932) || cp932.size() >= request.fileNameSize)
            return false;
        std::memcpy(request.fileName, cp932.c_str(), cp932.size() + 1);
        return true;
    }

    bool colorDialog(WindowId, uint32_t& color, uint32_t*, bool) override
    {
        int const chosen = qrv_web_color_dialog(static_cast<int>(color & 0xFFFFFF));
        if (chosen < 0)
            return false;
        color = static_cast<uint32_t>(chosen);
        return true;
    }
};

void post(Event const& e)
{
    page().events.push_back(e);
}

} // namespace

} // namespace qrv::platform::web

// What the page calls when something happens (web_library.js).
extern "C" {

EMSCRIPTEN_KEEPALIVE void qrv_web_key(int vk, int down, int window)
{
    using namespace qrv::platform;
    if (vk <= 0 || vk >= 256)
        return;
    web::page().keys[vk] = down != 0;
    Event e;
    e.type = EventType::Key;
    e.window = window;
    e.a = vk;
    e.b = down ? 1 : 0;
    web::post(e);
}

EMSCRIPTEN_KEEPALIVE void qrv_web_mouse_button(int button, int down, int window)
{
    using namespace qrv::platform;
    // Buttons 1 left, 2 right, 3 middle; the key codes 1, 2 and 4.
    static constexpr int kKeys[4] = { 0, 1, 2, 4 };
    if (button < 1 || button > 3)
        return;
    web::page().keys[kKeys[button]] = down != 0;
    Event e;
    e.type = EventType::MouseButton;
    e.window = window;
    e.a = button;
    e.b = down ? 1 : 0;
    web::post(e);
}

EMSCRIPTEN_KEEPALIVE void qrv_web_mouse_move(int window, int x, int y, int pageX, int pageY)
{
    using namespace qrv::platform;
    web::page().cursorX = pageX;
    web::page().cursorY = pageY;
    Event e;
    e.type = EventType::MouseMove;
    e.window = window;
    e.a = x;
    e.b = y;
    web::post(e);
}

EMSCRIPTEN_KEEPALIVE void qrv_web_focus(int window)
{
    using namespace qrv::platform;
    web::page().active = window;
    Event e;
    e.type = EventType::FocusIn;
    e.window = window;
    web::post(e);
}

// Keys held when the page loses the focus are let go: their release goes
// to another window.
EMSCRIPTEN_KEEPALIVE void qrv_web_blur()
{
    std::memset(qrv::platform::web::page().keys, 0, sizeof qrv::platform::web::page().keys);
    qrv::platform::web::page().active = 0;
}

} // extern "C"

namespace qrv::platform {

std::unique_ptr<Backend> createWebBackend()
{
    auto b = std::make_unique<Backend>();
    b->name = "web";
    b->events = std::make_unique<web::WebEvents>();
    b->windows = std::make_unique<web::WebWindows>();
    b->input = std::make_unique<web::WebInput>();
    b->dialogs = std::make_unique<web::WebDialogs>();
    b->modules = web::createBuiltinModuleService();
    b->controls = web::createControlService();
    b->media = web::createMediaService();
    b->text = createOsTextService();
    return b;
}

} // namespace qrv::platform
