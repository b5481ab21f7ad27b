// The ScreenRecord's byte layout is an interface with plug-ins: on the
// 32-bit build every field sits at its fixed offset.
#include <cstddef>

#include "base/qrvplugin.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Compile-time checks that pin each listed member of ScreenRecord to a byte offset, and the whole
// record to its size. They add nothing to the running program: a member that is moved, resized or
// inserted stops the 32-bit build instead. Where pointers are 8 bytes wide the handle and pointer
// members grow and push later ones along, so these numbers hold only under the condition above.
static_assert(offsetof(ScreenRecord, inUse) == 0);
static_assert(offsetof(ScreenRecord, width) == 4);
static_assert(offsetof(ScreenRecord, height) == 8);
static_assert(offsetof(ScreenRecord, paletteMode) == 12);
static_assert(offsetof(ScreenRecord, memDC) == 16);
static_assert(offsetof(ScreenRecord, pixels) == 20);
static_assert(offsetof(ScreenRecord, bitmapInfo) == 24);
static_assert(offsetof(ScreenRecord, dibSection) == 28);
static_assert(offsetof(ScreenRecord, oldBitmap) == 32);
static_assert(offsetof(ScreenRecord, colorTable) == 36);
static_assert(offsetof(ScreenRecord, palette) == 40);
static_assert(offsetof(ScreenRecord, oldPalette) == 44);
static_assert(offsetof(ScreenRecord, paletteCount) == 48);
static_assert(offsetof(ScreenRecord, window) == 52);
static_assert(offsetof(ScreenRecord, instance) == 56);
static_assert(offsetof(ScreenRecord, bitmapInfoSize) == 60);
static_assert(offsetof(ScreenRecord, imageSize) == 64);
static_assert(offsetof(ScreenRecord, screenType) == 68);
static_assert(offsetof(ScreenRecord, screenId) == 72);
// The two redraw flags share one 4-byte slot, 76 to 79. Widening either to 4 bytes would push the
// members behind it out of place.
static_assert(offsetof(ScreenRecord, redrawDefault) == 76);
static_assert(offsetof(ScreenRecord, redraw) == 78);
static_assert(offsetof(ScreenRecord, viewWidth) == 80);
static_assert(offsetof(ScreenRecord, viewHeight) == 84);
static_assert(offsetof(ScreenRecord, resizeGuard) == 88);
static_assert(offsetof(ScreenRecord, scrollX) == 92);
static_assert(offsetof(ScreenRecord, scrollY) == 96);
// Holds 8 bytes, 100 to 107, so that posX lands on 108; it has to keep that size.
static_assert(offsetof(ScreenRecord, reserved100) == 100);
static_assert(offsetof(ScreenRecord, posX) == 108);
static_assert(offsetof(ScreenRecord, posY) == 112);
static_assert(offsetof(ScreenRecord, objWidth) == 116);
static_assert(offsetof(ScreenRecord, objHeight) == 120);
static_assert(offsetof(ScreenRecord, minAdvance) == 124);
static_assert(offsetof(ScreenRecord, fontLineHeight) == 128);
static_assert(offsetof(ScreenRecord, copyWidth) == 132);
static_assert(offsetof(ScreenRecord, copyHeight) == 136);
static_assert(offsetof(ScreenRecord, copyMode) == 140);
static_assert(offsetof(ScreenRecord, brush) == 144);
static_assert(offsetof(ScreenRecord, pen) == 148);
static_assert(offsetof(ScreenRecord, font) == 152);
static_assert(offsetof(ScreenRecord, oldFont) == 156);
static_assert(offsetof(ScreenRecord, color) == 160);
// The table spans 420 - 164 = 256 bytes, room for 64 handles of 4 bytes. objectValues spans
// another 256, up to 676, so a different entry count in either shifts the members after it.
static_assert(offsetof(ScreenRecord, objects) == 164);
static_assert(offsetof(ScreenRecord, objectValues) == 420);
static_assert(offsetof(ScreenRecord, reserved676) == 676);
static_assert(offsetof(ScreenRecord, printWait) == 680);
static_assert(offsetof(ScreenRecord, printX) == 684);
static_assert(offsetof(ScreenRecord, printY) == 688);
static_assert(offsetof(ScreenRecord, reserved692) == 692);
static_assert(offsetof(ScreenRecord, printText) == 700);
static_assert(offsetof(ScreenRecord, editCount) == 704);
static_assert(offsetof(ScreenRecord, objectFontMode) == 708);
static_assert(offsetof(ScreenRecord, logFont) == 712);
// Leaves 772 - 712 = 60 bytes for logFont. This also catches a member appended at the end, which
// no offset check would notice.
static_assert(sizeof(ScreenRecord) == 772);
#endif
