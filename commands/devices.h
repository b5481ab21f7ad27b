// Display state, keyboard and mouse polling, local time.
#pragma once

#include <cstdint>

namespace qrv {

// Display query: reads the display's size and palette flag into the cells
// behind dispx, dispy and palmode, and clears the display-changed flag. The
// host calls it at start-up (dispmode calls it after a change).
void queryDisplay();

// At exit: back to the display mode the system had, when dispmode changed it.
void restoreDisplay();

// True after a successful dispmode (until the run ends).
bool displayChanged();

// The mouse position of the last mouse move in any screen window (client
// coordinates, kept as unsigned 16-bit values for ptrx and ptry). Window
// procedures call it.
void noteMouseMove(int32_t x, int32_t y);

// keybits: the bits of the keys that are down now (see keyBitsNow), turned
// into the reported value: keys in the hold mask report while held, every
// other key once per press.
uint32_t keybitsReport(uint32_t& previous, uint32_t down, uint32_t holdMask);

// The 11 keys of keybits, bit 0 upwards: left, up, right, down, space, Enter,
// Ctrl, Esc, left button, right button, Tab (virtual-key codes).
extern int32_t const KEYBITS_KEYS[11];

// Resets the input state of a run (previous key bits, cursor-shown flag).
void resetInputState();

} // namespace qrv
