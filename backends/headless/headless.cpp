// The headless backend: events on a virtual clock, scripted input, message
// boxes written to standard error.
#include "backends/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "backends/headless/headless_actions.h"
#include "backends/headless/headless_devices.h"
#include "backends/headless/headless_services.h"
#include "base/cp932.h"

namespace qrv::platform::headless {

namespace {

// While media plays, a wait looks at the media this often (real time).
constexpr int32_t MEDIA_SLICE_MS = 100;

// Waits advance the clock at once, so a script that pauses or awaits runs at
// full speed and gives the same result every run. Scripted events fire in
// file order: a timed one when the clock reaches its time, a wait one the
// next time the program waits.
class HeadlessEvents final : public EventService {
public:
    explicit HeadlessEvents(std::vector<ScriptedEvent> script)
        : m_script(std::move(script))
    {
    }

    uint32_t tickCount() override { return m_now; }

    bool nextEvent(Event& e, WaitMode mode, uint32_t deadline) override
    {
        takeInbox();
        if (auto& posted = devices().posted; !posted.empty()) {
            e = posted.front();
            posted.pop_front();
            return true;
        }
        if (takeScripted(e, false) || takeTimer(e))
            return true;
        if (mode == WaitMode::Poll)
            return false;
        if (takeScripted(e, true))
            return true;
        // Jump the clock to whatever comes first.
        bool haveNext = false;
        uint32_t next = 0;
        if (m_next < m_script.size()) {
            next = m_script[m_next].time;
            haveNext = true;
        }
        if (m_timerOn && (!haveNext || static_cast<int32_t>(m_timerDue - next) < 0)) {
            next = m_timerDue;
            haveNext = true;
        }
        if (waitForMedia(e, mode, haveNext, next, deadline))
            return true;
        if (mode == WaitMode::Deadline) {
            if (haveNext && static_cast<int32_t>(next - deadline) <= 0) {
                advanceTo(next);
                return takeScripted(e, false) || takeTimer(e);
            }
            advanceTo(deadline);
            return false;
        }
        if (!haveNext) {
            std::fprintf(stderr, "qrvrun: the program waits for an event and nothing is left to wake it; ending\n");
            e = Event {};
            e.type = EventType::Quit;
            return true;
        }
        advanceTo(next);
        return takeScripted(e, false) || takeTimer(e);
    }

    void setTimer(uint32_t ms) override
    {
        m_timerOn = true;
        m_timerPeriod = ms ? ms : 1;
        m_timerDue = m_now + m_timerPeriod;
    }

    void killTimer() override { m_timerOn = false; }

    // The local time follows the virtual clock from a fixed start,
    // Saturday 2000-01-01 00:00:00.000, so runs are repeatable.
    void localTime(int parts[8]) override
    {
        uint32_t ms = m_now - START_TICK;
        uint32_t seconds = ms / 1000;
        uint32_t days = seconds / 86400;
        int year = 2000;
        for (;;) {
            int length = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
            if (days < static_cast<uint32_t>(length))
                break;
            days -= static_cast<uint32_t>(length);
            ++year;
        }
        static constexpr int kMonthDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        int month = 0;
        while (days >= static_cast<uint32_t>(kMonthDays[month] + (month == 1 && leap))) {
            days -= static_cast<uint32_t>(kMonthDays[month] + (month == 1 && leap));
            ++month;
        }
        uint32_t totalDays = (m_now - START_TICK) / 86400000u;
        parts[0] = year;
        parts[1] = month + 1;
        parts[2] = static_cast<int>((6 + totalDays) % 7);
        parts[3] = static_cast<int>(days) + 1;
        parts[4] = static_cast<int>(seconds / 3600 % 24);
        parts[5] = static_cast<int>(seconds / 60 % 60);
        parts[6] = static_cast<int>(seconds % 60);
        parts[7] = static_cast<int>(ms % 1000);
    }

    void postQuit(int code) override
    {
        Event e;
        e.type = EventType::Quit;
        e.a = code;
        devices().posted.push_back(e);
    }

private:
    void takeInbox()
    {
        for (Event posted; inbox().pop(posted);)
            devices().posted.push_back(posted);
    }

    // While media plays for real (not the trace stand-in), its end can post
    // an event: the virtual clock then follows the real one until the next
    // scripted time, the deadline, or something posted. True with the posted
    // event.
    bool waitForMedia(Event& e, WaitMode mode, bool haveNext, uint32_t next, uint32_t deadline)
    {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            // Players post an item's end in the same step that stops it.
            bool const plays = media().playing();
            takeInbox();
            if (auto& posted = devices().posted; !posted.empty()) {
                e = posted.front();
                posted.pop_front();
                return true;
            }
            if (!plays)
                return false;
            // The target: the next scripted time or the deadline, whichever
            // comes first. It is waited for in slices, so an item that
            // stops without posting lets the clock jump again.
            bool haveTarget = haveNext;
            uint32_t target = next;
            if (mode == WaitMode::Deadline && (!haveTarget || static_cast<int32_t>(deadline - target) < 0)) {
                target = deadline;
                haveTarget = true;
            }
            int32_t left = haveTarget ? static_cast<int32_t>(target - m_now) : MEDIA_SLICE_MS;
            if (left <= 0)
                return false;
            left = std::min(left, MEDIA_SLICE_MS);
            auto start = Clock::now();
            inbox().waitFor(static_cast<uint32_t>(left));
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            advanceTo(m_now + static_cast<uint32_t>(std::min<int64_t>(spent, left)));
            if (haveTarget && m_now == target)
                return false;
        }
    }

    void advanceTo(uint32_t t)
    {
        if (static_cast<int32_t>(t - m_now) > 0)
            m_now = t;
    }

    bool takeScripted(Event& e, bool waiting)
    {
        if (m_next >= m_script.size())
            return false;
        ScriptedEvent const& s = m_script[m_next];
        if (s.onWait ? !waiting : static_cast<int32_t>(s.time - m_now) > 0)
            return false;
        ++m_next;
        e = s.event;
        e.screen = s.screenId;
        noteDeliveredEvent(e, s);
        // A menu without the item offers nothing to choose.
        if (e.type == EventType::Menu && !hasAboutItem(e))
            e.a = 0;
        return true;
    }

    bool takeTimer(Event& e)
    {
        if (!m_timerOn || static_cast<int32_t>(m_timerDue - m_now) > 0)
            return false;
        m_timerDue = m_now + m_timerPeriod;
        e = Event {};
        e.type = EventType::Timer;
        return true;
    }

    uint32_t m_now = START_TICK;
    bool m_timerOn = false;
    uint32_t m_timerDue = 0;
    uint32_t m_timerPeriod = 1;
    std::vector<ScriptedEvent> m_script;
    size_t m_next = 0;
};

} // namespace

} // namespace qrv::platform::headless

namespace qrv::platform {

std::unique_ptr<Backend> createHeadlessBackend()
{
    std::vector<headless::ScriptedEvent> script;
    if (char const* path = std::getenv("QRV_EVENTS"); path && *path) {
        std::string error;
        if (!headless::loadEventScript(path, script, error)) {
            refuseBackend(error);
            return nullptr;
        }
    }
    auto b = std::make_unique<Backend>();
    b->name = "headless";
    b->events = std::make_unique<headless::HeadlessEvents>(std::move(script));
    b->dialogs = headless::createDialogService();
    b->controls = headless::createControlService();
    b->media = headless::createMediaService();
    b->process = headless::createProcessService();
    b->windows = headless::createWindowService();
    b->input = headless::createInputService();
    b->text = createOsTextService();
    return b;
}

} // namespace qrv::platform
