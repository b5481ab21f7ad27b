// The default drawing surfaces: buffers in memory, with the in-memory device
// contexts and palettes that plug-ins reach through the host operations.
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/platform.h"
#include "platform/memgdi.h"

namespace qrv::platform {

namespace {

void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Zeroed pixel memory, released with std::free. On Linux a buffer of a quarter
// of a huge page or more is aligned to 2 MiB and asks for huge pages: touching it
// page by page first costs more than drawing a big picture into it (a
// 2048 x 1536 screen is 2304 small pages, 5 huge ones; the default 640 x 480
// one 225 pages, one huge one).
uint8_t* allocatePixels(size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    if (bytes >= HUGE_PAGE / 4) {
        void* p = nullptr;
        size_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        if (posix_memalign(&p, HUGE_PAGE, rounded) != 0)
            return nullptr;
        madvise(p, rounded, MADV_HUGEPAGE); // advice only: failure changes nothing
        std::memset(p, 0, bytes);
        return static_cast<uint8_t*>(p);
    }
#endif
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

} // namespace

bool SurfaceService::createSurface(int32_t width, int32_t height, bool palette, Surface& out)
{
    out = Surface {};
    if (width < 1 || height < 1)
        return false;
    int32_t infoSize = palette ? 1064 : 40;
    size_t stride = (size_t(width) * (palette ? 1 : 3) + 3) & ~size_t(3);
    size_t bytes = stride * size_t(height);
    auto* info = static_cast<uint8_t*>(std::calloc(1, size_t(infoSize)));
    uint8_t* pixels = allocatePixels(bytes);
    QrvHandle dc = info ? createMemDC(palette ? info + 40 : nullptr, palette ? 256 : 0) : nullptr;
    if (!info || !pixels || !dc) {
        destroyMemDC(dc);
        std::free(pixels);
        std::free(info);
        return false;
    }
    // BITMAPINFOHEADER: a bottom-up DIB (positive height), BI_RGB.
    putLE32(info, 40);
    putLE32(info + 4, uint32_t(width));
    putLE32(info + 8, uint32_t(height));
    info[12] = 1;
    info[14] = palette ? 8 : 24;
    out.memDC = dc;
    // In memory the DIB section is the pixel buffer itself; nothing else
    // was selected in the memory DC before it.
    out.dibSection = pixels;
    out.oldBitmap = nullptr;
    out.pixels = pixels;
    out.bitmapInfo = info;
    out.colorTable = palette ? info + 40 : nullptr;
    out.pixelBytes = bytes;
    out.bitmapInfoSize = infoSize;
    return true;
}

void SurfaceService::destroySurface(Surface& s)
{
    destroyMemDC(s.memDC);
    std::free(s.pixels);
    std::free(s.bitmapInfo);
    s = Surface {};
}

uint32_t SurfaceService::setColorTable(QrvHandle memDC, uint32_t start, uint32_t count, uint8_t const* rgbQuads)
{
    return memSetDIBColorTable(memDC, start, count, rgbQuads);
}

QrvHandle SurfaceService::createPalette(QrvHandle memDC, QrvLogPalette const& logPalette)
{
    return memCreatePalette(memDC, &logPalette);
}

QrvHandle SurfaceService::selectPalette(QrvHandle memDC, QrvHandle palette)
{
    return memSelectPalette(memDC, palette, 1);
}

void SurfaceService::deletePalette(QrvHandle memDC, QrvHandle palette)
{
    memDeleteObject(memDC, palette);
}

bool SurfaceService::paletteEntry(QrvHandle palette, int i, uint8_t rgb[3])
{
    MemPalette const* p = memPalette(palette);
    if (!p || i < 0 || i >= p->count)
        return false;
    rgb[0] = p->entries[i][0];
    rgb[1] = p->entries[i][1];
    rgb[2] = p->entries[i][2];
    return true;
}

} // namespace qrv::platform
