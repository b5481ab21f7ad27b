// GDI surfaces: every screen buffer is a DIB section selected into a memory
// DC, and its logical palettes are real GDI palettes, so the handles in the
// screen record are what a plug-in may hand to GDI itself.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "backends/win32/win32_backend.h"

namespace qrv::platform::win32 {

namespace {

// The surfaces made here, by their pixel memory: the windows look up the
// palette of a buffer they present.
struct Made {
    HDC dc = nullptr;
    HPALETTE palette = nullptr; // selected into dc by selectPalette
    uint8_t* colorTable = nullptr; // the table in the surface's bitmap info (palette mode)
};

std::map<uint8_t const*, Made>& made()
{
    static std::map<uint8_t const*, Made> m;
    return m;
}

Made* findByDC(QrvHandle dc)
{
    for (auto& [pixels, m] : made())
        if (m.dc == static_cast<HDC>(dc))
            return &m;
    return nullptr;
}

class Win32Surfaces final : public SurfaceService {
public:
    bool createSurface(int32_t width, int32_t height, bool palette, Surface& out) override
    {
        out = Surface {};
        if (width < 1 || height < 1)
            return false;
        int32_t infoSize = palette ? 1064 : 40;
        auto* info = static_cast<uint8_t*>(std::calloc(1, size_t(infoSize)));
        if (!info)
            return false;
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info);
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = width;
        header->biHeight = height; // bottom-up
        header->biPlanes = 1;
        header->biBitCount = palette ? 8 : 24;
        header->biCompression = BI_RGB;
        header->biClrUsed = palette ? 256 : 0;
        size_t stride = (size_t(width) * (palette ? 1 : 3) + 3) & ~size_t(3);
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP dib = dc ? CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS, &bits, nullptr, 0)
                         : nullptr;
        if (!dc || !dib || !bits) {
            if (dib)
                DeleteObject(dib);
            if (dc)
                DeleteDC(dc);
            std::free(info);
            return false;
        }
        // The system zero-fills a new DIB section.
        HGDIOBJ old = SelectObject(dc, dib);
        out.memDC = dc;
        out.dibSection = dib;
        out.oldBitmap = old;
        out.pixels = static_cast<uint8_t*>(bits);
        out.bitmapInfo = info;
        out.colorTable = palette ? info + 40 : nullptr;
        out.pixelBytes = stride * size_t(height);
        out.bitmapInfoSize = infoSize;
        made()[out.pixels] = Made { dc, nullptr, out.colorTable };
        return true;
    }

    void destroySurface(Surface& s) override
    {
        made().erase(s.pixels);
        HDC dc = static_cast<HDC>(s.memDC);
        if (dc) {
            SelectObject(dc, static_cast<HGDIOBJ>(s.oldBitmap));
            DeleteDC(dc);
        }
        if (s.dibSection)
            DeleteObject(static_cast<HGDIOBJ>(s.dibSection));
        std::free(s.bitmapInfo);
        s = Surface {};
    }

    // The table in the bitmap info is the one the core draws and presents
    // with; the DIB section's own copy is what GDI (and a plug-in's BitBlt)
    // sees. Both change together.
    uint32_t setColorTable(QrvHandle memDC, uint32_t start, uint32_t count, uint8_t const* rgbQuads) override
    {
        Made* m = findByDC(memDC);
        if (!m || !m->colorTable || !rgbQuads || start >= 256)
            return 0;
        count = std::min<uint32_t>(count, 256 - start);
        // The source is often the table itself: memmove copes with that.
        uint8_t* table = m->colorTable + size_t(start) * 4;
        std::memmove(table, rgbQuads, size_t(count) * 4);
        for (uint32_t i = 0; i < count; ++i)
            table[i * 4 + 3] = 0;
        SetDIBColorTable(static_cast<HDC>(memDC), start, count, reinterpret_cast<RGBQUAD const*>(table));
        return count;
    }

    QrvHandle createPalette(QrvHandle, QrvLogPalette const& logPalette) override
    {
        if (logPalette.version != 0x300 || logPalette.count < 1 || logPalette.count > 256)
            return nullptr;
        return CreatePalette(reinterpret_cast<LOGPALETTE const*>(&logPalette));
    }

    QrvHandle selectPalette(QrvHandle memDC, QrvHandle palette) override
    {
        Made* m = findByDC(memDC);
        if (!m || !palette || GetObjectType(static_cast<HGDIOBJ>(palette)) != OBJ_PAL)
            return nullptr;
        HPALETTE old = SelectPalette(static_cast<HDC>(memDC), static_cast<HPALETTE>(palette), TRUE);
        m->palette = static_cast<HPALETTE>(palette);
        return old;
    }

    void deletePalette(QrvHandle memDC, QrvHandle palette) override
    {
        if (!palette || GetObjectType(static_cast<HGDIOBJ>(palette)) != OBJ_PAL)
            return;
        for (auto& [pixels, m] : made())
            if (m.palette == palette)
                m.palette = nullptr;
        // Stock palettes refuse deletion on their own.
        DeleteObject(static_cast<HGDIOBJ>(palette));
    }

    bool paletteEntry(QrvHandle palette, int i, uint8_t rgb[3]) override
    {
        if (!palette || i < 0 || i > 255 || GetObjectType(static_cast<HGDIOBJ>(palette)) != OBJ_PAL)
            return false;
        PALETTEENTRY e {};
        if (GetPaletteEntries(static_cast<HPALETTE>(palette), UINT(i), 1, &e) != 1)
            return false;
        rgb[0] = e.peRed;
        rgb[1] = e.peGreen;
        rgb[2] = e.peBlue;
        return true;
    }
};

} // namespace

HPALETTE paletteForPixels(uint8_t const* pixels)
{
    auto it = made().find(pixels);
    return it == made().end() ? nullptr : it->second.palette;
}

std::unique_ptr<SurfaceService> createSurfaceService()
{
    return std::make_unique<Win32Surfaces>();
}

} // namespace qrv::platform::win32
