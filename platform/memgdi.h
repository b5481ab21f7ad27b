// In-memory device contexts and logical palettes for backends without GDI.
//
// A ScreenRecord's memDC points at a MemDC and its palette fields at
// MemPalettes. The same operations serve the runtime's palette command and
// plug-ins (through the QrvHostOps table at the start of every MemDC), so a
// palette a plug-in installs is used exactly like one the runtime made.
// Handles are checked against the live objects: a stale or foreign handle is
// refused, never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qrvplugin.h"

namespace qrv {

struct MemPalette {
    int32_t count = 0; // entries in use, 0 to 256
    uint8_t entries[256][4] {}; // red, green, blue, flags
    bool stock = false; // the default palette every DC starts with
};

struct MemDC {
    QrvHostOps const* ops = nullptr; // must stay first: plug-ins read it
    uint8_t* colorTable = nullptr; // the DIB's RGBQUAD table, or null (full colour)
    int32_t colorCount = 0; // entries of colorTable
    MemPalette* selected = nullptr; // never null while the DC lives
};

// The host-operations table new DCs carry (set once at start-up by the
// plug-in layer, which owns the table).
void setMemDCHostOps(QrvHostOps const* ops);

// A DC on a DIB whose colour table has colorCount entries (0 in full colour).
QrvHandle createMemDC(uint8_t* colorTable, int32_t colorCount);
// Frees the DC (not the palette selected into it). Null or unknown handles are ignored.
void destroyMemDC(QrvHandle dc);

// The operations of QrvHostOps, also called directly by the runtime.
uint32_t memSetDIBColorTable(QrvHandle dc, uint32_t start, uint32_t count, uint8_t const* rgbQuads);
QrvHandle memCreatePalette(QrvHandle dc, QrvLogPalette const* logPalette);
QrvHandle memSelectPalette(QrvHandle dc, QrvHandle palette, int32_t forceBackground);
int32_t memDeleteObject(QrvHandle dc, QrvHandle object);

// The palette behind a handle, or null when it is no live palette.
MemPalette const* memPalette(QrvHandle palette);
// Number of live palettes (not counting the stock palette).
size_t memLivePaletteCount();
// The palette currently selected into a DC, or null for an unknown DC.
MemPalette const* memSelectedPalette(QrvHandle dc);

} // namespace qrv
