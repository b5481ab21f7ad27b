// The GTK backend's event service and its start-up.
#include "backends/gtk/gtk_backend.h"

#include <cstdlib>
#include <string>

#include "base/cp932.h"
#ifdef QRV_MEDIA_GSTREAMER
#include "backends/gstreamer/gst_media.h"
#endif

namespace qrv::platform::gtk {

std::deque<Event>& queue()
{
    static std::deque<Event> q;
    return q;
}

void post(Event const& e)
{
    queue().push_back(e);
}

void post(EventType type, WindowId w, int32_t a, int32_t b, int32_t c)
{
    Event e;
    e.type = type;
    e.window = w;
    e.a = a;
    e.b = b;
    e.c = c;
    post(e);
}

std::string toUtf8(char const* cp932)
{
    return cp932 ? cp932ToUtf8(cp932) : std::string();
}

std::string fromUtf8(char const* utf8)
{
    std::string out;
    if (!utf8)
        return out;
    // A text CP932 cannot hold is kept as it is rather than lost.
    return utf8ToCp932(utf8, out) ? out : std::string(utf8);
}

namespace {

// Waits run the GLib main loop, so a program that waits (stop, await)
// sleeps in poll() and uses no CPU. Timer 1 is a GLib timeout that queues
// at most one Timer event at a time, as a window system coalesces them.
class GtkEvents final : public EventService {
public:
    ~GtkEvents() override { killTimer(); }

    uint32_t tickCount() override { return static_cast<uint32_t>(g_get_monotonic_time() / 1000); }

    bool nextEvent(Event& e, WaitMode mode, uint32_t deadline) override
    {
        switch (mode) {
        case WaitMode::Poll:
            while (queue().empty() && g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
            break;
        case WaitMode::Block:
            while (queue().empty())
                g_main_context_iteration(nullptr, TRUE);
            break;
        case WaitMode::Deadline: {
            while (queue().empty() && g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
            int32_t left = static_cast<int32_t>(deadline - tickCount());
            if (!queue().empty() || left <= 0)
                break;
            bool due = false;
            guint source = g_timeout_add(static_cast<guint>(left), markDue, &due);
            while (queue().empty() && !due)
                g_main_context_iteration(nullptr, TRUE);
            if (!due)
                g_source_remove(source);
            break;
        }
        }
        if (queue().empty())
            return false;
        e = queue().front();
        queue().pop_front();
        if (e.type == EventType::Timer)
            m_timerQueued = false;
        return true;
    }

    void setTimer(uint32_t ms) override
    {
        killTimer();
        m_timer = g_timeout_add(ms ? ms : 1, timerFired, this);
    }

    void killTimer() override
    {
        if (m_timer)
            g_source_remove(m_timer);
        m_timer = 0;
    }

    void postQuit(int code) override { post(EventType::Quit, 0, code); }

    // An idle source is the main loop's thread-safe way in; adding it wakes
    // the loop.
    void postFromThread(Event const& e) override { g_idle_add(postPosted, new Event(e)); }

private:
    static gboolean postPosted(gpointer e)
    {
        post(*static_cast<Event*>(e));
        delete static_cast<Event*>(e);
        return G_SOURCE_REMOVE;
    }

    static gboolean markDue(gpointer due)
    {
        *static_cast<bool*>(due) = true;
        return G_SOURCE_REMOVE;
    }

    static gboolean timerFired(gpointer self)
    {
        auto* events = static_cast<GtkEvents*>(self);
        if (!events->m_timerQueued) {
            events->m_timerQueued = true;
            post(EventType::Timer, 0);
        }
        return G_SOURCE_CONTINUE;
    }

    guint m_timer = 0;
    bool m_timerQueued = false;
};

} // namespace

std::unique_ptr<EventService> createEventService()
{
    return std::make_unique<GtkEvents>();
}

} // namespace qrv::platform::gtk

namespace qrv::platform {

// Runs only where the toolkit can open the display (the module is loaded
// only where one is named: backends/backends.cpp).
std::unique_ptr<Backend> createGtkBackend()
{
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* x11 = std::getenv("DISPLAY");
        refuseBackend(std::string("cannot open the display") + (x11 && *x11 ? std::string(" ") + x11 : std::string()));
        return nullptr;
    }
    auto b = std::make_unique<Backend>();
    b->name = "gtk";
    b->events = gtk::createEventService();
    b->windows = gtk::createWindowService();
    b->input = gtk::createInputService();
    b->dialogs = gtk::createDialogService();
    b->controls = gtk::createControlService();
    // The toolkit draws its own text through fontconfig too.
    shareOsFontLibrary();
    b->text = createOsTextService();
    b->modules = createOsModuleService();
    b->process = createOsProcessService();
#ifdef QRV_MEDIA_GSTREAMER
    b->media = createGstMediaService();
#endif
    return b;
}

} // namespace qrv::platform
