// Defaults of the optional platform operations and backend selection.
#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace qrv::platform {

// ---- the default event service: the monotonic clock, timer 1 only ----------

namespace {

// Compares tick counts across the wrap of the 32-bit counter: for a = 0xFFFFFFF0 and b = 0x10 the
// difference is 0xFFFFFFE0, or -32, so a is earlier. This holds while the two lie less than 2^31
// ms (about 24 days) apart.
bool before(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

} // namespace

void ThreadInbox::push(Event const& e)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    // The lock is released first, so a woken thread does not run straight into a held mutex.
    m_ready.notify_all();
}

// Does not wait; e is left as it was when the queue is empty.
bool ThreadInbox::pop(Event& e)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty())
        return false;
    e = m_events.front();
    m_events.pop_front();
    return true;
}

bool ThreadInbox::waitFor(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so an event pushed earlier ends the wait at once,
    // and a spurious wake-up does not. The event stays queued for pop.
    return m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_events.empty(); });
}

uint32_t EventService::tickCount()
{
    using namespace std::chrono;
    // Cutting to 32 bits makes the count wrap after about 49.7 days, which is why times are
    // compared with before and not with <.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Delivers in a fixed order: a posted quit, then queued events, then the timer. Poll returns false
// when none is ready, and Deadline does so once the deadline is reached. Block always returns an
// event, if need be a Quit.
bool EventService::nextEvent(Event& e, WaitMode mode, uint32_t deadline)
{
    e = Event {};
    if (m_quitPosted) {
        m_quitPosted = false;
        e.type = EventType::Quit;
        e.a = m_quitCode;
        return true;
    }
    for (;;) {
        if (m_inbox.pop(e))
            return true;
        uint32_t now = tickCount();
        if (m_timerOn && !before(now, m_timerDue)) {
            // The next tick is counted from now, so missed ticks are not made up: with a period of
            // 50, a tick due at 1000 but served at 1130 is followed by one at 1180.
            m_timerDue = now + m_timerPeriod;
            e.type = EventType::Timer;
            return true;
        }
        if (mode == WaitMode::Poll)
            return false;
        if (mode == WaitMode::Deadline && !before(now, deadline))
            return false;
        bool mediaPlays = media().playing();
        if (mode == WaitMode::Block && !m_timerOn && !mediaPlays) {
            e.type = EventType::Quit; // nothing could ever end this wait
            return true;
        }
        // While media plays, look again now and then: its end may post.
        uint32_t until = m_timerOn ? m_timerDue : mode == WaitMode::Deadline ? deadline : now + 100;
        // The earlier of timer and deadline ends the sleep: at 1000, with the timer due at 1500
        // and the deadline at 1200, it lasts 200 ms.
        if (mode == WaitMode::Deadline && m_timerOn && before(deadline, until))
            until = deadline;
        // Both the timer and the deadline were found to lie after now, so the difference is
        // positive even across the counter's wrap. The result is ignored because the loop checks
        // every source again.
        m_inbox.waitFor(static_cast<uint32_t>(until - now));
    }
}

void EventService::setTimer(uint32_t ms)
{
    m_timerOn = true;
    // A period of 0 would leave the timer due at every call, and a polling caller would never be
    // told that nothing is waiting.
    m_timerPeriod = ms ? ms : 1;
    m_timerDue = tickCount() + m_timerPeriod;
}

void EventService::killTimer()
{
    m_timerOn = false;
}

void EventService::postQuit(int code)
{
    // The quit is a flag and not a queued event, so it overtakes whatever the inbox holds. A
    // second call before delivery only replaces the code.
    m_quitPosted = true;
    m_quitCode = code;
}

void EventService::postFromThread(Event const& e)
{
    // The inbox has its own lock; the timer and quit fields have none and belong to the thread
    // that runs nextEvent.
    m_inbox.push(e);
}

void EventService::localTime(int parts[8])
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the reverse of localtime_r.
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    // The order is that of SYSTEMTIME, with the weekday (0 is Sunday) before the day of the month.
    // Months run from 1 to 12, and the milliseconds are 0 because time() counts whole seconds.
    parts[0] = tm.tm_year + 1900;
    parts[1] = tm.tm_mon + 1;
    parts[2] = tm.tm_wday;
    parts[3] = tm.tm_mday;
    parts[4] = tm.tm_hour;
    parts[5] = tm.tm_min;
    parts[6] = tm.tm_sec;
    parts[7] = 0;
}

int DialogService::messageBox(WindowId, char const*, char const*, uint32_t)
{
    return ID_OK;
}
bool DialogService::fileDialog(FileDialogRequest&)
{
    return false;
}
bool DialogService::colorDialog(WindowId, uint32_t&, uint32_t*, bool)
{
    return false;
}

ControlState::ControlState(ControlDesc const& from)
    : desc(from)
    , text(from.text ? from.text : "")
{
    // The caller's text may not outlive the call. It has been copied into text above, so the
    // pointer is replaced by one that stays valid.
    desc.text = "";
}

