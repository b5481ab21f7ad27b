// Headless controls: the in-memory controls (platform/memory_controls.h),
// driven by the actions of the event script.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "backends/headless/headless_actions.h"
#include "base/cp932.h"
#include "platform/memory_controls.h"
#include "services/screen/screen.h"

namespace qrv::platform::headless {

namespace {

// Carries out scripted actions: applyScriptedAction queues dialog answers and passes the rest to
// applyControlAction, which turns screen and object id into a control. It reaches the service
// through g_controls, set by the newest instance, so actions on controls need createControlService
// first.
class HeadlessControls;
HeadlessControls* g_controls = nullptr;

class HeadlessControls final : public MemoryControls {
public:
    HeadlessControls() { g_controls = this; }
    ~HeadlessControls() override
    {
        // An older instance destroyed after a newer one was made must not disconnect the newer.
        if (g_controls == this)
            g_controls = nullptr;
    }
};

// Event-file texts are UTF-8; the runtime's are CP932. A text CP932 cannot
// hold is used as it stands.
std::string scriptText(std::string const& utf8)
{
    std::string out;
    return utf8ToCp932(utf8, out) ? out : utf8;
}

} // namespace

std::unique_ptr<ControlService> createControlService()
{
    return std::make_unique<HeadlessControls>();
}

void applyControlAction(Event const& e, ScriptedEvent const& s)
{
    ScreenRecord* r = screenRecord(e.screen);
    int32_t id = e.c;
    ControlId c = 0;
    // An unknown screen or out-of-range id leaves c at 0, which is reported below; the run goes
    // on.
    if (r && id >= 0 && id < QRV_OBJECT_SLOTS)
        c = controlOf(r->objects[id]);
    if (!g_controls || !c || !g_controls->exists(c)) {
        std::fprintf(stderr, "qrvrun: event file: screen %d has no object %d\n", e.screen, id);
        return;
    }
    switch (e.b) {
    case ACTION_CLICK:
        g_controls->userClick(c);
        break;
    case ACTION_TYPE:
        g_controls->type(c, scriptText(s.text));
        break;
    case ACTION_PICK:
        // Text that is not a number gives index 0.
        g_controls->pick(c, std::atoi(s.text.c_str()));
        break;
    case ACTION_CHECK:
        g_controls->userCheck(c, std::atoi(s.text.c_str()));
        break;
    case ACTION_FOCUS:
        g_controls->setFocus(c);
        break;
    default:
        break;
    }
}

void applyScriptedAction(Event const& e, ScriptedEvent const& s)
{
    // Relies on the enum's order: ACTION_FOCUS (5) goes to a control, ACTION_ANSWER (6) and later
    // to the dialog queues.
    if (e.b >= ACTION_ANSWER)
        queueDialogAnswer(e.b, s.text);
    else
        applyControlAction(e, s);
}

} // namespace qrv::platform::headless
