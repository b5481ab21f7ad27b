// GUI object commands: placing buttons, input and text boxes, check boxes,
// combo and list boxes at the current position, and changing them.
//
// Choices of this runtime:
// - objremove skips ids outside 0..63 (a last id below 0 means 63); objprm
//   on an id outside the table does nothing, like an empty slot; objmessage
//   and objfocus refuse such ids with error 3, like an empty slot.
// - Item lines of combo and list boxes may be longer than 255 bytes; they
//   are kept whole.
// - objmessage understands a fixed set of the common window, edit, button,
//   combo and list messages (docs/objects.md) on every platform; any other
//   message goes to the real control where the window system has one (Win32),
//   else, like one the object's kind does not understand, sets stat to -1
//   and is reported on standard error.
// - Without a control service (or when it cannot make a control) the slot
//   stays empty and the position still advances.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/saturate.h"
#include "commands/object_table.h"
#include "commands/objects.h"
#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/vm.h"
#include "services/screen/screen.h"
#include "services/system/textlines.h"

namespace qrv {

namespace {

// Text of a string element, bounded by its storage.
std::string elementText(VarElem const& e)
{
    if (!e.ptr)
        return {};
    auto const* p = reinterpret_cast<char const*>(e.ptr);
    return std::string(p, boundedLength(p, e.avail));
}

// Steps 1 to 4 of placing an object: slot, binding, control, font. Returns
// the object id; control is 0 when no control could be made.
int32_t placeObject(ScreenRecord* r, int32_t kind, platform::ControlDesc desc, int32_t labelIndex, VarElem const* var,
    platform::ControlId& control)
{
    attachControlReports();
    int32_t id = takeSlot(r);
    ObjectState& s = objectState(r, id);
    s = ObjectState {};
    s.kind = kind;
    if (var) {
        bindElement(s, *var);
        r->objectValues[id] = s.varIndex;
    } else {
        r->objectValues[id] = labelIndex;
    }
    desc.parent = platform::windowOf(r);
    desc.controlId = controlIdOf(kind, id);
    desc.x = windowCoord(r->posX);
    desc.y = windowCoord(r->posY);
    desc.width = windowCoord(desc.width);
    desc.height = windowCoord(desc.height);
    platform::ControlService& cs = platform::controls();
    control = cs.createControl(desc);
    r->objects[id] = platform::controlHandle(control);
    if (!control)
        return id;
    s.control = control;

    int mode = r->objectFontMode & 15;
    if (mode != 0) {
        platform::FontHandle font = 0;
        if (mode == 1) {
            font = platform::text().stockFont(17);
        } else {
            QrvLogFont const& lf = r->logFont;
            platform::FontDesc fs;
            fs.height = lf.height;
            fs.weight = lf.weight;
            fs.italic = lf.italic != 0;
            fs.charSet = lf.charSet;
            std::memcpy(fs.faceName, lf.faceName, sizeof fs.faceName);
            fs.faceName[sizeof fs.faceName - 1] = 0;
            font = platform::text().createFont(fs);
            s.font = font;
        }
        cs.setFont(control, font);
        // The font arrives through a posted message: let it be handled
        // before the script goes on.
        setSliceResult(SLICE_TICKWAIT);
    }
    return id;
}

// Step 5: the position moves down.
void advance(ScreenRecord* r, int32_t height)
{
    r->posY = addClamped(r->posY, std::max(height, r->minAdvance));
}

// Fills a combo or list box with the lines of items.
void fillItems(platform::ControlService& cs, platform::ControlId c, std::string const& items)
{
    cs.resetItems(c);
    int32_t count = lines::lineCount(items);
    for (int32_t i = 0; i < count; ++i) {
        std::string_view line;
        if (lines::getLine(items, i, line))
            cs.addItem(c, std::string(line).c_str());
    }
}

// Edit boxes: text limit, text, focus for the first one, count, write-back.
// A static label (edit false) got its text at creation and only writes back.
void finishEditBox(ScreenRecord* r, int32_t id, platform::ControlId c, VarElem const& e, int32_t maxLength, bool edit)
{
    platform::ControlService& cs = platform::controls();
    if (c && edit) {
        cs.setTextLimit(c, maxLength > 0 ? maxLength : 0);
        if (e.var->type == QRV_VAR_STRING)
            cs.setText(c, elementText(e).c_str());
        else
            cs.setText(c, std::to_string(loadInt(e)).c_str());
        if (r->editCount == 0 && objectControl(r, id) == c)
            cs.setFocus(c);
    }
    if (edit)
        ++r->editCount;
    if (c)
        objectNotify(r, static_cast<uint32_t>(controlIdOf(objectState(r, id).kind, id)));
}

int placeList(int32_t kind)
{
    beginParams();
    ScreenRecord* r = currentScreen();
    VarElem const v = readVarParam();
    int32_t listHeight = readIntParam(100);
    char const* given = readStrParam();
    std::string items = given ? given : "";
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    if (v.var->type != QRV_VAR_INT)
        return ERR_TYPE;
    if (!r)
        return ERR_RANGE;
    int32_t noted = loadInt(v);
    platform::ControlDesc desc;
    desc.cls = kind == KIND_COMBO ? platform::ControlClass::ComboList : platform::ControlClass::ListBox;
    desc.width = r->objWidth;
    desc.height = addClamped(listHeight, r->objHeight);
    desc.text = "";
    platform::ControlId c = 0;
    int32_t id = placeObject(r, kind, desc, 0, &v, c);
    if (platform::ControlService& cs = platform::controls(); c) {
        fillItems(cs, c, items);
        cs.setFocus(c);
        if (objectControl(r, id) == c)
            cs.selectItem(c, kind == KIND_COMBO ? noted : loadInt(v));
    }
    advance(r, kind == KIND_COMBO ? r->objHeight : addClamped(listHeight, r->objHeight));
    return 0;
}

// ---- objmessage -----------------------------------------------------------------

// Message numbers of the Windows API that objmessage understands.
enum : uint32_t {
    WM_SETTEXT_ = 0x000C,
    WM_GETTEXT_ = 0x000D,
    WM_GETTEXTLENGTH_ = 0x000E,
    EM_GETLINECOUNT_ = 0x00BA,
    EM_LIMITTEXT_ = 0x00C5,
    EM_SETREADONLY_ = 0x00CF,
    EM_GETLIMITTEXT_ = 0x00D5,
    BM_GETCHECK_ = 0x00F0,
    BM_SETCHECK_ = 0x00F1,
    BM_CLICK_ = 0x00F5,
    CB_ADDSTRING_ = 0x0143,
    CB_DELETESTRING_ = 0x0144,
    CB_GETCOUNT_ = 0x0146,
    CB_GETCURSEL_ = 0x0147,
    CB_GETLBTEXT_ = 0x0148,
    CB_GETLBTEXTLEN_ = 0x0149,
    CB_RESETCONTENT_ = 0x014B,
    CB_SETCURSEL_ = 0x014E,
    LB_ADDSTRING_ = 0x0180,
    LB_DELETESTRING_ = 0x0182,
    LB_RESETCONTENT_ = 0x0184,
    LB_SETCURSEL_ = 0x0186,
    LB_GETCURSEL_ = 0x0188,
    LB_GETTEXT_ = 0x0189,
    LB_GETTEXTLEN_ = 0x018A,
    LB_GETCOUNT_ = 0x018B,
};

// lParam as objmessage forms it: the variable's storage (mode 0) or its first
// 32-bit value. Texts are read from and written into the storage, bounded
// by it.
struct MessageParam {
    VarElem storage;
    bool isStorage = true;
    int32_t value = 0;
};

// Copies text into the storage with its NUL: at most room - 1 bytes.
int32_t copyOut(MessageParam const& p, std::string const& text, uint32_t room)
{
    if (!p.isStorage || !p.storage.ptr || room == 0)
        return -1;
    room = std::min(room, p.storage.avail);
    if (room == 0)
        return -1;
    size_t n = std::min<size_t>(text.size(), room - 1);
    std::memcpy(p.storage.ptr, text.data(), n);
    p.storage.ptr[n] = 0;
    return static_cast<int32_t>(n);
}

bool textIn(MessageParam const& p, std::string& out)
{
    if (!p.isStorage || !p.storage.ptr)
        return false;
    out = elementText(p.storage);
    return true;
}

// Messages whose wParam is an address: the script's number is none, so they
// are passed on only with wParam 0 (the control then writes nothing there).
bool addressInWParam(uint32_t msg)
{
    return msg == 0x00B0 /* EM_GETSEL */ || msg == 0x0140 /* CB_GETEDITSEL */;
}

// Any other message goes to the real control, where the window system takes
// raw messages. lParam is the value (mode not 0) or the address of a copy of
// the variable's storage (mode 0), padded to at least 64 KiB and to wParam
// 32-bit items, so a control that writes through it stays inside memory of
// its own; what it wrote comes back, bounded by the storage.
bool passThrough(platform::ControlId c, uint32_t msg, int32_t wParam, MessageParam const& p, int32_t& result)
{
    if (addressInWParam(msg) && wParam != 0)
        return false;
    platform::ControlService& cs = platform::controls();
    intptr_t out = 0;
    if (!p.isStorage) {
        if (!cs.sendMessage(c, msg, wParam, p.value, out))
            return false;
        result = static_cast<int32_t>(out);
        return true;
    }
    constexpr size_t BOUNCE_MIN = size_t(64) << 10;
    constexpr size_t BOUNCE_MAX = size_t(4) << 20;
    size_t items = wParam > 0 ? std::min(size_t(uint32_t(wParam)) * 4, BOUNCE_MAX) : 0;
    std::vector<uint8_t> bounce(std::max({ size_t(p.storage.avail), BOUNCE_MIN, items }) + 16, 0);
    if (p.storage.ptr)
        std::memcpy(bounce.data(), p.storage.ptr, p.storage.avail);
    if (!cs.sendMessage(c, msg, wParam, reinterpret_cast<intptr_t>(bounce.data()), out))
        return false;
    if (p.storage.ptr)
        std::memcpy(p.storage.ptr, bounce.data(), p.storage.avail);
    result = static_cast<int32_t>(out);
    return true;
}

// Runs one message; false when it is not understood by this kind of object.
bool runMessage(ScreenRecord* r, int32_t id, uint32_t msg, int32_t wParam, MessageParam const& p, int32_t& result)
{
    platform::ControlService& cs = platform::controls();
    platform::ControlId c = objectControl(r, id);
    int32_t kind = objectState(r, id).kind;
    bool edit = kind == KIND_NUMBER || kind == KIND_TEXT;
    bool combo = kind == KIND_COMBO;
    bool list = kind == KIND_LIST;
    std::string text;
    result = 0;
    switch (msg) {
    case WM_SETTEXT_:
        if (!textIn(p, text))
            return false;
        cs.setText(c, text.c_str());
        result = 1;
        return true;
    case WM_GETTEXT_:
        result = wParam > 0 ? copyOut(p, cs.text(c), static_cast<uint32_t>(wParam)) : 0;
        if (result < 0)
            return false;
        return true;
    case WM_GETTEXTLENGTH_:
        result = static_cast<int32_t>(cs.text(c).size());
        return true;
    case EM_GETLINECOUNT_:
        if (!edit)
            return false;
        result = std::max(1, lines::lineCount(cs.text(c)));
        return true;
    case EM_LIMITTEXT_:
        if (!edit)
            return false;
        cs.setTextLimit(c, wParam > 0 ? wParam : 0);
        return true;
    case EM_GETLIMITTEXT_:
        if (!edit)
            return false;
        result = cs.textLimit(c);
        return true;
    case EM_SETREADONLY_:
        if (!edit)
            return false;
        cs.setReadOnly(c, wParam != 0);
        result = 1;
        return true;
    case BM_GETCHECK_:
        if (kind != KIND_CHECK && kind != KIND_BUTTON)
            return false;
        result = cs.check(c);
        return true;
    case BM_SETCHECK_:
        if (kind != KIND_CHECK && kind != KIND_BUTTON)
            return false;
        cs.setCheck(c, wParam != 0 ? 1 : 0);
        return true;
    case BM_CLICK_:
        if (kind != KIND_CHECK && kind != KIND_BUTTON)
            return false;
        cs.click(c);
        return true;
    case CB_ADDSTRING_:
    case LB_ADDSTRING_:
        if (!(msg == CB_ADDSTRING_ ? combo : list) || !textIn(p, text))
            return false;
        result = cs.addItem(c, text.c_str());
        return true;
    case CB_DELETESTRING_:
    case LB_DELETESTRING_:
        if (!(msg == CB_DELETESTRING_ ? combo : list))
            return false;
        result = cs.deleteItem(c, wParam) ? cs.itemCount(c) : -1;
        return true;
    case CB_GETCOUNT_:
    case LB_GETCOUNT_:
        if (!(msg == CB_GETCOUNT_ ? combo : list))
            return false;
        result = cs.itemCount(c);
        return true;
    case CB_GETCURSEL_:
    case LB_GETCURSEL_:
        if (!(msg == CB_GETCURSEL_ ? combo : list))
            return false;
        result = cs.selectedItem(c);
        return true;
    case CB_SETCURSEL_:
    case LB_SETCURSEL_:
        if (!(msg == CB_SETCURSEL_ ? combo : list))
            return false;
        result = cs.selectItem(c, wParam) ? wParam : -1;
        return true;
    case CB_RESETCONTENT_:
    case LB_RESETCONTENT_:
        if (!(msg == CB_RESETCONTENT_ ? combo : list))
            return false;
        cs.resetItems(c);
        return true;
    case CB_GETLBTEXT_:
    case LB_GETTEXT_:
        if (!(msg == CB_GETLBTEXT_ ? combo : list) || !p.isStorage)
            return false;
        result = cs.itemText(c, wParam, text) ? copyOut(p, text, p.storage.avail) : -1;
        return true;
    case CB_GETLBTEXTLEN_:
    case LB_GETTEXTLEN_:
        if (!(msg == CB_GETLBTEXTLEN_ ? combo : list))
            return false;
        result = cs.itemText(c, wParam, text) ? static_cast<int32_t>(text.size()) : -1;
        return true;
    default:
        return passThrough(c, msg, wParam, p, result);
    }
}

} // namespace

int cmdButton()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    char const* given = readStrParam();
    std::string caption = given ? given : "";
    int labelError = readLabelParam();
    int32_t label = labelIndex();
    if (int e = paramError())
        return e;
    if (labelError)
        return labelError;
    // The label reader leaves the cursor on the label: the statement ends there.
    nextToken();
    if (!r)
        return ERR_RANGE;
    platform::ControlDesc desc;
    desc.cls = platform::ControlClass::PushButton;
    desc.width = r->objWidth;
    desc.height = r->objHeight;
    desc.text = caption.c_str();
    platform::ControlId c = 0;
    placeObject(r, KIND_BUTTON, desc, label, nullptr, c);
    advance(r, r->objHeight);
    return 0;
}