void ControlService::setReportHandler(ControlReport) { }
ControlId ControlService::createControl(ControlDesc const&)
{
    return 0;
}
void ControlService::destroyControl(ControlId) { }
void ControlService::setText(ControlId, char const*) { }
std::string ControlService::text(ControlId)
{
    return {};
}
void ControlService::setTextLimit(ControlId, int32_t) { }
int32_t ControlService::textLimit(ControlId)
{
    return 0;
}
void ControlService::setReadOnly(ControlId, bool) { }
void ControlService::setCheck(ControlId, int32_t) { }
int32_t ControlService::check(ControlId)
{
    return 0;
}
void ControlService::resetItems(ControlId) { }
int32_t ControlService::addItem(ControlId, char const*)
{
    return -1;
}
bool ControlService::deleteItem(ControlId, int32_t)
{
    return false;
}
int32_t ControlService::itemCount(ControlId)
{
    return 0;
}
bool ControlService::itemText(ControlId, int32_t, std::string&)
{
    return false;
}
bool ControlService::selectItem(ControlId, int32_t)
{
    return false;
}
int32_t ControlService::selectedItem(ControlId)
{
    return -1;
}
void ControlService::setFocus(ControlId) { }
ControlId ControlService::focused()
{
    return 0;
}
void ControlService::setFont(ControlId, FontHandle) { }
void ControlService::click(ControlId) { }
bool ControlService::sendMessage(ControlId, uint32_t, intptr_t, intptr_t, intptr_t& result)
{
    result = 0;
    return false;
}

uint32_t MediaService::sendCommand(char const*, char* reply, size_t replySize, WindowId)
{
    // The reply is made an empty string, so a caller that reads it despite the error finds a
    // terminated text.
    if (reply && replySize)
        reply[0] = 0;
    return 263;
}
bool MediaService::playing()
{
    return false;
}

bool MediaService::takeFrame(VideoFrame&)
{
    return false;
}

void MediaService::shutdown() { }

bool MediaService::playSound(uint8_t const*, size_t, uint32_t)
{
    return false;
}

bool ProcessService::startProgram(char const*, int32_t)
{
    return false;
}
bool ProcessService::openDocument(char const*, char const*, int32_t)
{
    return false;
}
bool ProcessService::programExists(char const*)
{
    return false;
}

