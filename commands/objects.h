// GUI objects: the per-screen table of controls and the write-back of their
// content into the variables they are bound to.
//
// ScreenRecord.objectValues holds, per object id, the label index of a
// button or the index of the bound variable in the program's variable table
// (on every build: an address would not fit the 32-bit field on 64-bit
// builds, and an index can never dangle). The element inside the variable
// that the script named is kept beside the table as a byte offset; every
// write-back re-reads the variable's current storage and is limited by it.
#pragma once

#include <cstdint>
#include <string>

#include "base/qrvplugin.h"

namespace qrv {

constexpr int OBJECT_SLOTS = QRV_OBJECT_SLOTS;

// Object kinds; control id = CONTROL_ID_BASE + kind x 256 + object id.
enum ObjectKind : int32_t {
    KIND_BUTTON = 0,
    KIND_NUMBER = 1, // numeric input box
    KIND_TEXT = 2, // string input box or text box
    KIND_CHECK = 3,
    KIND_COMBO = 4,
    KIND_LIST = 5,
};
constexpr int32_t CONTROL_ID_BASE = 0x4000;

constexpr int32_t controlIdOf(int32_t kind, int32_t id)
{
    return CONTROL_ID_BASE + kind * 256 + id;
}

// The value of a numeric input box's text: empty 0; "$" and hexadecimal
// digits (any other character counts 0); otherwise as atoi reads it. At most
// the first 63 bytes count, and the value wraps at 32 bits.
int32_t numericBoxValue(char const* text);

// Handles one control report (wParam: the control id in its low 16 bits).
void objectNotify(ScreenRecord* r, uint32_t wParam);

// The two halves of objprm; both do nothing for an empty or outside slot.
void objectSetText(ScreenRecord* r, int32_t id, char const* text, bool focus);
void objectSetValue(ScreenRecord* r, int32_t id, int32_t value);

// Removes objects first..last (last -1: 63); ids outside the table are
// skipped. Bound variables are not touched.
void objectRemoveRange(ScreenRecord* r, int32_t first, int32_t last);
// Removes every control the screen ever placed, also those that lost their
// slot when a 65th object took slot 0.
void objectRemoveAll(ScreenRecord* r);

// Installs the screen hooks of the object table (once, at start-up).
void installObjectHooks();

// Asks the control service in use for control reports (every command that
// makes or drives a control calls it: the backend may have changed).
void attachControlReports();

// What a pressed button does to the waiting program: installed at start-up
// by the host, whose main loop it resumes.
void setObjectResumeHandler(void (*resume)());

} // namespace qrv
