// Headless controls: in-memory push buttons, edits, labels, check boxes,
// drop-down lists and list boxes that report like the standard controls.
//
// Reports (all synchronous, through the report handler):
// - push button: BN_CLICKED when clicked;
// - check box: a click toggles it and reports BN_CLICKED;
// - single-line edit: EN_CHANGE when its text is set or typed (one report per
//   typed character), EN_SETFOCUS and EN_KILLFOCUS;
// - multi-line edit: EN_CHANGE only for typed text, EN_SETFOCUS and
//   EN_KILLFOCUS;
// - drop-down list and list box: CBN_SELCHANGE / LBN_SELCHANGE when the user
//   picks an item; a selection set by the program and focus changes report
//   nothing;
// - static label: nothing.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "backends/headless/headless_actions.h"
#include "base/cp932.h"
#include "services/screen/screen.h"

namespace qrv::platform::headless {

namespace {

struct Control : ControlState {
    using ControlState::ControlState;
    bool readOnly = false;
    int32_t check = 0;
    std::vector<std::string> items;
    int32_t selected = -1;
    FontHandle font = 0;
};

class HeadlessControls;
HeadlessControls* g_controls = nullptr;

class HeadlessControls final : public ControlService {
public:
    HeadlessControls() { g_controls = this; }
    ~HeadlessControls() override
    {
        if (g_controls == this)
            g_controls = nullptr;
    }

    void setReportHandler(ControlReport report) override { m_report = report; }

    ControlId createControl(ControlSpec const& desc) override
    {
        ControlId id = m_next++;
        Control& c = m_controls.emplace(id, Control(desc)).first->second;
        c.readOnly = desc.readOnly;
        return id;
    }

    void destroyControl(ControlId c) override
    {
        if (m_focus == c)
            m_focus = 0;
        m_controls.erase(c);
    }

    void setText(ControlId c, char const* text) override
    {
        Control* k = find(c);
        if (!k)
            return;
        k->text = text ? text : "";
        if (k->desc.cls == ControlClass::Edit)
            report(c, EN_CHANGE_);
    }

    std::string text(ControlId c) override
    {
        Control* k = find(c);
        return k ? k->text : std::string();
    }

    void setTextLimit(ControlId c, int32_t limit) override
    {
        if (Control* k = find(c))
            k->setLimit(limit);
    }

    int32_t textLimit(ControlId c) override
    {
        Control* k = find(c);
        return k ? k->limit() : 0;
    }

    void setReadOnly(ControlId c, bool readOnly) override
    {
        if (Control* k = find(c))
            k->readOnly = readOnly;
    }

    void setCheck(ControlId c, int32_t state) override
    {
        if (Control* k = find(c))
            k->check = state ? 1 : 0;
    }

    int32_t check(ControlId c) override
    {
        Control* k = find(c);
        return k ? k->check : 0;
    }

    void resetItems(ControlId c) override
    {
        if (Control* k = find(c)) {
            k->items.clear();
            k->selected = -1;
        }
    }

    int32_t addItem(ControlId c, char const* text) override
    {
        Control* k = find(c);
        if (!k || !k->isList())
            return -1;
        k->items.emplace_back(text ? text : "");
        return static_cast<int32_t>(k->items.size()) - 1;
    }

    bool deleteItem(ControlId c, int32_t index) override
    {
        Control* k = find(c);
        if (!k || index < 0 || index >= static_cast<int32_t>(k->items.size()))
            return false;
        k->items.erase(k->items.begin() + index);
        if (k->selected == index)
            k->selected = -1;
        else if (k->selected > index)
            --k->selected;
        return true;
    }

    int32_t itemCount(ControlId c) override
    {
        Control* k = find(c);
        return k ? static_cast<int32_t>(k->items.size()) : 0;
    }

    bool itemText(ControlId c, int32_t index, std::string& out) override
    {
        Control* k = find(c);
        if (!k || index < 0 || index >= static_cast<int32_t>(k->items.size()))
            return false;
        out = k->items[size_t(index)];
        return true;
    }