// Splits by the rules of the Microsoft C runtime: the program name first, under simpler quoting,
// then the arguments, where backslashes before a quote have a meaning. A null or blank line gives
// an empty list, without even a program name.
std::vector<std::string> splitCommandLine(char const* commandLine)
{
    std::vector<std::string> args;
    char const* p = commandLine ? commandLine : "";
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The trail byte of a CP932 double-byte character may be 0x5C; such
    // pairs are copied whole and never taken for a backslash.
    auto lead = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
    };
    while (blank(*p))
        ++p;
    if (!*p)
        return args;
    // The program name: quotes group, nothing is escaped.
    std::string name;
    bool quoted = false;
    for (; *p && (quoted || !blank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (lead(*p) && p[1]) {
            // Only the lead byte is stepped over here; the loop's own ++p passes the trail byte.
            name += *p++;
            name += *p;
        } else {
            name += *p;
        }
    }
    args.push_back(name);
    for (;;) {
        while (blank(*p))
            ++p;
        if (!*p)
            break;
        std::string arg;
        quoted = false;
        while (*p && (quoted || !blank(*p))) {
            // The test of p[1] keeps a lead byte at the end of the line from carrying p past the
            // terminator.
            if (lead(*p) && p[1]) {
                arg += *p++;
                arg += *p++;
                continue;
            }
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                // Backslashes are special only before a quote. Two and a quote give one backslash,
                // and the quote is left for the code below to open or close a group; three and a
                // quote give one backslash and a literal quote. Elsewhere all are kept, so C:\dir
                // is unchanged.
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (*p == '"') {
                // A doubled quote inside quotes is a literal quote.
                if (quoted && p[1] == '"') {
                    // The group stays open: "a""b c" is the single argument a"b c.
                    arg += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            arg += *p++;
        }
        // An argument is added even when empty, so "" on the command line keeps its place.
        args.push_back(arg);
    }
    return args;
}

WindowId WindowService::createWindow(WindowDesc const&)
{
    return 0;
}
void WindowService::destroyWindow(WindowId) { }
void WindowService::setTitle(WindowId, char const*) { }
void WindowService::showWindow(WindowId, bool) { }
void WindowService::present(WindowId, Picture const&, int32_t, int32_t, int32_t, int32_t) { }
void WindowService::displayInfo(int32_t& width, int32_t& height, bool& paletteDevice)
{
    width = 1024;
    height = 768;
    paletteDevice = false;
}
WindowId WindowService::activeWindow()
{
    return 0;
}
void WindowService::beforeClose() { }
bool WindowService::windowRect(WindowId, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    left = top = right = bottom = 0;
    return false;
}
void WindowService::moveWindow(WindowId, int32_t, int32_t, int32_t, int32_t) { }
void WindowService::activateWindow(WindowId, bool) { }
void WindowService::addAboutItem(WindowId, char const*) { }

void WindowService::frameExtra(int32_t screenType, int32_t& dx, int32_t& dy)
{
    dx = dy = 0;
    if (screenType == 3) {
        dx = 6;
        dy = 25;
    }
}
bool WindowService::beginSaver()
{
    return true;
}

bool InputService::keyDown(int32_t)
{
    return false;
}
void InputService::cursorPos(int32_t& x, int32_t& y)
{
    x = y = 0;
}
void InputService::setCursorPos(int32_t, int32_t) { }
void InputService::showCursor(bool) { }
bool InputService::displayMode(int, DisplayMode&)
{
    return false;
}
int InputService::setDisplayMode(DisplayMode const&, bool)
{
    return DISP_FAILED;
}
void InputService::restoreDisplayMode() { }

// Plug-ins are an operating-system service: a backend without a loader of
// its own uses the system's, which the runtime installs at start-up. Without
// one, nothing loads.
namespace {

std::unique_ptr<ModuleService> g_systemModules;

} // namespace

void installSystemModules(std::unique_ptr<ModuleService> service)
{
    // Any service installed before is destroyed here, so modules it loaded must not be used
    // through it afterwards.
    g_systemModules = std::move(service);
}

void* ModuleService::loadModule(char const* path)
{
    // The installed service must override these three operations; a plain ModuleService would
    // forward to itself without end.
    return g_systemModules ? g_systemModules->loadModule(path) : nullptr;
}
void* ModuleService::findSymbol(void* module, char const* decoratedName)
{
    return g_systemModules ? g_systemModules->findSymbol(module, decoratedName) : nullptr;
}
void ModuleService::freeModule(void* module)
{
    if (g_systemModules)
        g_systemModules->freeModule(module);
}

namespace {

std::unique_ptr<Backend> g_backend;

template<class Service> void fill(std::unique_ptr<Service>& service)
{
    // Only gaps are filled, so a backend supplies just the services it implements and the base
    // class defaults stand in for the others.
    if (!service)
        service = std::make_unique<Service>();
}

} // namespace

void setBackend(std::unique_ptr<Backend> b)
{
    if (!b)
        b = std::make_unique<Backend>();
    fill(b->events);
    fill(b->surfaces);
    fill(b->dialogs);
    fill(b->windows);
    fill(b->modules);
    fill(b->text);
    fill(b->input);
    fill(b->controls);
    fill(b->media);
    fill(b->process);
    // From here on no service pointer is null, which lets the accessors below dereference without
    // a check. The previous backend is destroyed, so references obtained from them before this
    // call become invalid.
    g_backend = std::move(b);
}

Backend& backend()
{
    // A first use before any setBackend call installs a backend made of defaults only.
    if (!g_backend)
        setBackend(nullptr);
    return *g_backend;
}

EventService& events()
{
    return *backend().events;
}
SurfaceService& surfaces()
{
    return *backend().surfaces;
}
DialogService& dialogs()
{
    return *backend().dialogs;
}
WindowService& windows()
{
    return *backend().windows;
}
ModuleService& modules()
{
    return *backend().modules;
}
TextService& text()
{
    return *backend().text;
}
InputService& input()
{
    return *backend().input;
}
ControlService& controls()
{
    return *backend().controls;
}
MediaService& media()
{
    return *backend().media;
}
ProcessService& process()
{
    return *backend().process;
}

WindowId windowOf(ScreenRecord const* r)
{
    // The record's handle field carries the window id itself in pointer form. It is converted back
    // and never dereferenced; a null record gives 0, the id for no window.
    return r ? reinterpret_cast<WindowId>(r->window) : 0;
}

QrvHandle windowHandle(WindowId w)
{
    return reinterpret_cast<QrvHandle>(w);
}

QrvHandle controlHandle(ControlId c)
{
    // The id is only dressed as a handle, and controlOf turns it back; there is no object behind
    // the pointer.
    return reinterpret_cast<QrvHandle>(c);
}

ControlId controlOf(QrvHandle h)
{
    return reinterpret_cast<ControlId>(h);
}

// ---- backend choice ---------------------------------------------------------

namespace {
std::string g_backendRefusal;
} // namespace

void refuseBackend(std::string why)
{
    // One reason is kept; a later refusal replaces it.
    g_backendRefusal = std::move(why);
}

std::string takeBackendRefusal()
{
    // Reading also clears the reason, so it is handed out once and a second call returns an empty
    // string.
    return std::exchange(g_backendRefusal, std::string());
}

// ---- service modules --------------------------------------------------------

void reportModuleFailure(char const* module, std::string const& error)
{
    std::fprintf(stderr, "qrvrun: the module %s cannot be used: %s\n", module, error.c_str());
}

} // namespace qrv::platform
