// Win32 windows: the classes "tavwnd0" (main windows; "tavwndp" while a
// screen saver runs) and "tavwnd1" (popups and sizeable windows), their
// window procedures, and the window service. A window shows its screen's
// buffer as the core presents it; WM_PAINT asks the core for the buffer again.
// Sizeable windows carry scroll bars that move by the core's own steps.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "backends/win32/win32_backend.h"
#include "os/win32/win32_text.h"
#include "services/screen/scroll.h"

namespace qrv::platform::win32 {

namespace {

// One screen window.
struct Win {
    HWND hwnd = nullptr;
    int32_t screenType = 3;
    int32_t clientWidth = -1, clientHeight = -1; // last size reported with a Size event
    int32_t bufferWidth = 0, bufferHeight = 0; // of the last picture presented
    uint8_t const* pixels = nullptr; // the last picture's buffer, to find its palette
    bool destroying = false; // destroyWindow runs: its WM_DESTROY is no quit
    bool resizing = false; // the runtime sizes it: no Size event until the end
    int32_t outerWidth = 0, outerHeight = 0; // as the core last asked (its bar widths)
    // Sizeable windows: a copy of the buffer as presented, drawn from while
    // a bar is dragged or held (the system's modal loop runs no core code).
    std::vector<uint8_t> copy;
    uint8_t copyColors[1024] = {};
    Picture copied;
};

std::map<HWND, Win>& wins()
{
    static std::map<HWND, Win> m;
    return m;
}

HWND g_main = nullptr;
bool g_saverClass = false;

Win* findWin(HWND h)
{
    auto it = wins().find(h);
    return it == wins().end() ? nullptr : &it->second;
}

bool sizeable(Win const* w)
{
    return w->screenType == 5;
}

DWORD styleOf(int32_t screenType)
{
    switch (screenType) {
    case 2:
        return WS_POPUP | WS_CLIPCHILDREN;
    case 5:
        // Sized freely, never maximized: a window never shows more than its buffer.
        return (WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX) | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN;
    case 7:
        return WS_CHILD | WS_CLIPCHILDREN;
    default:
        return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    }
}

// What the frame (caption and borders, no scroll bars) adds to a client size.
void frameOf(int32_t screenType, int32_t& dx, int32_t& dy)
{
    RECT r { 0, 0, 0, 0 };
    AdjustWindowRectEx(&r, styleOf(screenType) & ~(WS_HSCROLL | WS_VSCROLL), FALSE, 0);
    dx = r.right - r.left;
    dy = r.bottom - r.top;
}

// A Size event when the client size changed.
void reportSize(Win* w, int32_t width, int32_t height)
{
    if (width == w->clientWidth && height == w->clientHeight)
        return;
    w->clientWidth = width;
    w->clientHeight = height;
    post(EventType::Size, w->hwnd, width, height);
}

// What the bars shown on a window take beyond the core's SCROLLBAR_EXTRA
// each (the system's bars are 17 pixels wide at 96 DPI): the outer sizes
// the core asks for and is told count its own widths.
void barExcess(HWND h, int32_t& dx, int32_t& dy)
{
    LONG style = GetWindowLongW(h, GWL_STYLE);
    dx = style & WS_VSCROLL ? GetSystemMetrics(SM_CXVSCROLL) - SCROLLBAR_EXTRA : 0;
    dy = style & WS_HSCROLL ? GetSystemMetrics(SM_CYHSCROLL) - SCROLLBAR_EXTRA : 0;
}

int32_t barPosition(HWND h, int bar)
{
    SCROLLINFO si { sizeof si, SIF_POS, 0, 0, 0, 0, 0 };
    return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

// The bars page by the client area over the whole buffer; the system hides
// a bar whose page covers its buffer.
void configureBars(Win* w)
{
    RECT rc;
    GetClientRect(w->hwnd, &rc);
    for (int bar : { SB_HORZ, SB_VERT }) {
        bool h = bar == SB_HORZ;
        int32_t whole = std::max(h ? w->bufferWidth : w->bufferHeight, 1);
        int32_t page = h ? rc.right : rc.bottom;
        SCROLLINFO si { sizeof si, SIF_RANGE | SIF_PAGE, 0, whole - 1, UINT(std::max(page, 0)), 0, 0 };
        SetScrollInfo(w->hwnd, bar, &si, TRUE);
    }
}

// Shows the bars of a sizeable window where its buffer does not fit the
// outer size the core asked for, as the core's scroll arithmetic counts
// them (SCROLLBAR_EXTRA each), so the client area is the view it chose.
void fitBars(Win* w)
{
    int32_t fx, fy;
    frameOf(5, fx, fy);
    int32_t width = w->outerWidth - fx, height = w->outerHeight - fy;
    bool h = width < w->bufferWidth;
    bool v = height - (h ? SCROLLBAR_EXTRA : 0) < w->bufferHeight;
    h = width - (v ? SCROLLBAR_EXTRA : 0) < w->bufferWidth;
    ShowScrollBar(w->hwnd, SB_HORZ, h);
    ShowScrollBar(w->hwnd, SB_VERT, v);
}

// Gives the window the outer size the core asked for (with flags of
// SetWindowPos for where). Showing a bar resizes the client area on its
// way: the core hears the size it ends with, once.
void applyOuterSize(Win* w, int32_t left, int32_t top, UINT flags)
{
    int32_t width = w->outerWidth, height = w->outerHeight;
    w->resizing = true;
    if (sizeable(w)) {
        fitBars(w);
        int32_t dx, dy;
        barExcess(w->hwnd, dx, dy);
        width += dx;
        height += dy;
    }
    SetWindowPos(w->hwnd, nullptr, left, top, std::max(width, 1), std::max(height, 1), flags);
    w->resizing = false;
    RECT rc;
    GetClientRect(w->hwnd, &rc);
    reportSize(w, rc.right, rc.bottom);
}

// Draws the rectangle (x, y, width, height) of a picture at its place in the
// window, behind the bars' offsets; a borderless popup larger than its
// buffer repeats it as tiles. paletteKey is the screen buffer whose
// palette the window realises.
void drawPicture(
    Win* w, Picture const& p, uint8_t const* paletteKey, int32_t x, int32_t y, int32_t width, int32_t height)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = p.width;
    info.header.biHeight = p.bottomUp ? p.height : -p.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(p.bitsPerPixel);
    info.header.biCompression = BI_RGB;
    if (p.bitsPerPixel == 8 && p.colorTable)
        std::memcpy(info.colors, p.colorTable, sizeof info.colors);
    int32_t sx = sizeable(w) ? barPosition(w->hwnd, SB_HORZ) : 0;
    int32_t sy = sizeable(w) ? barPosition(w->hwnd, SB_VERT) : 0;
    HDC dc = GetDC(w->hwnd);
    HPALETTE pal = paletteForPixels(paletteKey);
    HPALETTE old = pal ? SelectPalette(dc, pal, FALSE) : nullptr;
    if (pal)
        RealizePalette(dc);
    // A bottom-up DIB counts its source rows from the bottom.
    int32_t srcY = p.bottomUp ? p.height - y - height : y;
    int32_t tilesX = 1, tilesY = 1;
    if (w->screenType == 2) {
        RECT rc;
        GetClientRect(w->hwnd, &rc);
        tilesX = std::max<int32_t>((rc.right + p.width - 1) / p.width, 1);
        tilesY = std::max<int32_t>((rc.bottom + p.height - 1) / p.height, 1);
    }
    for (int32_t ty = 0; ty < tilesY; ++ty)
        for (int32_t tx = 0; tx < tilesX; ++tx)
            StretchDIBits(dc, x - sx + tx * p.width, y - sy + ty * p.height, width, height, x, srcY, width, height,
                p.pixels, reinterpret_cast<BITMAPINFO const*>(&info), DIB_RGB_COLORS, SRCCOPY);
    if (pal)
        SelectPalette(dc, old, TRUE);
    ReleaseDC(w->hwnd, dc);
}

// Keeps the presented rectangle in a sizeable window's copy of its buffer.
void keepCopy(Win* w, Picture const& p, int32_t x, int32_t y, int32_t width, int32_t height)
{
    size_t const bytes = size_t(p.stride) * size_t(p.height);
    if (w->copy.size() != bytes || w->copied.width != p.width || w->copied.height != p.height)
        w->copy.assign(bytes, 0);
    size_t const pixel = size_t(p.bitsPerPixel / 8);
    for (int32_t row = y; row < y + height; ++row) {
        size_t offset = size_t(p.bottomUp ? p.height - 1 - row : row) * size_t(p.stride) + size_t(x) * pixel;
        std::memcpy(w->copy.data() + offset, p.pixels + offset, size_t(width) * pixel);
    }
    if (p.colorTable)
        std::memcpy(w->copyColors, p.colorTable, sizeof w->copyColors);
    w->copied = p;
    w->copied.pixels = w->copy.data();
    w->copied.colorTable = p.colorTable ? w->copyColors : nullptr;
}

// Shows a sizeable window's view at its bars' offsets from the copy.
void drawCopy(Win* w)
{
    if (!w->copy.empty())
        drawPicture(w, w->copied, w->pixels, 0, 0, w->copied.width, w->copied.height);
}

// A scroll bar request: the bar moves by the core's steps, and the core
// learns the new offset as a thumb position. The view moves at once: while
// the thumb is dragged the core waits for the system's loop to end.
void scrollRequest(Win* w, int bar, WPARAM wParam)
{
    int32_t request = LOWORD(wParam);
    SCROLLINFO si { sizeof si, SIF_ALL, 0, 0, 0, 0, 0 };
    if (!GetScrollInfo(w->hwnd, bar, &si))
        return;
    int32_t maximum = std::max(si.nMax - si.nMin + 1 - int32_t(si.nPage), 0);
    int32_t target = scrollTarget(bar == SB_HORZ ? 0 : 1, request, si.nTrackPos, si.nPos, maximum);
    if (target == si.nPos)
        return;
    SetScrollPos(w->hwnd, bar, target, TRUE);
    drawCopy(w);
    post(EventType::Scroll, w->hwnd, bar == SB_HORZ ? 0 : 1, 5, target);
}

// Realises the palette of the window's screen in the window; the number of
// entries that changed in the system palette, or -1 when it has none.
int realisePalette(Win const* w, bool background)
{
    HPALETTE pal = w->pixels ? paletteForPixels(w->pixels) : nullptr;
    if (!pal)
        return -1;
    HDC dc = GetDC(w->hwnd);
    HPALETTE old = SelectPalette(dc, pal, background);
    int n = int(RealizePalette(dc));
    SelectPalette(dc, old, TRUE);
    ReleaseDC(w->hwnd, dc);
    if (n > 0)
        InvalidateRect(w->hwnd, nullptr, TRUE);
    return n;
}

void mouseButton(HWND h, LPARAM lParam, int32_t button, bool down)
{
    post(EventType::MouseMove, h, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
    post(EventType::MouseButton, h, button, down ? 1 : 0);
}

// What both procedures do alike; true when the message was handled.
bool commonMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    Win* w = findWin(h);
    result = 0;
    switch (msg) {
    case WM_CREATE:
        return true;
    case WM_DESTROY:
        // Destroyed from outside (not by destroyWindow): the run ends.
        if (w && !w->destroying)
            PostQuitMessage(0);
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        if (w && sizeable(w))
            drawCopy(w); // the core may be kept waiting by a modal loop
        post(EventType::Paint, h);
        return true;
    }
    case WM_CLOSE:
        post(EventType::Close, h); // the core decides: exit label or end
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) >= 0x4000 && lParam)
            controlCommand(h, wParam, lParam);
        return true;
    case WM_SETFOCUS:
        post(EventType::FocusIn, h);
        return true;
    case WM_MOUSEMOVE:
        post(EventType::MouseMove, h, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        mouseButton(h, lParam, 1, msg == WM_LBUTTONDOWN);
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        mouseButton(h, lParam, 2, msg == WM_RBUTTONDOWN);
        return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        mouseButton(h, lParam, 3, msg == WM_MBUTTONDOWN);
        return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        post(EventType::Key, h, int32_t(wParam), msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? 1 : 0);
        return false; // the system's own handling (Alt+F4, menus) goes on
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        if (msg == WM_PALETTECHANGED && HWND(wParam) == h)
            return false;
        if (!w)
            return false;
        result = realisePalette(w, msg == WM_PALETTECHANGED);
        return result >= 0;
    default:
        return false;
    }
}