    // An index outside the list clears the selection (and reports failure).
    bool selectItem(ControlId c, int32_t index) override
    {
        Control* k = find(c);
        if (!k)
            return false;
        bool inside = index >= 0 && index < static_cast<int32_t>(k->items.size());
        k->selected = inside ? index : -1;
        return inside;
    }

    int32_t selectedItem(ControlId c) override
    {
        Control* k = find(c);
        return k ? k->selected : -1;
    }

    void setFocus(ControlId c) override
    {
        if (!find(c) || m_focus == c)
            return;
        ControlId old = m_focus;
        m_focus = c;
        if (Control* k = find(old); k && k->isEdit())
            report(old, EN_KILLFOCUS_);
        if (Control* k = find(c); k && k->isEdit() && m_focus == c)
            report(c, EN_SETFOCUS_);
    }

    ControlId focused() override { return m_focus; }

    void setFont(ControlId c, FontHandle font) override
    {
        if (Control* k = find(c))
            k->font = font;
    }

    void click(ControlId c) override
    {
        Control* k = find(c);
        if (!k)
            return;
        if (k->desc.cls == ControlClass::CheckBox)
            k->check = k->check ? 0 : 1;
        if (k->desc.cls == ControlClass::CheckBox || k->desc.cls == ControlClass::PushButton)
            report(c, BN_CLICKED_);
    }

    // ---- user actions ----

    void type(ControlId c, std::string const& typed)
    {
        Control* k = find(c);
        if (!k || !k->isEdit() || k->readOnly)
            return;
        setFocus(c);
        k = find(c);
        if (!k)
            return;
        // Select everything and type over it.
        if (!k->text.empty()) {
            k->text.clear();
            report(c, EN_CHANGE_);
        }
        bool multiLine = k->desc.cls == ControlClass::MultiLineEdit;
        for (size_t i = 0; i < typed.size();) {
            k = find(c);
            if (!k)
                return;
            size_t n = isCp932Lead(static_cast<unsigned char>(typed[i])) && i + 1 < typed.size() ? 2 : 1;
            char ch = typed[i];
            i += n;
            // A single-line edit takes no line ends; the limit counts bytes
            // and never splits a double-byte character.
            if (!multiLine && (ch == '\r' || ch == '\n'))
                continue;
            if (!k->admits(k->text.size(), n))
                continue;
            k->text.append(typed, i - n, n);
            report(c, EN_CHANGE_);
        }
    }

    void pick(ControlId c, int32_t index)
    {
        Control* k = find(c);
        if (!k || !k->isList())
            return;
        if (index < 0 || index >= static_cast<int32_t>(k->items.size())) {
            std::fprintf(stderr, "qrvrun: event file: the list has no item %d\n", index);
            return;
        }
        setFocus(c);
        k = find(c);
        if (!k)
            return;
        k->selected = index;
        report(c, k->desc.cls == ControlClass::ComboList ? CBN_SELCHANGE_ : LBN_SELCHANGE_);
    }

    void userClick(ControlId c)
    {
        Control* k = find(c);
        if (!k)
            return;
        if (k->desc.cls == ControlClass::PushButton || k->desc.cls == ControlClass::CheckBox)
            setFocus(c);
        click(c);
    }

    void userCheck(ControlId c, int32_t state)
    {
        Control* k = find(c);
        if (k && k->desc.cls == ControlClass::CheckBox && k->check != (state ? 1 : 0))
            userClick(c);
    }

    bool exists(ControlId c) { return find(c) != nullptr; }

private:
    Control* find(ControlId c)
    {
        auto it = m_controls.find(c);
        return it == m_controls.end() ? nullptr : &it->second;
    }

    void report(ControlId c, int32_t code)
    {
        Control* k = find(c);
        if (!k || !m_report)
            return;
        WindowId parent = k->desc.parent;
        int32_t id = k->desc.controlId;
        m_report(parent, c, id, code);
    }

    std::map<ControlId, Control> m_controls;
    ControlId m_next = 1;
    ControlId m_focus = 0;
    ControlReport m_report = nullptr;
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
    if (e.b >= ACTION_ANSWER)
        queueDialogAnswer(e.b, s.text);
    else
        applyControlAction(e, s);
}

} // namespace qrv::platform::headless
