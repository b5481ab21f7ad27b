// System variables: read at the moment their token is evaluated.
#include <cstdio>
#include <cstring>

#include "interp/cells.h"
#include "interp/hooks.h"
#include "interp/vm.h"
#include "platform/fs.h"

namespace qrv {

// Values that commands leave behind for scripts to read: putb, putw and getline set bytecount, for
// instance, and readSysvar returns it as code 5.
SystemCells g_cells;

// Codes from 96 up give text and set isText; lower ones give a number. An unknown code gives "" in
// the first range and the defaults of SysvarValue in the second.
SysvarValue readSysvar(int32_t code)
{
    SysvarValue s;
    switch (code) {
    case 3: // cnt
        // The counter of the innermost loop, which is the last one in use; outside every loop it
        // is 0.
        s.value = vm.loopDepth ? loopCounter(vm.loops[vm.loopDepth - 1]) : 0;
        break;
    case 2: // rtver
        s.value = RUNTIME_VERSION;
        break;
    case 4:
        s.value = vm.lasterr;
        break;
    case 5:
        s.value = g_cells.bytecount;
        break;
    case 64:
        s.value = g_cells.ptrx;
        break;
    case 65:
        s.value = g_cells.ptry;
        break;
    case 66:
    case 67:
        s.value = programHooks().screenValue(code == 66 ? SCREEN_POS_X : SCREEN_POS_Y);
        break;
    case 68:
        s.value = g_cells.palmode;
        break;
    case 69:
        s.value = g_cells.dispx;
        break;
    case 70:
        s.value = g_cells.dispy;
        break;
    case 71:
    case 72:
    case 73:
        // Each code picks one byte, lowest first: with colorResult 0x332211, codes 71, 72 and 73
        // give 0x11, 0x22 and 0x33.
        s.value = static_cast<int32_t>((g_cells.colorResult >> (8 * (code - 71))) & 0xFF);
        break;
    case 74:
        s.value = g_cells.stat;
        break;
    case 75:
        s.value = programHooks().screenValue(SCREEN_SIZE_X);
        break;
    case 76:
        s.value = programHooks().screenValue(SCREEN_SIZE_Y);
        break;
    case 77:
        s.value = g_cells.prmx;
        break;
    case 78:
        s.value = g_cells.prmy;
        break;
    default:
        if (code >= 96) {
            s.isText = true;
            switch (code) {
            case 96:
                s.text = g_cells.argline;
                break;
            case 97:
                s.text = g_cells.osdir;
                break;
            case 98: {
                // Static, so the buffer outlives the call. The next read of this variable
                // overwrites it.
                static char workdir[256];
                copyText(workdir, sizeof workdir, fs::currentDir().c_str());
                s.text = workdir;
                break;
            }
            case 99:
                s.text = g_cells.resultText;
                break;
            case 100:
                s.text = g_cells.exedir;
                break;
            default:
                s.text = "";
            }
        }
    }
    return s;
}

} // namespace qrv
