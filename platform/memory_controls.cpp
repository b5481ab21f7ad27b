/*
 * Models controls as records in a map keyed by id and applies to them what the program or the user
 * does. The methods look the record up through find, and an unknown id does nothing or gives a
 * neutral result. User actions build on the program's operations: userCheck leads to userClick,
 * which moves the focus and then calls click. Notifications leave through report, which calls the
 * handler before returning; the handler may destroy controls, so a record must be looked up again
 * after each report.
 */
#include "platform/memory_controls.h"

#include <cstdio>

#include "base/cp932.h"

namespace qrv::platform {

MemoryControl* MemoryControls::find(ControlId c)
{
    auto it = m_controls.find(c);
    return it == m_controls.end() ? nullptr : &it->second;
}

ControlId MemoryControls::createControl(ControlDesc const& desc)
{
    // Ids start at 1 and count up, so 0 stays free to mean no control, and the id of a destroyed
    // control does not reach a newer one.
    ControlId id = m_next++;
    MemoryControl& c = m_controls.emplace(id, MemoryControl(desc)).first->second;
    c.readOnly = desc.readOnly;
    return id;
}

void MemoryControls::destroyControl(ControlId c)
{
    // The focus is dropped without EN_KILLFOCUS, so no report names a control that is going away.
    if (m_focus == c)
        m_focus = 0;
    m_controls.erase(c);
}

void MemoryControls::setText(ControlId c, char const* text)
{
    MemoryControl* k = find(c);
    if (!k)
        return;
    // The text is stored before the report, so a handler that reads the control sees the new
    // value. The text limit is not applied here, unlike in type and edit.
    k->text = text ? text : "";
    if (k->desc.cls == ControlClass::Edit)
        report(c, EN_CHANGE_);
}

std::string MemoryControls::text(ControlId c)
{
    MemoryControl* k = find(c);
    return k ? k->text : std::string();
}

void MemoryControls::setTextLimit(ControlId c, int32_t limit)
{
    if (MemoryControl* k = find(c))
        k->setLimit(limit);
}

int32_t MemoryControls::textLimit(ControlId c)
{
    MemoryControl* k = find(c);
    return k ? k->limit() : 0;
}

void MemoryControls::setReadOnly(ControlId c, bool readOnly)
{
    if (MemoryControl* k = find(c))
        k->readOnly = readOnly;
}

void MemoryControls::setCheck(ControlId c, int32_t state)
{
    // Any nonzero state is stored as 1; userCheck relies on this when it compares states.
    if (MemoryControl* k = find(c))
        k->check = state ? 1 : 0;
}

int32_t MemoryControls::check(ControlId c)
{
    MemoryControl* k = find(c);
    return k ? k->check : 0;
}

void MemoryControls::resetItems(ControlId c)
{
    if (MemoryControl* k = find(c)) {
        k->items.clear();
        k->selected = -1;
    }
}

int32_t MemoryControls::addItem(ControlId c, char const* text)
{
    MemoryControl* k = find(c);
    if (!k || !k->isList())
        return -1;
    k->items.emplace_back(text ? text : "");
    return static_cast<int32_t>(k->items.size()) - 1;
}

bool MemoryControls::deleteItem(ControlId c, int32_t index)
{
    MemoryControl* k = find(c);
    if (!k || index < 0 || index >= static_cast<int32_t>(k->items.size()))
        return false;
    k->items.erase(k->items.begin() + index);
    // The selection stays on the same item: with item 3 selected, deleting item 1 makes it 2,
    // while deleting item 3 itself leaves -1.
    if (k->selected == index)
        k->selected = -1;
    else if (k->selected > index)
        --k->selected;
    return true;
}

int32_t MemoryControls::itemCount(ControlId c)
{
    MemoryControl* k = find(c);
    return k ? static_cast<int32_t>(k->items.size()) : 0;
}

bool MemoryControls::itemText(ControlId c, int32_t index, std::string& out)
{
    MemoryControl* k = find(c);
    if (!k || index < 0 || index >= static_cast<int32_t>(k->items.size()))
        return false;
    out = k->items[size_t(index)];
    return true;
}

bool MemoryControls::selectItem(ControlId c, int32_t index)
{
    MemoryControl* k = find(c);
    if (!k)
        return false;
    bool inside = index >= 0 && index < static_cast<int32_t>(k->items.size());
    k->selected = inside ? index : -1;
    return inside;
}

int32_t MemoryControls::selectedItem(ControlId c)
{
    MemoryControl* k = find(c);
    return k ? k->selected : -1;
}

void MemoryControls::setFocus(ControlId c)
{
    if (!find(c) || m_focus == c)
        return;
    ControlId old = m_focus;
    // The new focus is recorded before either report, so a handler that asks for the focused
    // control already gets c. On the first call old is 0, which find does not know, so nothing is
    // reported for it.
    m_focus = c;
    if (MemoryControl* k = find(old); k && k->isEdit())
        report(old, EN_KILLFOCUS_);
    // The EN_KILLFOCUS handler may have destroyed c or moved the focus on, so both are checked
    // again before EN_SETFOCUS.
    if (MemoryControl* k = find(c); k && k->isEdit() && m_focus == c)
        report(c, EN_SETFOCUS_);
}

void MemoryControls::setFont(ControlId c, FontHandle font)
{
    if (MemoryControl* k = find(c))
        k->font = font;
}

void MemoryControls::click(ControlId c)
{
    MemoryControl* k = find(c);
    if (!k)
        return;
    // The box is toggled before the report, so the handler reads the new state.
    if (k->desc.cls == ControlClass::CheckBox)
        k->check = k->check ? 0 : 1;
    if (k->desc.cls == ControlClass::CheckBox || k->desc.cls == ControlClass::PushButton)
        report(c, BN_CLICKED_);
}

void MemoryControls::type(ControlId c, std::string const& typed)
{
    MemoryControl* k = find(c);
    if (!k || !k->isEdit() || k->readOnly)
        return;
    setFocus(c);
    // The focus reports may have destroyed the control, so the earlier pointer cannot be used.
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
        // A lead byte at the very end of the text has no partner and counts as one byte.
        size_t n = isCp932Lead(static_cast<unsigned char>(typed[i])) && i + 1 < typed.size() ? 2 : 1;
        char ch = typed[i];
        i += n;
        // A single-line edit takes no line ends; the limit counts bytes
        // and never splits a double-byte character.
        if (!multiLine && (ch == '\r' || ch == '\n'))
            continue;
        // A character that does not fit is skipped, not the rest: with one byte of room left, a
        // double-byte character is passed over but a following "a" still goes in.
        if (!k->admits(k->text.size(), n))
            continue;
        k->text.append(typed, i - n, n);
        report(c, EN_CHANGE_);
    }
}

