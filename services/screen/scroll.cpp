// Scrolling of sizeable windows over their buffers.
#include "services/screen/scroll.h"

#include <algorithm>

#include "platform/platform.h"
#include "services/screen/screen.h"

namespace qrv {

// Keeps a record's scroll offsets and view size in step with its buffer and window. scrollSetup
// settles both for a new client size, then resizes and repaints. Bar requests run from
// scrollRequest through scrollTarget, which picks the new offset, to scrollBy, which clamps,
// stores and repaints.
void scrollSetup(ScreenRecord* r, int32_t a, int32_t b)
{
    if (!r || r->screenType != SCREEN_SIZEABLE)
        return;
    // The resize below must not come back here as a size change.
    ++r->resizeGuard;
    a = std::max(a, 1);
    b = std::max(b, 1);
    bool hBar = true, vBar = true;
    int32_t xo = r->scrollX, yo = r->scrollY, vw = a, vh = b;
    // True when the view would reach or pass the buffer's right edge. With width 640, offset 100
    // and a = 600, the offset drops to 40 and the view stays 600; with a = 800 they become 0 and
    // 640.
    if (int64_t(a) >= int64_t(r->width) - xo) {
        hBar = false;
        xo = std::max(r->width - a, 0);
        vw = r->width - xo;
    }
    if (int64_t(b) >= int64_t(r->height) - yo) {
        vBar = false;
        yo = std::max(r->height - b, 0);
        vh = r->height - yo;
    }
    // An offset still above 0 means columns are hidden on the left, so the bar stays although the
    // view touches the right edge.
    hBar = hBar || xo != 0;
    vBar = vBar || yo != 0;
    r->scrollX = xo;
    r->scrollY = yo;
    r->viewWidth = vw;
    r->viewHeight = vh;
    platform::WindowService& ws = platform::windows();
    int32_t fx, fy;
    ws.frameExtra(SCREEN_SIZEABLE, fx, fy);
    // The extras cross over: a vertical bar takes width, a horizontal one height.
    ws.moveWindow(
        platform::windowOf(r), -1, -1, vw + fx + (vBar ? SCROLLBAR_EXTRA : 0), vh + fy + (hBar ? SCROLLBAR_EXTRA : 0));
    paintScreen(r);
}

void scrollBy(ScreenRecord* r, int32_t dx, int32_t dy)
{
    if (!r)
        return;
    // The floor of 0 keeps the clamp's bounds in order when the view is larger than the buffer.
    int64_t maxX = std::max<int64_t>(int64_t(r->width) - r->viewWidth, 0);
    int64_t maxY = std::max<int64_t>(int64_t(r->height) - r->viewHeight, 0);
    int64_t x = std::clamp<int64_t>(int64_t(r->scrollX) + dx, 0, maxX);
    int64_t y = std::clamp<int64_t>(int64_t(r->scrollY) + dy, 0, maxY);
    r->scrollX = int32_t(x);
    r->scrollY = int32_t(y);
    paintScreen(r);
}

// Vertical request 3 at 90 with maximum 100 gives 115, clamped to 100.
int32_t scrollTarget(int32_t bar, int32_t request, int32_t position, int32_t current, int32_t maximum)
{
    static int32_t const H_STEPS[4] = { -1, 1, -8, 8 };
    static int32_t const V_STEPS[4] = { -8, 8, -25, 25 };
    int64_t target;
    if (request >= 0 && request < 4)
        target = int64_t(current) + (bar == 0 ? H_STEPS[request] : V_STEPS[request]);
    else if (request == 5)
        target = position;
    else
        return current;
    return int32_t(std::clamp<int64_t>(target, 0, std::max(maximum, 0)));
}

void scrollRequest(ScreenRecord* r, int32_t bar, int32_t request, int32_t position)
{
    if (!r)
        return;
    bool h = bar == 0;
    int32_t current = h ? r->scrollX : r->scrollY;
    int32_t maximum
        = int32_t(std::max<int64_t>(h ? int64_t(r->width) - r->viewWidth : int64_t(r->height) - r->viewHeight, 0));
    // scrollBy takes a distance, so an ignored code yields 0 and merely repaints.
    int32_t d = scrollTarget(bar, request, position, current, maximum) - current;
    if (h)
        scrollBy(r, d, 0);
    else
        scrollBy(r, 0, d);
}

} // namespace qrv
