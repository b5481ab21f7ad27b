// Standard controls on Win32: "button", "edit", "static", "combobox" and
// "listbox" child windows of the screen windows. Their WM_COMMAND reports
// reach the core at the moments the headless controls report (see
// backends/headless/headless_controls.cpp); the system's other notifications
// (EN_UPDATE, the lists' focus reports) are left out so both backends agree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "backends/win32/win32_backend.h"

namespace qrv::platform::win32 {

namespace {

// The window keeps the text; the state keeps the class and the core's limit.
struct Ctl : ControlState {
    using ControlState::ControlState;
    int quiet = 0; // a text the program sets on a multi-line edit reports nothing
};

ControlReport g_report = nullptr;

// Controls that may exist at once. Windows makes no more than 10,000 window
// objects a process by default, and Wine's server gave out near 32,000; a
// script that never removes its objects (which it may) meets this limit
// first, with a message, and its later controls are not made, as when the
// system refuses one.
// QRV_CONTROL_LIMIT sets a lower one (to check a script against it, and
// for the tests).
constexpr size_t CONTROL_LIMIT = 9000;

size_t controlLimit()
{
    static size_t const limit = [] {
        char const* given = std::getenv("QRV_CONTROL_LIMIT");
        long n = given && *given ? std::strtol(given, nullptr, 10) : 0;
        return n > 0 && size_t(n) < CONTROL_LIMIT ? size_t(n) : CONTROL_LIMIT;
    }();
    return limit;
}

std::map<HWND, Ctl>& ctls()
{
    static std::map<HWND, Ctl> m;
    return m;
}

Ctl* find(ControlId c)
{
    auto it = ctls().find(reinterpret_cast<HWND>(c));
    return it == ctls().end() ? nullptr : &it->second;
}

HWND hwndOf(ControlId c)
{
    return reinterpret_cast<HWND>(c);
}

// The notifications the core hears from each class.
bool reported(Ctl const* k, int32_t code)
{
    switch (k->desc.cls) {
    case ControlClass::PushButton:
    case ControlClass::CheckBox:
        return code == BN_CLICKED_;
    case ControlClass::Edit:
    case ControlClass::MultiLineEdit:
        return code == EN_CHANGE_ || code == EN_SETFOCUS_ || code == EN_KILLFOCUS_;
    case ControlClass::ComboList:
        return code == CBN_SELCHANGE_;
    case ControlClass::ListBox:
        return code == LBN_SELCHANGE_;
    default:
        return false;
    }
}

// Message numbers of a list by its class.
struct ListMessages {
    UINT reset, add, remove, count, textLength, text, select, selected;
};
constexpr ListMessages COMBO = { CB_RESETCONTENT, CB_ADDSTRING, CB_DELETESTRING, CB_GETCOUNT, CB_GETLBTEXTLEN,
    CB_GETLBTEXT, CB_SETCURSEL, CB_GETCURSEL };
constexpr ListMessages LIST = { LB_RESETCONTENT, LB_ADDSTRING, LB_DELETESTRING, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT,
    LB_SETCURSEL, LB_GETCURSEL };

ListMessages const& listOf(Ctl const* k)
{
    return k->desc.cls == ControlClass::ComboList ? COMBO : LIST;
}

LRESULT send(ControlId c, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageW(hwndOf(c), msg, wParam, lParam);
}

class Win32Controls final : public ControlService {
public:
    void setReportHandler(ControlReport report) override { g_report = report; }

