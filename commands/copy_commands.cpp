// Image copy commands: gmode, gcopy and gstretch.
#include "interp/handlers.h"
#include "interp/params.h"
#include "services/screen/copy.h"
#include "services/screen/screen.h"

namespace qrv {

// Only stores values on the current screen: cmdGcopy reads all three, cmdGstretch just the two
// sizes, as defaults. They are stored after the error check, so a bad parameter leaves the old
// settings whole.
int cmdGmode()
{
    beginParams();
    int32_t mode = readIntParam(0);
    int32_t width = readIntParam(32);
    int32_t height = readIntParam(32);
    if (int e = paramError())
        return e;
    ScreenRecord* r = currentScreen();
    if (!r)
        return ERR_RANGE;
    r->copyMode = mode;
    r->copyWidth = width;
    r->copyHeight = height;
    return 0;
}

int cmdGcopy()
{
    beginParams();
    // Looked up before the parameters because its copy size is their default. The 32 used when
    // there is no screen never reaches a copy, since the call then ends in ERR_RANGE.
    ScreenRecord* d = currentScreen();
    int32_t id = readIntParam(1);
    int32_t sx = readIntParam(0);
    int32_t sy = readIntParam(0);
    int32_t w = readIntParam(d ? d->copyWidth : 32);
    int32_t h = readIntParam(d ? d->copyHeight : 32);
    if (int e = paramError())
        return e;
    ScreenRecord* s = screenRecord(id);
    if (!s || !d)
        return ERR_RANGE;
    if (d->copyMode == 0)
        blitCopy(d, s, d->posX, d->posY, sx, sy, w, h);
    else
        byteCopy(d, s, d->posX, d->posY, sx, sy, w, h, d->copyMode);
    refreshRect(d, d->posX, d->posY, w, h);
    return 0;
}

int cmdGstretch()
{
    beginParams();
    ScreenRecord* d = currentScreen();
    int32_t dw = readIntParam(0);
    int32_t dh = readIntParam(0);
    int32_t id = readIntParam(1);
    int32_t sx = readIntParam(0);
    int32_t sy = readIntParam(0);
    int32_t sw = readIntParam(d ? d->copyWidth : 32);
    int32_t sh = readIntParam(d ? d->copyHeight : 32);
    if (int e = paramError())
        return e;
    ScreenRecord* s = screenRecord(id);
    if (!s || !d)
        return ERR_RANGE;
    stretchCopy(d, s, d->posX, d->posY, dw, dh, sx, sy, sw, sh);
    // A mirrored rectangle spans leftwards/upwards from the position.
    int64_t x = dw < 0 ? int64_t(d->posX) + dw : d->posX, y = dh < 0 ? int64_t(d->posY) + dh : d->posY;
    int64_t w = dw < 0 ? -int64_t(dw) : dw, h = dh < 0 ? -int64_t(dh) : dh;
    // The sums are kept in 64 bits because negating INT32_MIN does not fit in 32. With posX 100
    // and dw -30 the refresh starts at 70 and is 30 wide; a rectangle that cannot be expressed in
    // 32 bits is not refreshed.
    if (x >= INT32_MIN && y >= INT32_MIN && w <= INT32_MAX && h <= INT32_MAX)
        refreshRect(d, int32_t(x), int32_t(y), int32_t(w), int32_t(h));
    return 0;
}

} // namespace qrv
