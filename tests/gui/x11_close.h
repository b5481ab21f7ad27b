// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#pragma once

#include <vector>

namespace qrv::test {

// Asks an X window to close as a window manager's close button does
// (WM_DELETE_WINDOW); false when the display cannot be opened.
bool requestClose(unsigned long window);

// Asks the window manager to maximize a window as a pager does
// (_NET_WM_STATE); false when the display cannot be opened.
bool requestMaximize(unsigned long window);

// The window's icon as the window manager reads it (_NET_WM_ICON): width,
// height, then ARGB pixels row by row, for each size offered; empty when
// there is none.
std::vector<unsigned long> windowIcon(unsigned long window);

// A plain X window of the test's own, mapped while the object lives: the
// "other application" that can take the focus from the runtime's windows.
class ForeignWindow {
public:
    explicit ForeignWindow(char const* title);
    ~ForeignWindow();
    ForeignWindow(ForeignWindow const&) = delete;
    ForeignWindow& operator=(ForeignWindow const&) = delete;
    unsigned long id() const { return m_window; }

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

} // namespace qrv::test
