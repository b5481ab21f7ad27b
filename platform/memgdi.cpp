// In-memory device contexts and logical palettes.
#include "platform/memgdi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

namespace qrv {

namespace {

// The table every new DC starts with; plug-ins call the runtime through it.
QrvHostOps const* g_hostOps = nullptr;

// Live objects; every handle is looked up here before use.
std::unordered_set<MemDC const*>& liveDCs()
{
    static std::unordered_set<MemDC const*> s;
    return s;
}

std::unordered_set<MemPalette const*>& livePalettes()
{
    static std::unordered_set<MemPalette const*> s;
    return s;
}

MemPalette* stockPalette()
{
    static MemPalette p = [] {
        MemPalette s;
        s.stock = true;
        s.count = 20; // the system's static colours; never shown on its own
        return s;
    }();
    return &p;
}

MemDC* findDC(QrvHandle dc)
{
    auto* d = static_cast<MemDC*>(dc);
    return d && liveDCs().count(d) ? d : nullptr;
}

MemPalette* findPalette(QrvHandle p)
{
    auto* pal = static_cast<MemPalette*>(p);
    if (pal == stockPalette())
        return pal;
    return pal && livePalettes().count(pal) ? pal : nullptr;
}

} // namespace

void setMemDCHostOps(QrvHostOps const* ops)
{
    g_hostOps = ops;
}

QrvHandle createMemDC(uint8_t* colorTable, int32_t colorCount)
{
    auto* d = new (std::nothrow) MemDC;
    if (!d)
        return nullptr;
    d->ops = g_hostOps;
    d->colorTable = colorTable;
    d->colorCount = colorTable ? std::clamp(colorCount, 0, 256) : 0;
    d->selected = stockPalette();
    liveDCs().insert(d);
    return d;
}

void destroyMemDC(QrvHandle dc)
{
    MemDC* d = findDC(dc);
    if (!d)
        return;
    liveDCs().erase(d);
    delete d;
}

uint32_t memSetDIBColorTable(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads)
{
    MemDC* d = findDC(dc);
    if (!d || !rgbQuads || start >= static_cast<uint32_t>(d->colorCount))
        return 0;
    uint32_t n = std::min(count, static_cast<uint32_t>(d->colorCount) - start);
    // The source is often the colour table itself: memmove copes with that.
    std::memmove(d->colorTable + start * 4, rgbQuads, n * 4);
    for (uint32_t i = 0; i < n; ++i)
        d->colorTable[(start + i) * 4 + 3] = 0;
    return n;
}

QrvHandle memCreatePalette(QrvHandle, QrvLogPalette const* logPalette)
{
    if (!logPalette || logPalette->version != 0x300 || logPalette->count == 0 || logPalette->count > 256)
        return nullptr;
    auto* p = new (std::nothrow) MemPalette;
    if (!p)
        return nullptr;
    p->count = logPalette->count;
    std::memcpy(p->entries, logPalette->entries, static_cast<size_t>(p->count) * 4);
    livePalettes().insert(p);
    return p;
}

QrvHandle memSelectPalette(QrvHandle dc, QrvHandle palette, int32_t)
{
    MemDC* d = findDC(dc);
    MemPalette* p = findPalette(palette);
    if (!d || !p)
        return nullptr;
    MemPalette* old = d->selected;
    d->selected = p;
    return old;
}

int32_t memDeleteObject(QrvHandle, QrvHandle object)
{
    MemPalette* p = findPalette(object);
    if (!p)
        return 0;
    if (p->stock)
        return 1; // stock objects are never freed
    // Refuse to free a palette that a DC still uses, as GDI does.
    for (MemDC const* d : liveDCs()) {
        if (d->selected == p)
            return 0;
    }
    livePalettes().erase(p);
    delete p;
    return 1;
}

MemPalette const* memPalette(QrvHandle palette)
{
    return findPalette(palette);
}

size_t memLivePaletteCount()
{
    return livePalettes().size();
}

MemPalette const* memSelectedPalette(QrvHandle dc)
{
    MemDC* d = findDC(dc);
    return d ? d->selected : nullptr;
}

} // namespace qrv