LRESULT CALLBACK mainProcedure(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (msg) {
    case WM_SYSCOMMAND:
        if (wParam == UINT_PTR(ABOUT_ITEM)) {
            post(EventType::Menu, h, ABOUT_ITEM);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == TIMER_ID)
            post(EventType::Timer, h);
        return 0;
    case MM_MCINOTIFY:
        post(EventType::MediaNotify, h, int32_t(wParam), int32_t(lParam));
        return 0;
    case WM_QRV_ERROR:
        post(EventType::ErrorReport, h);
        return 0;
    default:
        if (commonMessage(h, msg, wParam, lParam, result))
            return result;
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK screenProcedure(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    Win* w = findWin(h);
    switch (msg) {
    case WM_SIZE:
        if (w && wParam != SIZE_MINIMIZED) {
            if (sizeable(w))
                configureBars(w);
            RECT rc;
            GetClientRect(h, &rc);
            if (!w->resizing)
                reportSize(w, rc.right, rc.bottom);
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (w && sizeable(w))
            scrollRequest(w, msg == WM_HSCROLL ? SB_HORZ : SB_VERT, wParam);
        return 0;
    default:
        if (commonMessage(h, msg, wParam, lParam, result))
            return result;
        break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

bool registerClass(wchar_t const* name, WNDPROC procedure, UINT style)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc {};
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"QRV2");
    if (!wc.hIcon)
        wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

class Win32Windows final : public WindowService {
public:
    WindowId createWindow(WindowDesc const& desc) override
    {
        DWORD style = styleOf(desc.screenType);
        int32_t vw = std::max(desc.viewWidth, 1), vh = std::max(desc.viewHeight, 1);
        RECT r { 0, 0, vw, vh };
        AdjustWindowRectEx(&r, style & ~(WS_HSCROLL | WS_VSCROLL), FALSE, 0);
        HWND owner = reinterpret_cast<HWND>(desc.owner);
        bool child = desc.screenType == 7;
        if (owner && !IsWindow(owner))
            owner = nullptr;
        if (child && !owner)
            style = styleOf(2); // a preview without its window stands alone
        bool main = desc.screenType == 3 || desc.screenType == 7;
        wchar_t const* cls = main ? (g_saverClass ? SAVER_CLASS : MAIN_CLASS) : SCREEN_CLASS;
        int x = desc.x == -1 ? (child ? 0 : CW_USEDEFAULT) : desc.x;
        int y = desc.y == -1 ? (child ? 0 : CW_USEDEFAULT) : desc.y;
        if (x == CW_USEDEFAULT && desc.y != -1)
            x = 0;
        std::wstring title = wide(desc.title);
        HWND h = CreateWindowExW(0, cls, title.c_str(), style, x, x == CW_USEDEFAULT ? 0 : y, r.right - r.left,
            r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!h)
            return 0;
        Win& w = wins()[h];
        w.hwnd = h;
        w.screenType = desc.screenType;
        w.resizing = true;
        if (sizeable(&w)) {
            ShowScrollBar(h, SB_BOTH, FALSE);
            SetWindowPos(h, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        }
        if (!g_main && desc.screenType != 2)
            g_main = h;
        if (desc.visible) {
            ShowWindow(h, SW_SHOWNORMAL);
            UpdateWindow(h);
        }
        // The client size it starts with counts as reported (the system may
        // widen a small window to its minimum): only later changes are Size
        // events.
        w.resizing = false;
        RECT rc;
        GetClientRect(h, &rc);
        w.clientWidth = rc.right;
        w.clientHeight = rc.bottom;
        GetWindowRect(h, &rc);
        w.outerWidth = rc.right - rc.left;
        w.outerHeight = rc.bottom - rc.top;
        return reinterpret_cast<WindowId>(h);
    }

    void destroyWindow(WindowId id) override
    {
        HWND h = reinterpret_cast<HWND>(id);
        Win* w = findWin(h);
        if (!w)
            return;
        w->destroying = true;
        DestroyWindow(h);
        wins().erase(h);
        if (g_main == h)
            g_main = nullptr;
    }

    void setTitle(WindowId id, char const* title) override
    {
        if (Win* w = findWin(reinterpret_cast<HWND>(id)))
            SetWindowTextW(w->hwnd, wide(title).c_str());
    }

    void showWindow(WindowId id, bool show) override
    {
        if (Win* w = findWin(reinterpret_cast<HWND>(id)))
            ShowWindow(w->hwnd, show ? SW_SHOW : SW_HIDE);
    }

    void present(WindowId id, Picture const& p, int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        Win* w = findWin(reinterpret_cast<HWND>(id));
        if (!w || !p.pixels || p.width < 1 || p.height < 1 || width < 1 || height < 1)
            return;
        w->pixels = p.pixels;
        if (p.width != w->bufferWidth || p.height != w->bufferHeight) {
            w->bufferWidth = p.width;
            w->bufferHeight = p.height;
            // The bars the size asked for before the buffer was known.
            if (sizeable(w)) {
                applyOuterSize(w, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                configureBars(w);
            }
        }
        if (sizeable(w))
            keepCopy(w, p, x, y, width, height);
        drawPicture(w, p, p.pixels, x, y, width, height);
    }

    void displayInfo(int32_t& width, int32_t& height, bool& paletteDevice) override
    {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        HDC dc = GetDC(nullptr);
        paletteDevice = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
        ReleaseDC(nullptr, dc);
    }

    WindowId activeWindow() override { return reinterpret_cast<WindowId>(GetActiveWindow()); }

    // Any window the system knows: the preview's parent is not ours.
    bool windowRect(WindowId id, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override
    {
        HWND h = reinterpret_cast<HWND>(id);
        RECT r {};
        if (!h || !IsWindow(h) || !GetWindowRect(h, &r)) {
            left = top = right = bottom = 0;
            return false;
        }
        if (Win* w = findWin(h); w && sizeable(w)) {
            int32_t dx, dy;
            barExcess(h, dx, dy);
            r.right -= dx;
            r.bottom -= dy;
        }
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
        return true;
    }

    void moveWindow(WindowId id, int32_t x, int32_t y, int32_t outerWidth, int32_t outerHeight) override
    {
        Win* w = findWin(reinterpret_cast<HWND>(id));
        if (!w)
            return;
        RECT r;
        GetWindowRect(w->hwnd, &r);
        if (HWND parent = GetParent(w->hwnd); parent && (GetWindowLongW(w->hwnd, GWL_STYLE) & WS_CHILD))
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        int32_t left = x == -1 ? r.left : x, top = y == -1 ? r.top : y;
        w->outerWidth = outerWidth;
        w->outerHeight = outerHeight;
        applyOuterSize(w, left, top, SWP_NOZORDER | SWP_NOACTIVATE);
        // A repaint follows every move, as the core expects.
        post(EventType::Paint, w->hwnd);
    }

    void activateWindow(WindowId id, bool topmost) override
    {
        Win* w = findWin(reinterpret_cast<HWND>(id));
        if (!w)
            return;
        SetWindowPos(w->hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(w->hwnd);
        SetActiveWindow(w->hwnd);
    }

    void frameExtra(int32_t screenType, int32_t& dx, int32_t& dy) override
    {
        if (screenType == 2 || screenType == 7) {
            dx = dy = 0;
            return;
        }
        frameOf(screenType, dx, dy);
    }

    bool beginSaver() override
    {
        if (FindWindowW(SAVER_CLASS, nullptr))
            return false;
        useSaverClass();
        return true;
    }

    void addAboutItem(WindowId id, char const* label) override
    {
        HWND h = reinterpret_cast<HWND>(id);
        HMENU menu = h ? GetSystemMenu(h, FALSE) : nullptr;
        if (!menu)
            return;
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, UINT_PTR(ABOUT_ITEM), qrv::win32::wideFromCp932(label).c_str());
    }
};

} // namespace

bool registerClasses()
{
    static bool const ok = registerClass(MAIN_CLASS, mainProcedure, CS_HREDRAW | CS_VREDRAW)
        && registerClass(SCREEN_CLASS, screenProcedure, CS_HREDRAW | CS_VREDRAW | CS_PARENTDC);
    return ok;
}

void useSaverClass()
{
    g_saverClass = registerClass(SAVER_CLASS, mainProcedure, CS_HREDRAW | CS_VREDRAW);
}

HWND mainWindow()
{
    return g_main;
}

std::unique_ptr<WindowService> createWindowService()
{
    return std::make_unique<Win32Windows>();
}

} // namespace qrv::platform::win32