void MemoryControls::edit(ControlId c, std::string const& text)
{
    MemoryControl* k = find(c);
    if (!k || !k->isEdit() || k->readOnly || k->text == text)
        return;
    bool const multiLine = k->desc.cls == ControlClass::MultiLineEdit;
    std::string taken;
    for (size_t i = 0; i < text.size();) {
        size_t const n = isCp932Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        char const ch = text[i];
        if (!(!multiLine && (ch == '\r' || ch == '\n'))) {
            // Here the first character that does not fit ends the text, so what is kept is an
            // unbroken beginning, apart from dropped line ends.
            if (!k->admits(taken.size(), n))
                break;
            taken.append(text, i, n);
        }
        i += n;
    }
    k->text = taken;
    report(c, EN_CHANGE_);
}

void MemoryControls::pick(ControlId c, int32_t index)
{
    MemoryControl* k = find(c);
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
    // Picking the item already selected is reported as well.
    k->selected = index;
    report(c, k->desc.cls == ControlClass::ComboList ? CBN_SELCHANGE_ : LBN_SELCHANGE_);
}

void MemoryControls::userClick(ControlId c)
{
    MemoryControl* k = find(c);
    if (!k)
        return;
    if (k->desc.cls == ControlClass::PushButton || k->desc.cls == ControlClass::CheckBox)
        setFocus(c);
    click(c);
}

void MemoryControls::userCheck(ControlId c, int32_t state)
{
    MemoryControl* k = find(c);
    // A box already in the wanted state is left alone: no focus change and no report.
    if (k && k->desc.cls == ControlClass::CheckBox && k->check != (state ? 1 : 0))
        userClick(c);
}

void MemoryControls::report(ControlId c, int32_t code)
{
    MemoryControl* k = find(c);
    if (!k || !m_report)
        return;
    // These are copied out because the handler may destroy the control; k is not used after the
    // call.
    WindowId parent = k->desc.parent;
    int32_t id = k->desc.controlId;
    m_report(parent, c, id, code);
}

} // namespace qrv::platform