int cmdObjsize()
{
    beginParams();
    int32_t width = readIntParam(64);
    int32_t height = readIntParam(24);
    int32_t minAdvance = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    r->objWidth = width;
    r->objHeight = height;
    r->minAdvance = minAdvance;
    return 0;
}

int cmdInput()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    VarElem const v = readVarParam();
    int32_t width = readIntParam(r ? r->objWidth : 64);
    int32_t height = readIntParam(r ? r->objHeight : 24);
    int32_t maxLength = readIntParam(v ? varCapacity(v.var) : 0);
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    if (!r)
        return ERR_RANGE;
    int32_t kind = v.var->type == QRV_VAR_STRING ? KIND_TEXT : KIND_NUMBER;
    platform::ControlDesc desc;
    desc.cls = platform::ControlClass::Edit;
    desc.width = width;
    desc.height = height;
    desc.text = "";
    platform::ControlId c = 0;
    int32_t id = placeObject(r, kind, desc, 0, &v, c);
    finishEditBox(r, id, c, v, maxLength, true);
    advance(r, height);
    return 0;
}

int cmdMesbox()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    VarElem const v = readVarParam();
    int32_t width = readIntParam(r ? r->objWidth : 64);
    int32_t height = readIntParam(r ? r->objHeight : 24);
    int32_t style = readIntParam(0);
    int32_t maxLength = readIntParam(v ? varCapacity(v.var) : 0);
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    if (v.var->type != QRV_VAR_STRING)
        return ERR_TYPE;
    if (!r)
        return ERR_RANGE;
    platform::ControlDesc desc;
    desc.width = width;
    desc.height = height;
    std::string text;
    if (style == 2) {
        desc.cls = platform::ControlClass::Static;
        text = elementText(v);
    } else {
        desc.cls = platform::ControlClass::MultiLineEdit;
        desc.readOnly = style == 0;
    }
    desc.text = text.c_str();
    platform::ControlId c = 0;
    int32_t id = placeObject(r, KIND_TEXT, desc, 0, &v, c);
    finishEditBox(r, id, c, v, maxLength, style != 2);
    advance(r, height);
    return 0;
}

