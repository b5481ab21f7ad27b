// Controls on the web: the in-memory controls (platform/memory_controls.h)
// hold the state and report, so codes and moments are the headless
// backend's; page elements placed over the screen's canvas show that state
// and bring the user's clicks, typing and choices back as actions, applied
// when the runtime next takes an event.
#include <emscripten.h>

#include <deque>
#include <string>

#include "backends/web/web_backend.h"
#include "base/cp932.h"
#include "platform/memory_controls.h"

extern "C" {
void qrv_web_control_create(int id, int window, int cls, int x, int y, int width, int height, int readOnly);
void qrv_web_control_destroy(int id);
void qrv_web_control_show(int id, char const* text, int readOnly, int check);
void qrv_web_control_list(int id, char const* items, int selected);
void qrv_web_control_focus(int id);
void qrv_web_control_font(int id, char const* family, int pixels, int bold, int italic);
}

namespace qrv::platform::web {

namespace {

// What the page reports of an element (qrv_web_control_user).
enum Action : int { ACTION_CLICK = 0, ACTION_EDIT = 1, ACTION_PICK = 2, ACTION_FOCUS = 3 };

struct UserAction {
    ControlId control = 0;
    int action = 0;
    int value = 0;
    std::string text; // CP932
};

std::deque<UserAction>& pending()
{
    static std::deque<UserAction> q;
    return q;
}

class WebControls final : public MemoryControls {
public:
    ControlId createControl(ControlDesc const& desc) override
    {
        ControlId const c = MemoryControls::createControl(desc);
        qrv_web_control_create(static_cast<int>(c), static_cast<int>(desc.parent), static_cast<int>(desc.cls), desc.x,
            desc.y, desc.width, desc.height, desc.readOnly ? 1 : 0);
        show(c);
        return c;
    }

    void destroyControl(ControlId c) override
    {
        if (exists(c))
            qrv_web_control_destroy(static_cast<int>(c));
        MemoryControls::destroyControl(c);
    }

    void setText(ControlId c, char const* text) override
    {
        MemoryControls::setText(c, text);
        show(c);
    }

    void setReadOnly(ControlId c, bool readOnly) override
    {
        MemoryControls::setReadOnly(c, readOnly);
        show(c);
    }

    void setCheck(ControlId c, int32_t state) override
    {
        MemoryControls::setCheck(c, state);
        show(c);
    }

    void resetItems(ControlId c) override
    {
        MemoryControls::resetItems(c);
        showList(c);
    }

    int32_t addItem(ControlId c, char const* text) override
    {
        int32_t const r = MemoryControls::addItem(c, text);
        showList(c);
        return r;
    }

    bool deleteItem(ControlId c, int32_t index) override
    {
        bool const r = MemoryControls::deleteItem(c, index);
        showList(c);
        return r;
    }

    bool selectItem(ControlId c, int32_t index) override
    {
        bool const r = MemoryControls::selectItem(c, index);
        showList(c);
        return r;
    }

    void setFocus(ControlId c) override
    {
        MemoryControls::setFocus(c);
        if (exists(c))
            qrv_web_control_focus(static_cast<int>(c));
    }

    // The face the text service chose, by its family name, with the
    // browser's fonts after it.
    void setFont(ControlId c, FontHandle font) override
    {
        MemoryControls::setFont(c, font);
        FontFace face;
        if (exists(c) && platform::text().fontFace(font, face))
            qrv_web_control_font(static_cast<int>(c), face.family.c_str(), face.pixels, face.bold, face.italic);
    }

    void click(ControlId c) override
    {
        MemoryControls::click(c);
        show(c);
    }

    // The oldest of the user's actions not yet applied; false when none is left.
    bool applyPending()
    {
        while (!pending().empty()) {
            UserAction a = std::move(pending().front());
            pending().pop_front();
            if (!exists(a.control))
                continue;
            switch (a.action) {
            case ACTION_CLICK:
                userClick(a.control);
                break;
            case ACTION_EDIT:
                edit(a.control, a.text);
                break;
            case ACTION_PICK:
                pick(a.control, a.value);
                break;
            case ACTION_FOCUS:
                MemoryControls::setFocus(a.control);
                break;
            default:
                break;
            }
            // The element shows what the control took (a text cut to its
            // limit, a check box's new state).
            show(a.control);
            return true;
        }
        return false;
    }

private:
    void show(ControlId c)
    {
        MemoryControl* k = find(c);
        if (!k)
            return;
        qrv_web_control_show(static_cast<int>(c), cp932ToUtf8(k->text).c_str(), k->readOnly ? 1 : 0, k->check);
        if (k->isList())
            showList(c);
    }

    // Items one a line.
    void showList(ControlId c)
    {
        MemoryControl* k = find(c);
        if (!k || !k->isList())
            return;
        std::string items;
        for (auto const& item : k->items)
            items += cp932ToUtf8(item) + '\n';
        qrv_web_control_list(static_cast<int>(c), items.c_str(), k->selected);
    }
};

WebControls* g_controls = nullptr;

} // namespace

std::unique_ptr<ControlService> createControlService()
{
    auto controls = std::make_unique<WebControls>();
    g_controls = controls.get();
    return controls;
}

bool applyControlAction()
{
    return g_controls && g_controls->applyPending();
}

} // namespace qrv::platform::web

// An element's user action; texts UTF-8 (a text CP932 cannot hold is
// refused, and the element shows the control's text again).
extern "C" EMSCRIPTEN_KEEPALIVE void qrv_web_control_user(int id, int action, int value, char const* text)
{
    using namespace qrv::platform::web;
    UserAction a;
    a.control = id;
    a.action = action;
    a.value = value;
    if (action == ACTION_EDIT && !qrv::utf8ToCp932(text ? text : "", a.text)) {
        a.action = ACTION_FOCUS;
    }
    pending().push_back(std::move(a));
}
