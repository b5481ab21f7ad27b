// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#pragma once

namespace qrv::test {

// Asks an X window to close as a window manager's close button does
// (WM_DELETE_WINDOW); false when the display cannot be opened.
bool requestClose(unsigned long window);

} // namespace qrv::test