int cmdObjremove()
{
    beginParams();
    int32_t first = readIntParam(0);
    int32_t last = readIntParam(-1);
    if (int e = paramError())
        return e;
    objectRemoveRange(currentScreen(), first, last);
    return 0;
}

int cmdChkbox()
{
    beginParams();
    ScreenRecord* r = currentScreen();
    char const* given = readStrParam();
    std::string caption = given ? given : "";
    VarElem const v = readVarParam();
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    if (v.var->type != QRV_VAR_INT)
        return ERR_TYPE;
    if (!r)
        return ERR_RANGE;
    platform::ControlDesc desc;
    desc.cls = platform::ControlClass::CheckBox;
    desc.width = r->objWidth;
    desc.height = r->objHeight;
    desc.text = caption.c_str();
    platform::ControlId c = 0;
    int32_t id = placeObject(r, KIND_CHECK, desc, 0, &v, c);
    if (platform::ControlService& cs = platform::controls(); c) {
        cs.setCheck(c, loadInt(v) != 0 ? 1 : 0);
        objectNotify(r, static_cast<uint32_t>(controlIdOf(KIND_CHECK, id)));
    }
    advance(r, r->objHeight);
    return 0;
}

int cmdCombox()
{
    return placeList(KIND_COMBO);
}

int cmdListpick()
{
    return placeList(KIND_LIST);
}