    ControlId createControl(ControlDesc const& desc) override
    {
        HWND parent = reinterpret_cast<HWND>(desc.parent);
        if (!parent || !IsWindow(parent))
            return 0;
        if (ctls().size() >= controlLimit()) {
            if (!m_toldLimit)
                std::fprintf(
                    stderr, "qrvrun: %zu controls exist; no more are made until objects are removed\n", controlLimit());
            m_toldLimit = true;
            return 0;
        }
        wchar_t const* cls = L"button";
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        DWORD exStyle = 0;
        switch (desc.cls) {
        case ControlClass::PushButton:
            style |= BS_PUSHBUTTON;
            break;
        case ControlClass::CheckBox:
            style |= BS_AUTOCHECKBOX;
            break;
        case ControlClass::Static:
            cls = L"static";
            // The text as given: '&' marks no mnemonic.
            style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
            break;
        case ControlClass::Edit:
            cls = L"edit";
            style |= ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlClass::MultiLineEdit:
            cls = L"edit";
            style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | (desc.readOnly ? ES_READONLY : 0);
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlClass::ComboList:
            cls = L"combobox";
            style |= CBS_DROPDOWNLIST | WS_VSCROLL;
            break;
        case ControlClass::ListBox:
            cls = L"listbox";
            style |= LBS_NOTIFY | WS_VSCROLL | WS_BORDER;
            break;
        }
        std::wstring text = wide(desc.text);
        HWND h = CreateWindowExW(exStyle, cls, text.c_str(), style, desc.x, desc.y, std::max(desc.width, 1),
            std::max(desc.height, 1), parent, reinterpret_cast<HMENU>(intptr_t(desc.controlId)),
            GetModuleHandleW(nullptr), nullptr);
        if (!h)
            return 0;
        ctls()[h] = Ctl(desc);
        SendMessageW(h, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return reinterpret_cast<ControlId>(h);
    }

    void destroyControl(ControlId c) override
    {
        if (!find(c))
            return;
        // Its focus leaving is no report any more.
        ctls().erase(hwndOf(c));
        DestroyWindow(hwndOf(c));
    }

    // A single-line edit reports the text set at once (EN_CHANGE), as the
    // system's edit does inside WM_SETTEXT; a multi-line one stays silent
    // whatever the system's version does.
    void setText(ControlId c, char const* text) override
    {
        Ctl* k = find(c);
        if (!k)
            return;
        bool quiet = k->desc.cls == ControlClass::MultiLineEdit;
        k->quiet += quiet;
        SetWindowTextW(hwndOf(c), wide(text).c_str());
        if (Ctl* still = find(c))
            still->quiet -= quiet;
    }

    std::string text(ControlId c) override
    {
        if (!find(c))
            return {};
        int n = GetWindowTextLengthW(hwndOf(c));
        std::vector<wchar_t> buffer(size_t(std::max(n, 0)) + 1, L'\0');
        GetWindowTextW(hwndOf(c), buffer.data(), int(buffer.size()));
        return narrow(buffer.data());
    }

    // The system counts the limit in characters, the core in bytes; a
    // double-byte character counts as one there, so typing may go a little
    // beyond the bytes in CP932, never beyond the characters.
    void setTextLimit(ControlId c, int32_t limit) override
    {
        Ctl* k = find(c);
        if (!k || !k->isEdit())
            return;
        k->setLimit(limit);
        send(c, EM_LIMITTEXT, WPARAM(k->limit()));
    }

    int32_t textLimit(ControlId c) override
    {
        Ctl* k = find(c);
        return k ? k->limit() : 0;
    }

    void setReadOnly(ControlId c, bool readOnly) override
    {
        if (Ctl* k = find(c); k && k->isEdit())
            send(c, EM_SETREADONLY, readOnly);
    }

    void setCheck(ControlId c, int32_t state) override
    {
        if (Ctl* k = find(c); k && k->desc.cls == ControlClass::CheckBox)
            send(c, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED);
    }

    int32_t check(ControlId c) override
    {
        Ctl* k = find(c);
        return k && k->desc.cls == ControlClass::CheckBox && send(c, BM_GETCHECK) == BST_CHECKED ? 1 : 0;
    }

    void resetItems(ControlId c) override
    {
        if (Ctl* k = find(c); k && k->isList())
            send(c, listOf(k).reset);
    }

    int32_t addItem(ControlId c, char const* text) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return -1;
        std::wstring w = wide(text);
        LRESULT i = send(c, listOf(k).add, 0, reinterpret_cast<LPARAM>(w.c_str()));
        return i < 0 ? -1 : int32_t(i);
    }

