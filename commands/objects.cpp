// The object table and the write-back of control content (objectNotify).
//
// Choices of this runtime:
// - Reports of a control go to the screen whose table holds it. A control
//   placed while an off-screen buffer was current is a child of the main
//   window but reports to the buffer's table; a control that lost its slot
//   to a 65th object reports nothing any more, so it never writes through a
//   binding that belongs to another object.
// - Bindings are variable indexes plus element offsets (see objects.h); a
//   binding into a program that has been released or chained writes nothing.
#include "commands/objects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "commands/object_table.h"
#include "interp/cells.h"
#include "interp/dispatch.h"
#include "interp/vm.h"
#include "services/screen/screen.h"
#include "services/system/textlines.h"

namespace qrv {

namespace {

void (*g_resume)() = [] {};

struct ScreenObjects {
    ObjectState slots[OBJECT_SLOTS];
    std::vector<platform::ControlId> orphans;
};

std::map<ScreenRecord const*, ScreenObjects>& table()
{
    static std::map<ScreenRecord const*, ScreenObjects> t;
    return t;
}

// Longest text a numeric box is read with (GetDlgItemText into 64 bytes).
constexpr size_t NUMBER_TEXT_LIMIT = 63;
// Longest text written back from a string box, NUL excluded.
constexpr size_t TEXT_WRITE_LIMIT = STRING_BUFFER_SIZE - 1;

void deleteObjectFont(ObjectState& s)
{
    if (s.font) {
        platform::text().deleteFont(s.font);
        s.font = 0;
    }
}

void reportFromControl(platform::WindowId, platform::ControlId control, int32_t controlId, int32_t)
{
    if (!control)
        return;
    for (auto& [record, objects] : table()) {
        for (int id = 0; id < OBJECT_SLOTS; ++id) {
            if (objects.slots[id].control == control) {
                // Screens live in the screen table; the record is the live one
                // as long as it has a map entry (removeAll erases it).
                objectNotify(const_cast<ScreenRecord*>(record), static_cast<uint32_t>(controlId));
                return;
            }
        }
    }
}

void removeAllHook(ScreenRecord* r)
{
    objectRemoveAll(r);
}

int setObjectTextHook(ScreenRecord* r, int id, char const* text)
{
    if (id < 0 || id >= OBJECT_SLOTS || !r->objects[id])
        return ERR_RANGE;
    objectSetText(r, id, text, false);
    return 0;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

ObjectState& objectState(ScreenRecord* r, int32_t id)
{
    return table()[r].slots[id];
}

platform::ControlId objectControl(ScreenRecord* r, int32_t id)
{
    if (!r || id < 0 || id >= OBJECT_SLOTS || !r->objects[id])
        return 0;
    auto it = table().find(r);
    return it == table().end() ? 0 : it->second.slots[id].control;
}

int32_t takeSlot(ScreenRecord* r)
{
    for (int32_t id = 0; id < OBJECT_SLOTS; ++id) {
        if (!r->objects[id])
            return id;
    }
    ScreenObjects& objects = table()[r];
    if (objects.slots[0].control)
        objects.orphans.push_back(objects.slots[0].control);
    objects.slots[0] = ObjectState {};
    return 0;
}

void bindElement(ObjectState& s, VarElem const& e)
{
    s.table = nullptr;
    s.varIndex = -1;
    s.offset = 0;
    VarRecord const* vars = vm.prog.vars;
    if (!e.var || !vars || e.var < vars || e.var >= vars + vm.prog.varCount)
        return;
    s.table = vars;
    s.varIndex = static_cast<int32_t>(e.var - vars);
    s.offset = e.var->data && e.ptr >= e.var->data ? static_cast<uint32_t>(e.ptr - e.var->data) : 0;
}

VarElem boundElement(ObjectState const& s)
{
    if (s.varIndex < 0 || !s.table || s.table != vm.prog.vars || static_cast<uint32_t>(s.varIndex) >= vm.prog.varCount)
        return {};
    VarElem e = varElem(static_cast<uint32_t>(s.varIndex));
    if (!e.ptr || s.offset >= e.avail)
        return {};
    e.ptr += s.offset;
    e.avail -= s.offset;
    return e;
}

int32_t numericBoxValue(char const* text)
{
    size_t n = 0;
    while (n < NUMBER_TEXT_LIMIT && text[n])
        ++n;
    if (n == 0)
        return 0;
    uint32_t value = 0;
    if (text[0] == '$') {
        for (size_t i = 1; i < n; ++i) {
            char c = text[i];
            uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = uint32_t(c - 'A' + 10);
            value = value * 16 + digit;
        }
        return static_cast<int32_t>(value);
    }
    size_t i = 0;
    while (i < n && isSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void objectNotify(ScreenRecord* r, uint32_t wParam)
{
    if (!r)
        return;
    int32_t id = static_cast<int32_t>(wParam & 255);
    int32_t kind = static_cast<int32_t>((wParam >> 8) & 15);
    if (id >= OBJECT_SLOTS || kind > KIND_LIST)
        return;
    if (kind == KIND_BUTTON) {
        g_cells.stat = id;
        setPendingJump(r->objectValues[id]);
        g_resume();
        return;
    }
    auto it = table().find(r);
    if (it == table().end())
        return;
    ObjectState const& s = it->second.slots[id];
    platform::ControlService& cs = platform::controls();
    VarElem e = boundElement(s);
    if (!s.control || !e)
        return;
    switch (kind) {
    case KIND_NUMBER: {
        std::string text = cs.text(s.control);
        storeInt(e, numericBoxValue(text.c_str()));
        break;
    }
    case KIND_TEXT: {
        std::string text = cs.text(s.control);
        storeText(e, text.data(), std::min(text.size(), TEXT_WRITE_LIMIT));
        break;
    }
    case KIND_CHECK:
        storeInt(e, cs.check(s.control) ? 1 : 0);
        break;
    default:
        storeInt(e, cs.selectedItem(s.control));
        break;
    }
    g_cells.stat = id;
}

void objectSetText(ScreenRecord* r, int32_t id, char const* text, bool focus)
{
    platform::ControlId c = objectControl(r, id);
    platform::ControlService& cs = platform::controls();
    if (!c)
        return;
    int32_t kind = objectState(r, id).kind;
    if (kind == KIND_COMBO || kind == KIND_LIST) {
        cs.resetItems(c);
        std::string_view items(text);
        int32_t count = lines::lineCount(items);
        for (int32_t i = 0; i < count; ++i) {
            std::string_view line;
            if (lines::getLine(items, i, line))
                cs.addItem(c, std::string(line).c_str());
        }
    } else {
        cs.setText(c, text);
    }
    // The control may have reported (and been removed by nothing): look again.
    if (focus && objectControl(r, id) == c)
        cs.setFocus(c);
}

void objectSetValue(ScreenRecord* r, int32_t id, int32_t value)
{
    platform::ControlId c = objectControl(r, id);
    platform::ControlService& cs = platform::controls();
    if (!c)
        return;
    switch (objectState(r, id).kind) {
    case KIND_NUMBER:
        cs.setText(c, std::to_string(value).c_str());
        break;
    case KIND_CHECK:
        cs.setCheck(c, value != 0 ? 1 : 0);
        objectNotify(r, static_cast<uint32_t>(controlIdOf(KIND_CHECK, id)));
        break;
    case KIND_COMBO:
    case KIND_LIST:
        cs.selectItem(c, value);
        break;
    default:
        break;
    }
}

void objectRemoveRange(ScreenRecord* r, int32_t first, int32_t last)
{
    if (!r)
        return;
    if (last < 0)
        last = OBJECT_SLOTS - 1;
    first = std::max(first, 0);
    last = std::min(last, OBJECT_SLOTS - 1);
    auto it = table().find(r);
    platform::ControlService& cs = platform::controls();
    for (int32_t id = first; id <= last; ++id) {
        if (!r->objects[id])
            continue;
        if (it != table().end()) {
            ObjectState& s = it->second.slots[id];
            deleteObjectFont(s);
            if (s.control)
                cs.destroyControl(s.control);
            s = ObjectState {};
        }
        r->objects[id] = nullptr;
    }
}

void objectRemoveAll(ScreenRecord* r)
{
    if (!r)
        return;
    objectRemoveRange(r, 0, -1);
    auto it = table().find(r);
    if (it != table().end()) {
        for (platform::ControlId c : it->second.orphans)
            platform::controls().destroyControl(c);
        table().erase(it);
    }
    std::memset(r->objects, 0, sizeof r->objects);
}

void installObjectHooks()
{
    screenHooks().removeObjects = removeAllHook;
    screenHooks().setObjectText = setObjectTextHook;
}

void attachControlReports()
{
    // The control service is the backend's: reports are asked for from the
    // one in use when a control is made.
    platform::controls().setReportHandler(reportFromControl);
}

void setObjectResumeHandler(void (*resume)())
{
    g_resume = resume ? resume : [] {};
}

} // namespace qrv
