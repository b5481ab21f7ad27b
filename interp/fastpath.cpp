// Fast forms of simple statements.
//
// Code is never changed after loading, so the first time an assignment of
// the shape `var = operand op operand ...` runs (integer constants, plain
// variables and integer system variables under integer operators, ending the
// statement), its tokens are recorded once; later runs fold them without
// decoding. Anything the generic path would treat differently at run time (a
// text variable among the operands, a division by zero) falls back to the
// generic path before anything was changed, so behaviour stays identical.
#include "interp/fastpath.h"

#include <vector>

#include "interp/vm.h"

namespace qrv {

namespace {

constexpr int MAX_FAST_OPERANDS = 8;
constexpr int32_t NOT_ANALYZED = -2;
constexpr int32_t NO_FAST_FORM = -1;

struct FastOperand {
    uint8_t op; // operator before the operand (0 for the first one)
    uint8_t type; // TK_INT, TK_VAR or TK_SYSVAR
    int32_t value;
};

struct FastAssign {
    uint32_t target; // variable index
    uint32_t endPos; // first word of the next statement
    int32_t lastVar; // last variable operand (the evaluator's current variable), or -1
    uint8_t count;
    FastOperand operands[MAX_FAST_OPERANDS];
};

std::vector<int32_t> g_index;
std::vector<FastAssign> g_forms;

bool isIntegerOperator(int32_t c)
{
    switch (c) {
    case MARK_ADD:
    case MARK_SUB:
    case MARK_MUL:
    case MARK_DIV:
    case MARK_MOD:
    case MARK_AND:
    case MARK_OR:
    case MARK_XOR:
    case MARK_EQ:
    case MARK_NOT:
    case MARK_LT:
    case MARK_GT:
    case MARK_LE:
    case MARK_GE:
    case MARK_SHL:
    case MARK_SHR:
        return true;
    default:
        return false;
    }
}

// Records the fast form of the assignment at pos, or NO_FAST_FORM.
int32_t analyze(uint32_t pos)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    uint32_t p = decodeToken(code, pos, t);
    if (t.type != TK_VAR || static_cast<uint32_t>(t.value) >= vm.prog.varCount)
        return NO_FAST_FORM;
    FastAssign f {};
    f.target = static_cast<uint32_t>(t.value);
    f.lastVar = -1;
    p = decodeToken(code, p, t);
    if (t.type != TK_MARK || t.value != MARK_EQ || t.flags)
        return NO_FAST_FORM;
    uint32_t at = p;
    p = decodeToken(code, p, t);
    uint8_t op = 0;
    bool wantOperand = true;
    while (!(t.flags & FLAG_MASK)) {
        if (t.type == TK_MARK) {
            // One leading operator, or one between two operands.
            if (!isIntegerOperator(t.value) || (wantOperand && (f.count > 0 || op)))
                return NO_FAST_FORM;
            op = static_cast<uint8_t>(t.value);
            wantOperand = true;
        } else {
            if (!wantOperand || f.count == MAX_FAST_OPERANDS)
                return NO_FAST_FORM;
            if (t.type == TK_VAR) {
                if (static_cast<uint32_t>(t.value) >= vm.prog.varCount)
                    return NO_FAST_FORM;
                f.lastVar = t.value;
            } else if (t.type == TK_SYSVAR) {
                if (t.value < 0 || t.value >= 96)
                    return NO_FAST_FORM;
            } else if (t.type != TK_INT) {
                return NO_FAST_FORM;
            }
            f.operands[f.count++] = { op, t.type, t.value };
            op = 0;
            wantOperand = false;
        }
        at = p;
        p = decodeToken(code, p, t);
    }
    // The value must end the statement (no list) and not end in an operator.
    if (f.count == 0 || wantOperand || !(t.flags & FLAG_STMT))
        return NO_FAST_FORM;
    f.endPos = at;
    g_forms.push_back(f);
    return static_cast<int32_t>(g_forms.size() - 1);
}

int32_t foldOne(int32_t acc, uint8_t op, int32_t b, bool& ok)
{
    auto ua = static_cast<uint32_t>(acc);
    auto ub = static_cast<uint32_t>(b);
    switch (op) {
    case 0:
        return b;
    case MARK_ADD:
        return static_cast<int32_t>(ua + ub);
    case MARK_SUB:
        return static_cast<int32_t>(ua - ub);
    case MARK_MUL:
        return static_cast<int32_t>(ua * ub);
    case MARK_DIV:
    case MARK_MOD:
        if (b == 0 || b == -1) {
            ok = false; // the generic path reports or wraps these
            return 0;
        }
        return op == MARK_DIV ? acc / b : acc % b;
    case MARK_AND:
        return acc & b;
    case MARK_OR:
        return acc | b;
    case MARK_XOR:
        return acc ^ b;
    case MARK_EQ:
        return acc == b;
    case MARK_NOT:
        return acc != b;
    case MARK_LT:
        return acc < b;
    case MARK_GT:
        return acc > b;
    case MARK_LE:
        return acc <= b;
    case MARK_GE:
        return acc >= b;
    case MARK_SHL:
        return static_cast<int32_t>(ua << (ub & 31));
    default: // MARK_SHR
        return acc >> (ub & 31);
    }
}

} // namespace

void resetFastForms(uint32_t codeWords)
{
    g_forms.clear();
    g_index.assign(codeWords + CODE_PADDING, NOT_ANALYZED);
}

bool runFastAssignment()
{
    uint32_t pos = vm.lastPos;
    if (pos >= g_index.size()) [[unlikely]]
        return false;
    int32_t& slot = g_index[pos];
    if (slot == NOT_ANALYZED)
        slot = analyze(pos);
    if (slot < 0)
        return false;
    FastAssign const& f = g_forms[static_cast<size_t>(slot)];
    VarRecord* vars = vm.prog.vars;
    int32_t acc = 0;
    bool ok = true;
    for (int i = 0; i < f.count; ++i) {
        FastOperand const& o = f.operands[i];
        int32_t b;
        if (o.type == TK_INT) {
            b = o.value;
        } else if (o.type == TK_VAR) {
            auto index = static_cast<uint32_t>(o.value);
            if (vars[index].type != QRV_VAR_INT) [[unlikely]]
                return false;
            b = loadInt(varElem(index));
        } else if (o.value == 3) { // cnt, the common case
            b = vm.loopDepth ? vm.loops[vm.loopDepth - 1].counter : 0;
        } else {
            b = readSysvar(o.value).value;
        }
        acc = foldOne(acc, o.op, b, ok);
        if (!ok) [[unlikely]]
            return false;
    }
    VarElem target = varElem(f.target);
    setVarType(target.var, QRV_VAR_INT);
    storeInt(target, acc);
    vm.currentVar = f.lastVar >= 0 ? &vars[f.lastVar] : target.var;
    vm.acc = acc;
    vm.resultKind = 1;
    vm.paramCursor = -1;
    vm.pc = f.endPos;
    nextToken();
    return true;
}

} // namespace qrv