    bool deleteItem(ControlId c, int32_t index) override
    {
        Ctl* k = find(c);
        return k && k->isList() && index >= 0 && send(c, listOf(k).remove, WPARAM(index)) >= 0;
    }

    int32_t itemCount(ControlId c) override
    {
        Ctl* k = find(c);
        return k && k->isList() ? std::max<int32_t>(int32_t(send(c, listOf(k).count)), 0) : 0;
    }

    bool itemText(ControlId c, int32_t index, std::string& out) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList() || index < 0)
            return false;
        LRESULT n = send(c, listOf(k).textLength, WPARAM(index));
        if (n < 0)
            return false;
        std::vector<wchar_t> buffer(size_t(n) + 1, L'\0');
        if (send(c, listOf(k).text, WPARAM(index), reinterpret_cast<LPARAM>(buffer.data())) < 0)
            return false;
        out = narrow(buffer.data());
        return true;
    }

    bool selectItem(ControlId c, int32_t index) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return false;
        LRESULT r = send(c, listOf(k).select, WPARAM(index));
        // Index -1 clears the selection; the system answers it with -1 too.
        return index == -1 || r != -1;
    }

    int32_t selectedItem(ControlId c) override
    {
        Ctl* k = find(c);
        return k && k->isList() ? int32_t(send(c, listOf(k).selected)) : -1;
    }

    void setFocus(ControlId c) override
    {
        if (find(c))
            SetFocus(hwndOf(c));
    }

    ControlId focused() override
    {
        HWND h = GetFocus();
        // The edit inside a combo box stands for the combo box.
        for (HWND w = h; w; w = GetParent(w))
            if (find(reinterpret_cast<ControlId>(w)))
                return reinterpret_cast<ControlId>(w);
        return 0;
    }

    // A font of the text service is a GDI font here; anything else is left.
    void setFont(ControlId c, FontHandle font) override
    {
        HGDIOBJ f = reinterpret_cast<HGDIOBJ>(uintptr_t(font));
        if (find(c) && f && GetObjectType(f) == OBJ_FONT)
            send(c, WM_SETFONT, WPARAM(f), TRUE);
    }

    void click(ControlId c) override
    {
        if (Ctl* k = find(c); k && (k->desc.cls == ControlClass::PushButton || k->desc.cls == ControlClass::CheckBox))
            send(c, BM_CLICK);
    }

    bool sendMessage(ControlId c, uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t& result) override
    {
        if (!find(c))
            return false;
        // The ANSI form: texts through lParam are in the system code page, as
        // a script written for it expects (CP932 on a Japanese system).
        result = SendMessageA(hwndOf(c), msg, WPARAM(wParam), LPARAM(lParam));
        return true;
    }

private:
    bool m_toldLimit = false; // the limit's message is given once a run
};

} // namespace

void controlCommand(HWND parent, WPARAM wParam, LPARAM lParam)
{
    HWND h = reinterpret_cast<HWND>(lParam);
    Ctl const* k = find(reinterpret_cast<ControlId>(h));
    int32_t code = HIWORD(wParam);
    if (!k || !g_report || !reported(k, code) || (k->quiet && code == EN_CHANGE_))
        return;
    g_report(reinterpret_cast<WindowId>(parent), reinterpret_cast<ControlId>(h), LOWORD(wParam), code);
    // The report may have ended the script's wait (a button's jump), but
    // the loop sleeping in nextEvent only looks again when an event comes: a
    // Command without a control id wakes it and is otherwise ignored.
    post(EventType::Command, parent);
}

std::unique_ptr<ControlService> createControlService()
{
    return std::make_unique<Win32Controls>();
}

} // namespace qrv::platform::win32
