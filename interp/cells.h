// Cells behind the system variables that other subsystems write, and the
// texts the host fills at start-up.
#pragma once

#include <cstdint>

#include "base/bounded_text.h"
#include "base/errors.h"

namespace qrv {

struct SystemCells {
    int32_t stat = 0;
    uint32_t colorResult = 0; // selr/selg/selb: bytes 0, 1, 2
    int32_t prmx = 0;
    int32_t prmy = 0;
    int32_t ptrx = 0;
    int32_t ptry = 0;
    int32_t dispx = 0;
    int32_t dispy = 0;
    int32_t palmode = 0;
    int32_t bytecount = 0;
    char resultText[RESULT_TEXT_SIZE] = {};
    char argline[256] = {};
    char exedir[256] = {};
    char osdir[256] = {};
};

extern SystemCells g_cells;

} // namespace qrv
