// Scrolling of sizeable windows (screen type 5) over buffers larger than
// their view. The window procedures call these for size changes and scroll
// bar requests; screen creation calls scrollSetup for a new type 5 screen.
#pragma once

#include <cstdint>

#include "base/qrvplugin.h"

namespace qrv {

// Room a shown scroll bar takes from the view (SM_CXHTHUMB - 1).
constexpr int32_t SCROLLBAR_EXTRA = 16;

// Fits the view of a type 5 screen to a requested client size a x b: a view
// never shows more than the buffer, scroll offsets shrink so the view stays
// inside it, and the window is resized to fit the view exactly (plus a scroll
// bar's room along each axis that scrolls). Other types are left alone.
void scrollSetup(ScreenRecord* r, int32_t a, int32_t b);

// Scrolls by (dx, dy), clamped to 0..size - view, and repaints the view.
void scrollBy(ScreenRecord* r, int32_t dx, int32_t dy);

// A scroll bar request: bar 0 horizontal, 1 vertical; request as the
// window system's SB_ codes (0 line left/up, 1 line right/down, 2 page
// left/up, 3 page right/down, 5 thumb track to position). Lines are 1 pixel
// horizontally and 8 vertically, pages 8 and 25; other codes do nothing.
void scrollRequest(ScreenRecord* r, int32_t bar, int32_t request, int32_t position);

// Where a scroll bar request moves an offset of current within 0..maximum
// (the steps of scrollRequest); current for codes that do nothing. Window
// systems whose bars keep their own position move them with this.
int32_t scrollTarget(int32_t bar, int32_t request, int32_t position, int32_t current, int32_t maximum);

} // namespace qrv