int cmdObjprm()
{
    beginParams();
    int32_t id = readIntParam(0);
    AnyValue value = readAnyParam();
    std::string text;
    if (value.kind == ValueKind::Str)
        text.assign(value.strValue, value.strLength);
    if (int e = paramError())
        return e;
    if (value.kind == ValueKind::None)
        return ERR_MISSING;
    ScreenRecord* r = currentScreen();
    if (!r || id < 0 || id >= OBJECT_SLOTS)
        return 0;
    attachControlReports();
    if (value.kind == ValueKind::Str)
        objectSetText(r, id, text.c_str(), true);
    else
        objectSetValue(r, id, value.intValue);
    return 0;
}

int cmdObjmessage()
{
    beginParams();
    int32_t id = readIntParam(0);
    uint32_t msg = static_cast<uint32_t>(readIntParam(0));
    int32_t wParam = readIntParam(0);
    VarElem const v = readVarParam();
    int32_t mode = readIntParam(0);
    if (!v)
        return ERR_VARPARAM;
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r || !objectControl(r, id))
        return ERR_RANGE;
    attachControlReports();
    MessageParam p;
    p.storage = v;
    p.isStorage = mode == 0;
    p.value = loadInt(v);
    int32_t result = 0;
    if (!runMessage(r, id, msg, wParam, p, result)) {
        std::fprintf(stderr, "qrvrun: objmessage: message 0x%X is not supported for object %d%s\n", msg, id,
            mode != 0 ? " with a value as lParam" : "");
        result = -1;
    }
    g_cells.stat = result;
    return 0;
}

int cmdObjfont()
{
    beginParams();
    int32_t mode = readIntParam(0);
    if (int e = paramError())
        return e;
    if (ScreenRecord* r = currentScreen())
        r->objectFontMode = mode;
    return 0;
}

int cmdObjfocus()
{
    beginParams();
    int32_t id = readIntParam(0);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    platform::ControlService& cs = platform::controls();
    if (id < 0) {
        g_cells.stat = -1;
        platform::ControlId f = cs.focused();
        for (int32_t i = 0; f && r && i < OBJECT_SLOTS; ++i) {
            if (objectControl(r, i) == f) {
                g_cells.stat = i;
                break;
            }
        }
        return 0;
    }
    platform::ControlId c = objectControl(r, id);
    if (!c)
        return ERR_RANGE;
    attachControlReports();
    cs.setFocus(c);
    return 0;
}

} // namespace qrv
