// Assignment and the dimensioning commands: dim, sdim, membuf, varref, memmap.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/hooks.h"
#include "interp/params.h"
#include "interp/vm.h"

namespace qrv {

namespace {

// Starts the evaluation of an assignment value at the current token.
int evalValue()
{
    vm.paramCursor = (vm.tok.flags & FLAG_STMT) ? -1 : 0;
    return evalExpression();
}

// Appending looks for the end of the text only when g_textEnd does not
// know it, so building a text piece by piece takes time in proportion to
// its length, not to its square.
void appendText(VarElem const& e, char const* text, uint32_t length)
{
    if (e.avail == 0)
        return;
    TextEnd& known = g_textEnd;
    uint32_t used;
    if (known.avail && known.ptr == e.ptr && known.avail == e.avail && known.used < e.avail && !e.ptr[known.used])
        used = known.used;
    else
        used = boundedLength(reinterpret_cast<char const*>(e.ptr), e.avail);
    uint32_t room = textRoom(e);
    if (used >= room) {
        e.ptr[room] = 0;
        used = room;
    } else {
        uint32_t n = std::min(length, room - used);
        std::memmove(e.ptr + used, text, n);
        e.ptr[used + n] = 0;
        // The text appended may hold a 0 byte of its own.
        used += boundedLength(reinterpret_cast<char const*>(e.ptr + used), n);
    }
    // Memory the variable does not own may be written through others.
    if (e.var->storage == QRV_STORAGE_REF) {
        forgetTextEnd();
        return;
    }
    known = { e.ptr, e.avail, used, true };
}

int addOrSubtract(VarElem const& e, bool add)
{
    nextToken();
    int32_t const mark = add ? MARK_ADD : MARK_SUB;
    if (vm.tok.type == TK_MARK && !(vm.tok.flags & FLAG_MASK)) {
        if (vm.tok.value == mark) { // a++ / a--
            storeInt(e, static_cast<int32_t>(static_cast<uint32_t>(loadInt(e)) + (add ? 1u : 0u - 1u)));
            nextToken();
            return 0;
        }
        if (vm.tok.value == MARK_EQ) // a += / a -=
            nextToken();
    }
    int r = evalValue();
    if (r > 0)
        return r;
    if (r < 0 || vm.resultKind == 0) {
        storeInt(e, static_cast<int32_t>(static_cast<uint32_t>(loadInt(e)) + (add ? 1u : 0u - 1u)));
    } else if (vm.resultKind == 1) {
        uint32_t b = static_cast<uint32_t>(vm.acc);
        storeInt(e, static_cast<int32_t>(static_cast<uint32_t>(loadInt(e)) + (add ? b : 0u - b)));
    } else {
        if (!add)
            return ERR_OPERATOR;
        appendText(e, vm.strAcc, vm.strLength);
    }
    return 0;
}

int storeList(VarElem e)
{
    nextToken();
    int r = evalValue();
    if (r > 0)
        return r;
    uint8_t kind = r < 0 ? 0 : vm.resultKind;
    if (kind == 2) {
        setVarType(e.var, QRV_VAR_STRING);
        storeText(e, vm.strAcc, vm.strLength);
    } else {
        // A missing value stores 0.
        setVarType(e.var, QRV_VAR_INT);
        storeInt(e, kind == 1 ? vm.acc : 0);
        kind = 1;
    }
    uint32_t step = kind == 2 ? static_cast<uint32_t>(std::max(e.var->dim1, 1)) * 4 : 4;
    while (vm.paramCursor >= 0) {
        r = evalExpression();
        if (r > 0)
            return r;
        if (r < 0)
            break;
        // Values beyond the end of the variable are refused, never written.
        if (e.avail <= step)
            return ERR_INDEX;
        e.ptr += step;
        e.avail -= step;
        if (vm.resultKind == 0)
            continue;
        if (vm.resultKind != kind)
            return ERR_TYPE;
        if (kind == 2)
            storeText(e, vm.strAcc, vm.strLength);
        else
            storeInt(e, vm.acc);
    }
    return 0;
}

} // namespace

int runAssignment()
{
    int err;
    VarElem e = readVarOperand(err);
    if (err)
        return ERR_VARPARAM;
    if (vm.tok.type != TK_MARK)
        return ERR_SYNTAX;
    switch (vm.tok.value) {
    case MARK_ADD:
        return addOrSubtract(e, true);
    case MARK_SUB:
        return addOrSubtract(e, false);
    case MARK_EQ:
        return storeList(e);
    default:
        return ERR_SYNTAX;
    }
}

// dim and sdim: sizes are stored as they are read, the storage is replaced
// only after all of them were read without error.
static int dimension(bool isString)
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    VarRecord* v = e.var;
    varsChanged(); // the sizes change as they are read
    int32_t* fields[4] = { &v->dim1, &v->dim2, &v->dim3, &v->dim4 };
    constexpr uint64_t PRODUCT_CAP = uint64_t(1) << 40;
    uint64_t product = 1;
    for (int k = 0; k < 4; ++k) {
        int r = evalExpression();
        if (r > 0)
            return r;
        if (r < 0 || vm.resultKind == 0) {
            *fields[k] = 0;
            continue;
        }
        if (vm.resultKind == 2)
            return ERR_TYPE;
        int32_t value = vm.acc;
        if (isString && k == 0)
            value = static_cast<int32_t>((static_cast<int64_t>(value) + 3) / 4);
        *fields[k] = value;
        if (value < 1)
            return ERR_RANGE;
        // Held at PRODUCT_CAP (far beyond any buffer allowed), never wrapped.
        uint64_t factor = static_cast<uint32_t>(value);
        product = product > PRODUCT_CAP / factor ? PRODUCT_CAP : product * factor;
    }
    releaseVar(v);
    setVarType(v, isString ? QRV_VAR_STRING : QRV_VAR_INT);
    return allocStorage(v, 4 * product) ? 0 : ERR_RANGE;
}

