// The Win32 backend's event service, its text conversions and its start-up.
#include "backends/win32/win32_backend.h"

#include <cstdlib>
#include <cstring>

namespace qrv::platform::win32 {

namespace {

// The scripts' code page.
constexpr UINT CP_SCRIPTS = 932;

} // namespace

std::deque<Event>& queue()
{
    static std::deque<Event> q;
    return q;
}

void post(EventType type, HWND w, int32_t a, int32_t b, int32_t c)
{
    Event e;
    e.type = type;
    e.window = reinterpret_cast<WindowId>(w);
    e.a = a;
    e.b = b;
    e.c = c;
    queue().push_back(e);
}

std::wstring wide(char const* cp932, size_t bytes)
{
    if (!cp932 || bytes == 0)
        return {};
    int n = MultiByteToWideChar(CP_SCRIPTS, 0, cp932, int(bytes), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_SCRIPTS, 0, cp932, int(bytes), out.data(), n);
    return out;
}

std::wstring wide(char const* cp932)
{
    return cp932 ? wide(cp932, std::strlen(cp932)) : std::wstring();
}

namespace {

// exact: no best-fit characters, and false when one had to be replaced.
bool toCp932(wchar_t const* text, std::string& out, bool exact)
{
    out.clear();
    if (!text || !*text)
        return true;
    DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL replaced = FALSE;
    BOOL* replacedOut = exact ? &replaced : nullptr;
    int n = WideCharToMultiByte(CP_SCRIPTS, flags, text, -1, nullptr, 0, nullptr, replacedOut);
    if (n <= 1)
        return !replaced;
    out.assign(size_t(n), '\0');
    WideCharToMultiByte(CP_SCRIPTS, flags, text, -1, out.data(), n, nullptr, replacedOut);
    out.resize(size_t(n - 1));
    if (replaced)
        out.clear();
    return !replaced;
}

} // namespace

std::string narrow(wchar_t const* text)
{
    std::string out;
    toCp932(text, out, false);
    return out;
}

bool narrowExact(wchar_t const* text, std::string& out)
{
    return toCp932(text, out, true);
}

namespace {

// Waits sleep in GetMessage or MsgWaitForMultipleObjects, so a program that
// waits (stop, await) uses no CPU. Timer 1 is a Win32 timer on the main
// window; the system coalesces its WM_TIMER messages.
class Win32Events final : public EventService {
public:
    ~Win32Events() override { killTimer(); }

    uint32_t tickCount() override { return GetTickCount(); }

    bool nextEvent(Event& e, WaitMode mode, uint32_t deadline) override
    {
        pump();
        if (mode == WaitMode::Block) {
            MSG msg;
            while (queue().empty()) {
                BOOL got = GetMessageW(&msg, nullptr, 0, 0);
                if (got <= 0)
                    post(EventType::Quit, nullptr, got == 0 ? int32_t(msg.wParam) : 1);
                else
                    dispatch(msg);
            }
        } else if (mode == WaitMode::Deadline) {
            for (;;) {
                int32_t left = int32_t(deadline - GetTickCount());
                if (!queue().empty() || left <= 0)
                    break;
                MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
                pump();
            }
        }
        if (queue().empty())
            return false;
        e = queue().front();
        queue().pop_front();
        return true;
    }

    void setTimer(uint32_t ms) override
    {
        killTimer();
        m_window = mainWindow();
        // Without a main window the timer belongs to the thread.
        m_timer = SetTimer(m_window, TIMER_ID, ms ? ms : 1, nullptr);
    }

    void killTimer() override
    {
        if (m_timer)
            KillTimer(m_window, m_timer);
        m_timer = 0;
        // A WM_TIMER already queued is no timer event any more.
        MSG msg;
        while (PeekMessageW(&msg, m_window, WM_TIMER, WM_TIMER, PM_REMOVE)) { }
    }

    void postQuit(int code) override { PostQuitMessage(code); }

    void localTime(int parts[8]) override
    {
        SYSTEMTIME t;
        GetLocalTime(&t);
        parts[0] = t.wYear;
        parts[1] = t.wMonth;
        parts[2] = t.wDayOfWeek;
        parts[3] = t.wDay;
        parts[4] = t.wHour;
        parts[5] = t.wMinute;
        parts[6] = t.wSecond;
        parts[7] = t.wMilliseconds;
    }

private:
    // Dispatches what is waiting; a WM_QUIT becomes the Quit event.
    void pump()
    {
        MSG msg;
        while (queue().empty() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                post(EventType::Quit, nullptr, int32_t(msg.wParam));
            else
                dispatch(msg);
        }
    }

    void dispatch(MSG const& msg)
    {
        // A thread timer has no window procedure to report it.
        if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == m_timer) {
            post(EventType::Timer, nullptr);
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    HWND m_window = nullptr;
    UINT_PTR m_timer = 0;
};

} // namespace

std::unique_ptr<EventService> createEventService()
{
    return std::make_unique<Win32Events>();
}

} // namespace qrv::platform::win32

namespace qrv::platform {

// Runs wherever the window classes can be registered (every Windows).
std::unique_ptr<Backend> createWin32Backend()
{
    if (!win32::registerClasses())
        return nullptr;
    auto b = std::make_unique<Backend>();
    b->name = "win32";
    b->events = win32::createEventService();
    b->windows = win32::createWindowService();
    b->surfaces = win32::createSurfaceService();
    b->input = win32::createInputService();
    b->dialogs = win32::createDialogService();
    b->controls = win32::createControlService();
    b->media = win32::createMediaService();
    b->text = createOsTextService();
    b->modules = createOsModuleService();
    b->process = createOsProcessService();
    return b;
}

} // namespace qrv::platform
