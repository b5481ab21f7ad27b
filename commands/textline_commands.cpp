// Text buffer line commands: linebuf, lineput, lineget, linecount, linedel.
//
// linebuf chooses one string variable as the current text buffer. The choice
// is kept as the variable's place in the program's variable table, and every
// command re-reads its data and size, so the commands always act on the
// variable's current storage.
//
// Choices of this runtime:
// - The text may use the variable's first string slot (dim1 x 4 bytes, NUL
//   included), never more than the bytes really behind its data. A change that
//   would not fit is refused with stat 1 and leaves the text as it was;
//   lineget refuses (stat 1, target unchanged) a line longer than the target
//   can hold.
// - Before any linebuf, and once the program that chose the buffer is
//   released (runobj), there is no buffer: lineput, lineget and linedel set
//   stat to 1 and change nothing; linecount leaves its variable unchanged and
//   sets stat to 1.
#include <algorithm>
#include <string>

#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/vars.h"
#include "interp/vm.h"
#include "services/system/textlines.h"

namespace qrv {

namespace {

// The chosen variable, kept as its index in the variable table together with
// that table: a program released or chained since linebuf leaves no buffer,
// and nothing ever points into a freed table.
struct LineBuffer {
    VarRecord const* table = nullptr;
    int32_t index = -1;
};
LineBuffer g_lineBuffer;

VarRecord* lineBufferVar()
{
    if (g_lineBuffer.table == nullptr || g_lineBuffer.table != vm.prog.vars)
        return nullptr;
    return varAt(g_lineBuffer.index);
}

// The current text buffer: its first byte and the bytes the text may use
// (NUL included). False when there is none.
bool currentText(char*& text, size_t& capacity)
{
    VarRecord* var = lineBufferVar();
    if (!var)
        return false;
    VarElem const whole = wholeVar(var);
    size_t const slot = static_cast<size_t>(std::max<int32_t>(var->dim1, 1)) * 4;
    text = reinterpret_cast<char*>(whole.ptr);
    capacity = whole.ptr ? std::min<size_t>(slot, whole.avail) : 0;
    return true;
}

int32_t statOf(lines::PutResult r)
{
    return r == lines::PutResult::Ok ? 0 : 1;
}

} // namespace

void resetLineBuffer()
{
    g_lineBuffer = LineBuffer {};
}

int cmdLinebuf()
{
    beginParams();
    VarElem const v = readVarParam();
    if (!v)
        return ERR_VARPARAM;
    if (int const e = paramError())
        return e;
    setVarType(v.var, QRV_VAR_STRING);
    g_lineBuffer = LineBuffer {};
    VarRecord const* table = vm.prog.vars;
    if (table && v.var >= table && v.var < table + vm.prog.varCount)
        g_lineBuffer = LineBuffer { table, static_cast<int32_t>(v.var - table) };
    return 0;
}

int cmdLineput()
{
    beginParams();
    // The text lives in the string accumulator, which the integer readers
    // below do not touch, but it is copied anyway: the buffer it goes into may
    // be any memory a variable can be mapped onto.
    char const* given = readStrParam();
    std::string const t = given ? given : "";
    int32_t const n = readIntParam(-1);
    int32_t const mode = readIntParam(0);
    if (int const e = paramError())
        return e;
    char* text = nullptr;
    size_t capacity = 0;
    if (!currentText(text, capacity)) {
        g_cells.stat = 1;
        return 0;
    }
    g_cells.stat = statOf(lines::putLine(text, capacity, t, n, mode));
    return 0;
}

int cmdLineget()
{
    beginParams();
    VarElem const v = readVarParam();
    int32_t const n = readIntParam(0);
    if (!v)
        return ERR_VARPARAM;
    if (int const e = paramError())
        return e;
    setVarType(v.var, QRV_VAR_STRING);
    char* text = nullptr;
    size_t capacity = 0;
    std::string_view line;
    if (!currentText(text, capacity) || !lines::getLine({ text, lines::textLength(text, capacity) }, n, line)) {
        g_cells.stat = 1;
        return 0;
    }
    // The target may be the buffer itself: copy the line out first.
    std::string const copy(line);
    if (copy.size() > textRoom(v)) {
        g_cells.stat = 1;
        return 0;
    }
    storeText(v, copy.data(), copy.size());
    g_cells.stat = 0;
    return 0;
}

int cmdLinecount()
{
    beginParams();
    VarElem const v = readVarParam();
    if (!v)
        return ERR_VARPARAM;
    if (int const e = paramError())
        return e;
    if (v.var->type != QRV_VAR_INT)
        return ERR_TYPE;
    char* text = nullptr;
    size_t capacity = 0;
    if (!currentText(text, capacity)) {
        g_cells.stat = 1;
        return 0;
    }
    storeInt(v, lines::lineCount({ text, lines::textLength(text, capacity) }));
    return 0;
}

int cmdLinedel()
{
    beginParams();
    int32_t const n = readIntParam(0);
    if (int const e = paramError())
        return e;
    char* text = nullptr;
    size_t capacity = 0;
    if (!currentText(text, capacity)) {
        g_cells.stat = 1;
        return 0;
    }
    g_cells.stat = statOf(lines::deleteLine(text, capacity, n));
    return 0;
}

} // namespace qrv
