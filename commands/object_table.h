// The object table's state beside ScreenRecord: what the record's 32-bit
// fields cannot hold (control handles of the backend, the bound element, the
// font made for an object, controls that lost their slot).
#pragma once

#include <cstdint>

#include "commands/objects.h"
#include "interp/vars.h"
#include "platform/platform.h"

namespace qrv {

struct ObjectState {
    platform::ControlId control = 0;
    int32_t kind = 0;
    // Bound variable: the table it was found in, its index there and the
    // byte offset of the named element. varIndex -1: no variable.
    VarRecord const* table = nullptr;
    int32_t varIndex = -1;
    uint32_t offset = 0;
    platform::FontHandle font = 0; // made for this object alone (modes 2..15)
};

// The state of object id of r (id must be 0..63).
ObjectState& objectState(ScreenRecord* r, int32_t id);

// The control service, or nullptr when the backend has none.

// Lowest free id; all 64 in use: id 0, whose control is kept as an orphan
// (it stays on the window, no longer an object).
int32_t takeSlot(ScreenRecord* r);

// The element a binding refers to now, limited by the variable's current
// storage; empty when the program or the variable is gone.
VarElem boundElement(ObjectState const& s);

// Fills the binding fields of s from a variable parameter.
void bindElement(ObjectState& s, VarElem const& e);

// The control of object id, or 0 (also for ids outside the table).
platform::ControlId objectControl(ScreenRecord* r, int32_t id);

} // namespace qrv
