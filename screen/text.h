// Text output on screens: line printing and per-character printing.
#pragma once

#include <cstdint>

namespace qrv {

// The run slice's text-output hook: lets a per-character printing in
// progress draw its next character. Returns 0 when nothing is left to print,
// else the tick wait (0x10000 + ms) before the next character.
int32_t textOutputStep();

} // namespace qrv