int cmdDim()
{
    return dimension(false);
}

int cmdSdim()
{
    return dimension(true);
}

int cmdMembuf()
{
    beginParams();
    VarElem e = readVarParam();
    if (!e)
        return ERR_VARPARAM;
    int r = evalExpression();
    if (r > 0)
        return r;
    if (r < 0 || vm.resultKind != 1)
        return ERR_MISSING;
    int32_t size = vm.acc;
    if (size < 64)
        return ERR_RANGE;
    VarRecord* v = e.var;
    uint64_t bytes = (static_cast<uint64_t>(size) + 3) & ~uint64_t(3);
    releaseVar(v); // raises the epoch
    setVarType(v, QRV_VAR_INT);
    v->dim1 = static_cast<int32_t>(bytes / 4);
    v->dim2 = 0;
    // Always a buffer of its own: plug-ins may hand it on as one.
    return allocStorage(v, bytes, true) ? 0 : ERR_RANGE;
}

int cmdVarref()
{
    beginParams();
    VarElem target = readVarParam();
    if (!target)
        return ERR_VARPARAM;
    VarElem source = readVarParam();
    if (!source)
        return ERR_VARPARAM;
    int16_t type = source.var->type;
    refVar(target.var, source.ptr, source.avail);
    setVarType(target.var, type);
    return 0;
}

int cmdMemmap()
{
    beginParams();
    VarElem target = readVarParam();
    if (!target)
        return ERR_VARPARAM;
    int32_t mode = readIntParam(0);
    if (int e = paramError())
        return e;
    return mapVariable(target.var, mode);
}

int mapVariable(VarRecord* v, int32_t mode)
{
    Frame& frame = vm.frames[vm.returnDepth];

    uint8_t* p = nullptr;
    uint32_t avail = 0;
    int type = QRV_VAR_INT;
    uint32_t size = STRING_BUFFER_SIZE;
    if (mode >= 0 && mode <= 3) {
        p = reinterpret_cast<uint8_t*>(&frame.slots[mode]);
        avail = 4 * (FRAME_SLOTS - mode);
    } else if (mode == 0x20 || mode == 0x21) {
        p = reinterpret_cast<uint8_t*>(vm.argStrings[mode & 1]);
        avail = ARG_STRING_SIZE;
        type = QRV_VAR_STRING;
    } else if (mode == 0x10 || mode == 0x11) {
        VarRecord* arg = frame.argVar[mode & 1];
        if (!arg)
            return ERR_RANGE;
        p = frame.argPtr[mode & 1];
        avail = frame.argAvail[mode & 1];
        type = arg->type;
        size = static_cast<uint32_t>(arg->dim1) * 4;
    } else if (mode == 0x30 || mode == 0x31) {
        VarRecord* arg = frame.argVar[mode & 1];
        if (!arg)
            return ERR_RANGE;
        uint32_t argExtent = varExtent(arg);
        uint8_t* argData = arg->data;
        bool self = arg == v;
        VarRecord copy = *arg;
        if (!self)
            releaseVar(v);
        *v = copy;
        varsChanged();
        v->storage = QRV_STORAGE_REF;
        extentOf(v) = argExtent;
        v->data = argData;
        return 0;
    } else if (mode == 64 || (mode >= 68 && mode <= 95)) {
        p = reinterpret_cast<uint8_t*>(&g_cells.stat);
        avail = size = 4;
    } else if (mode == 65) {
        p = reinterpret_cast<uint8_t*>(g_cells.resultText);
        avail = size = RESULT_TEXT_SIZE;
        type = QRV_VAR_STRING;
    } else if (mode == 66 || mode == 67 || mode >= 96) {
        // The current screen's pixels or record, or screen n's record.
        ScreenMemory m;
        if (!programHooks().screenMemory(mode == 66 ? 0 : mode == 67 ? 1 : 2, mode - 96, m))
            return ERR_RANGE;
        p = m.data;
        avail = m.avail;
        if (mode < 96)
            size = m.size;
    } else {
        return ERR_RANGE;
    }
    // Sizes are nominal; accesses are limited by the real extent.
    refVar(v, p, avail); // raises the epoch
    setVarType(v, type);
    v->dim1 = static_cast<int32_t>(size / 4);
    v->dim2 = 0;
    return 0;
}

} // namespace qrv
