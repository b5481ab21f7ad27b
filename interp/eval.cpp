// The expression evaluator and the parameter readers.
//
// Expressions are folded into one accumulator strictly from left to right as
// their tokens are read: an operand waits as the pending operand until the
// next operator (or the end of the parameter) combines it with the
// accumulator under the pending operator. A parameter ends at the first token
// that carries a flag: 0x100 (next statement) or 0x200 (next parameter).
#include <algorithm>
#include <charconv>
#include <cstring>

#include "interp/error_report.h"
#include "interp/intops.h"
#include "interp/params.h"
#include "interp/vm.h"

namespace qrv {

// Shared by the evaluator, the readers and the fast forms. A result lies in acc when resultKind is
// 1 and in strAcc when it is 2, while 0 means that nothing was folded. The next evaluation reuses
// both places.
Vm vm;

// The common length is compared first and the lengths decide a tie, so "ab" against "abc" gives
// -1. The result is reduced to -1, 0 or 1 because the "!" operator hands it to the script, and
// memcmp promises no more than a sign.
int compareTexts(char const* a, uint32_t alen, char const* b, uint32_t blen)
{
    uint32_t n = alen < blen ? alen : blen;
    int c = std::memcmp(a, b, n);
    if (c == 0)
        c = alen == blen ? 0 : (alen < blen ? -1 : 1);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// None means that no operand has been read since the start, a "(" or a discard. Folded means that
// the last one is already in the accumulator, which is how a ")" right after an operator is
// recognised.
struct Operand {
    OperandKind kind = OperandKind::None;
    int32_t value = 0;
    char const* text = nullptr; // Str and VarStr
    uint32_t textMax = 0; // bytes readable at text
    VarElem elem; // VarInt and VarStr
};

// What a "(" puts aside: the value so far and the operator waiting to combine it with the group.
struct ParenEntry {
    int32_t acc;
    uint8_t op;
};

// Appends (or, with replace, copies) a text into the string accumulator,
// cut at its capacity.
void accumulateText(char const* text, uint32_t length, bool replace)
{
    uint32_t base = replace ? 0 : vm.strLength;
    // One byte is kept for the closing zero. As the length stored below never exceeds this limit,
    // the subtraction cannot wrap at the next append.
    uint32_t room = STRING_BUFFER_SIZE - 1 - base;
    if (length > room)
        length = room;
    // The source may overlap the accumulator, which memmove allows and memcpy would not.
    std::memmove(vm.strAcc + base, text, length);
    vm.strLength = base + length;
    vm.strAcc[vm.strLength] = 0;
}

int foldInteger(uint8_t op, int32_t b)
{
    if (int err = applyIntOperator(op, vm.acc, b, vm.acc))
        return err;
    vm.resultKind = 1;
    return 0;
}

// Combines the accumulator with the pending operand under the pending operator.
int fold(Operand& operand, uint8_t op)
{
    // Leaving the accumulator alone here is what makes a leading sign work: in "-5" the minus
    // finds no operand and just becomes the pending operator, then 5 is folded as 0 - 5. Of two
    // operators in a row the later one counts.
    if (operand.kind == OperandKind::None || operand.kind == OperandKind::Folded)
        return 0;
    if (operand.kind == OperandKind::VarInt) {
        // The variable is loaded when it is combined, not when its token is read, since a "." may
        // still narrow it to an element.
        operand.value = loadInt(operand.elem);
        operand.kind = OperandKind::Int;
    }
    bool isText = operand.kind == OperandKind::Str || operand.kind == OperandKind::VarStr;
    int err = 0;
    // The left side decides the type. A text accumulator turns integers into text, so "a" + 5
    // gives "a5", and a text as first operand starts a text. Once the accumulator holds an
    // integer, a text operand goes through textToInt instead.
    if (vm.resultKind == 2 || (vm.resultKind == 0 && isText)) {
        // The longest integer, -2147483648, takes 11 characters. No closing zero is needed because
        // the length is passed along.
        char number[16];
        char const* text = operand.text;
        uint32_t length;
        if (isText) {
            length = boundedLength(text, operand.textMax);
        } else {
            // Decimal as "%d" writes it, without the formatting machinery.
            length = static_cast<uint32_t>(std::to_chars(number, number + sizeof number, operand.value).ptr - number);
            text = number;
        }
        switch (op) {
        case 0:
            accumulateText(text, length, true);
            vm.resultKind = 2;
            break;
        case MARK_ADD:
            accumulateText(text, length, false);
            vm.resultKind = 2;
            break;
        case MARK_EQ:
        case MARK_NOT: {
            // Comparing turns the result into an integer, so operators after it work on numbers.
            // "=" gives 1 or 0, but "!" gives the order itself: "a" ! "b" is -1, which still
            // counts as true.
            int c = compareTexts(vm.strAcc, vm.strLength, text, length);
            vm.acc = op == MARK_EQ ? (c == 0) : c;
            vm.resultKind = 1;
            break;
        }
        default:
            err = ERR_OPERATOR;
        }
    } else {
        int32_t b = isText ? textToInt(operand.text, operand.textMax) : operand.value;
        err = foldInteger(op, b);
    }
    operand.kind = OperandKind::Folded;
    return err;
}

// fold() with integer operands under integer folding inlined.
inline int foldFast(Operand& operand, uint8_t op)
{
    // Texts on either side are left to fold(), so both ways give the same result.
    if (vm.resultKind != 2 && (operand.kind == OperandKind::Int || operand.kind == OperandKind::VarInt)) {
        int32_t b = operand.kind == OperandKind::Int ? operand.value : loadInt(operand.elem);
        operand.kind = OperandKind::Folded;
        return foldInteger(op, b);
    }
    return fold(operand, op);
}

} // namespace

namespace {

constexpr char TEXT_IN_PARENS[] = "texts cannot be put in parentheses";

int parenError(char const* why)
{
    noteError(ERR_PAREN, why);
    return ERR_PAREN;
}

} // namespace

int evalExpression()
{
    vm.acc = 0;
    vm.resultKind = 0;
    // Minus one tells the readers that the parameters have run out, which is not an error. The
    // accumulator is cleared before this test, so no earlier result can be taken for this one.
    if (vm.paramCursor < 0)
        return -1;
    uint8_t op = 0;
    Operand operand;
    ParenEntry parens[PAREN_STACK_SIZE];
    int depth = 0;
    int err;
    uint16_t const* const code = vm.prog.code;

    // The token cursor lives in locals while tokens are only decoded; it is
    // written back (sync) before anything that reads tokens or may fail.
    Token tok = vm.tok;
    uint32_t pc = vm.pc;
    uint32_t last = vm.lastPos;
    auto sync = [&] {
        vm.tok = tok;
        vm.pc = pc;
        vm.lastPos = last;
    };
    auto load = [&] {
        tok = vm.tok;
        pc = vm.pc;
        last = vm.lastPos;
    };

    // A parameter left out starts with a flagged token, so the loop does not run at all and
    // resultKind stays 0. The readers take that as the sign to use their default.
    while (!(tok.flags & FLAG_MASK)) {
        switch (tok.type) {
        case TK_INT:
            operand.kind = OperandKind::Int;
            operand.value = tok.value;
            break;
        case TK_VAR: {
            auto index = static_cast<uint32_t>(tok.value);
            if (index >= vm.prog.varCount) [[unlikely]] {
                sync();
                return ERR_OPERATOR;
            }
            operand.elem = varElem(index);
            if (operand.elem.var->type == QRV_VAR_STRING) {
                operand.kind = OperandKind::VarStr;
                operand.text = reinterpret_cast<char const*>(operand.elem.ptr);
                operand.textMax = operand.elem.avail;
            } else {
                operand.kind = OperandKind::VarInt;
            }
            break;
        }
        case TK_SYSVAR: {
            SysvarValue sv = readSysvar(tok.value);
            if (sv.isText) {
                operand.kind = OperandKind::Str;
                operand.text = sv.text;
                operand.textMax = STRING_BUFFER_SIZE;
            } else {
                operand.kind = OperandKind::Int;
                operand.value = sv.value;
            }
            break;
        }
        case TK_STR:
            // An offset equal to dataBytes is accepted and gets a textMax of 1, so the byte just
            // after the data must be readable too.
            if (static_cast<uint32_t>(tok.value) > vm.prog.dataBytes) [[unlikely]] {
                sync();
                return ERR_OPERATOR;
            }
            operand.kind = OperandKind::Str;
            operand.text = vm.prog.data + tok.value;
            operand.textMax = vm.prog.dataBytes + 1 - static_cast<uint32_t>(tok.value);
            break;
        case TK_MARK:
            switch (tok.value) {
            case MARK_DOT:
                if (operand.kind != OperandKind::VarInt && operand.kind != OperandKind::VarStr) {
                    sync();
                    return ERR_OPERATOR;
                }
                sync();
                nextToken();
                if ((err = elementOffset(operand.elem)) != 0)
                    return err;
                load();
                // The element's address and remaining bytes have changed, so the text view taken
                // when the variable was read has to follow them.
                operand.text = reinterpret_cast<char const*>(operand.elem.ptr);
                operand.textMax = operand.elem.avail;
                continue; // elementOffset stopped on the token after the index
            case MARK_DISCARD:
                operand.kind = OperandKind::None;
                break;
            case MARK_OPEN:
                if (vm.resultKind == 2 || depth == PAREN_STACK_SIZE) {
                    sync();
                    return parenError(depth == PAREN_STACK_SIZE ? "more than 8 parentheses open" : TEXT_IN_PARENS);
                }
                // In 2 * (3 + 4) the 2 and the "*" are stored here and the inside starts from 0.
                // At the ")" the 7 becomes the pending operand, the 2 and "*" come back, and the
                // end of the parameter folds them to 14.
                parens[depth++] = { vm.acc, op };
                vm.acc = 0;
                vm.resultKind = 0;
                op = 0;
                operand.kind = OperandKind::None;
                break;
            case MARK_CLOSE:
                sync();
                // Folded here means that no operand followed the last operator, as in "(3 +)".
                // Empty parentheses pass, since their operand is None, and are worth 0.
                if (operand.kind == OperandKind::Folded || vm.resultKind == 2)
                    return parenError(vm.resultKind == 2 ? TEXT_IN_PARENS : "\")\" right after an operator");
                if ((err = fold(operand, op)) != 0)
                    return err;
                // A group holding a single text, such as ("a"), becomes a text only through the
                // fold just made, so the test before it cannot catch this case.
                if (vm.resultKind == 2)
                    return parenError(TEXT_IN_PARENS);
                operand.kind = OperandKind::Int;
                operand.value = vm.acc;
                if (depth == 0)
                    return parenError("\")\" without \"(\"");
                --depth;
                // resultKind needs no saving: a text was refused on both sides of the parenthesis,
                // and folding the group's value sets it to 1 again.
                vm.acc = parens[depth].acc;
                op = parens[depth].op;
                break;
            default:
                // An operator first settles the one before it, hence no precedence: in 1 + 2 * 3
                // the "+" folds 1, the "*" makes it 3, and the end of the parameter gives 9.
                if ((err = foldFast(operand, op)) != 0) {
                    sync();
                    return err;
                }
                op = static_cast<uint8_t>(tok.value);
                break;
            }
            break;
        default:
            sync();
            return ERR_OPERATOR;
        }
        // Taken before decoding, so that last remains the position of the token in tok. The fast
        // forms start from vm.lastPos and rely on this pairing.
        last = pc;
        pc = decodeToken(code, pc, tok);
    }
    sync();

    if ((err = foldFast(operand, op)) != 0)
        return err;
    ++vm.paramCursor;
    // The statement flag stays on the token, which belongs to the next statement, and the cursor
    // turns negative for all later reads. The parameter flag has to go: the token starts the next
    // parameter, which would otherwise look left out.
    if (vm.tok.flags & FLAG_STMT)
        vm.paramCursor = -1;
    else
        vm.tok.flags &= ~FLAG_PARAM;
    // The cursor has already moved past the parameter when an open parenthesis is reported.
    return depth ? parenError("\"(\" not closed") : 0;
}

ElementWalk beginElement(VarRecord const* v)
{
    ElementWalk w;
    w.fields[0] = v->unit;
    w.fields[1] = v->dim1;
    w.fields[2] = v->dim2;
    w.fields[3] = v->dim3;
    w.fields[4] = v->dim4;
    w.isText = v->type == QRV_VAR_STRING;
    // Texts skip the unit field, so their first index is scaled by dim1 and checked against dim2:
    // it picks a whole text, not a word inside one.
    w.pos = w.isText ? 1 : 0;
    return w;
}

int stepElement(ElementWalk& w, int32_t index)
{
    constexpr int64_t OFFSET_CAP = int64_t(1) << 31;
    if (w.pos >= 5)
        return ERR_INDEX;
    // Dimensions near 2^31 each: products are held within +-OFFSET_CAP,
    // far beyond any extent, so they cannot overflow.
    w.factor = std::clamp<int64_t>(w.factor * w.fields[w.pos], -OFFSET_CAP, OFFSET_CAP);
    // The dimension after the one used as factor bounds this index. A dimension of 0 admits no
    // index, so using more indices than the variable has fails here as well.
    int32_t limit = w.fields[w.pos + 1];
    if (index < 0 || index >= limit)
        return ERR_INDEX;
    // The first index moves fastest: in an integer array of 10 by 5 with unit 1, a.3.2 adds 3 * 1
    // and then 2 * 10, which makes word 23.
    w.offset = std::clamp<int64_t>(w.offset + w.factor * index, -OFFSET_CAP, OFFSET_CAP);
    // The position moves on success alone, so noteIndexError still finds the dimension that
    // refused the index.
    ++w.pos;
    return 0;
}

int endElement(ElementWalk const& w, VarElem& e)
{
    // The dimensions may claim more than the real buffer holds.
    int64_t bytes = w.offset * 4;
    // A text needs at least one readable byte, an integer all four. With 40 bytes available, word
    // 9 ends exactly at 40 and passes, while word 10 would need 44 and is refused.
    int64_t need = w.isText ? 1 : 4;
    if (bytes < 0 || bytes + need > static_cast<int64_t>(e.avail))
        return ERR_INDEX;
    e.ptr += bytes;
    // The remaining size shrinks with the address, so later reads and writes through e stay
    // bounded by the end of the buffer.
    e.avail -= static_cast<uint32_t>(bytes);
    return 0;
}

namespace {

void noteIndexError(VarRecord const* var, ElementWalk const& w, int32_t index)
{
    std::string const name = variableName(var);
    if (w.pos >= 5) {
        noteError(ERR_INDEX, "too many indices for " + name);
        return;
    }
    // The walk starts at 0 for integers and at 1 for texts; this makes the first index "dimension
    // 1" for both.
    int const dimension = w.pos + (w.isText ? 0 : 1);
    int32_t const limit = w.fields[w.pos + 1];
    std::string text;
    if (limit <= 0)
        text = name + " has no dimension " + std::to_string(dimension);
    else
        text = "index " + std::to_string(index) + (dimension > 1 ? " of dimension " + std::to_string(dimension) : "")
            + " is outside 0.." + std::to_string(limit - 1) + " of " + name;
    noteError(ERR_INDEX, text);
}

} // namespace

// Expects the first index as the current token and on success leaves the token after the last one
// there. Each index is a single token, not an expression: a.i + 1 adds 1 to the element a.i. The
// element e is changed by endElement alone, so a failed index leaves it as it was.
int elementOffset(VarElem& e)
{
    ElementWalk w = beginElement(e.var);
    for (;;) {
        if (vm.tok.flags & FLAG_MASK) {
            noteError(ERR_MISSING, "no index after the \".\" of " + variableName(e.var));
            return ERR_MISSING;
        }
        int32_t index;
        switch (vm.tok.type) {
        case TK_INT:
            index = vm.tok.value;
            break;
        case TK_VAR: {
            VarRecord* iv = varAt(vm.tok.value);
            if (!iv || iv->type != QRV_VAR_INT)
                return ERR_OPERATOR;
            // The index variable is read whole, because a further "." belongs to the outer
            // variable: a.b.c is a under the indices b and c.
            index = loadInt(wholeVar(iv));
            break;
        }
        case TK_SYSVAR: {
            SysvarValue s = readSysvar(vm.tok.value);
            // A system variable that holds a text counts as index 0 instead of failing.
            index = s.isText ? 0 : s.value;
            break;
        }
        default:
            return ERR_OPERATOR;
        }
        if (int err = stepElement(w, index)) {
            noteIndexError(e.var, w, index);
            return err;
        }
        nextToken();
        if (vm.tok.type == TK_MARK && vm.tok.value == MARK_DOT && !(vm.tok.flags & FLAG_MASK)) {
            nextToken();
            continue;
        }
        break;
    }
    if (int err = endElement(w, e)) {
        noteError(err, "the element lies beyond the memory of " + variableName(e.var));
        return err;
    }
    return 0;
}

// ---- parameter readers ----------------------------------------------------------------

namespace {

void recordError(int err)
{
    // Zero and the -1 for ended parameters are no errors. A later error replaces an earlier one,
    // and the readers carry on with defaults, so a command should look at paramError() once it has
    // read its parameters.
    if (err > 0)
        vm.paramError = err;
}

void recordTypeError(bool wantInteger)
{
    recordError(ERR_TYPE);
    noteError(ERR_TYPE,
        "parameter " + std::to_string(vm.paramNumber)
            + (wantInteger ? " must be an integer, not a text" : " must be a text, not an integer"));
}

} // namespace

void beginParams()
{
    vm.paramCursor = 0;
    vm.paramError = 0;
    vm.paramNumber = 0;
    nextToken();
    // Only the statement flag ends the list here. A parameter flag on the first token is left for
    // evalExpression, which then sees the first parameter as left out and clears the flag.
    if (vm.tok.flags & FLAG_STMT)
        vm.paramCursor = -1;
}

int paramError()
{
    return vm.paramError;
}

bool paramsEnded()
{
    return vm.paramCursor < 0;
}

int32_t readIntParam(int32_t def)
{
    ++vm.paramNumber;
    int r = evalExpression();
    if (r > 0) {
        recordError(r);
    } else if (r == 0 && vm.resultKind == 1) {
        return vm.acc;
    } else if (r == 0 && vm.resultKind == 2) {
        recordTypeError(true);
    }
    // Keeps the accumulator equal to the value returned, also when the default or an error decided
    // it. The fast forms of calls and getb leave the same state.
    vm.acc = def;
    return def;
}

char const* readStrParam()
{
    ++vm.paramNumber;
    int r = evalExpression();
    if (r > 0) {
        recordError(r);
    } else if (r < 0 || vm.resultKind == 0) {
        // A text has no default in this reader, so both an ended list and an empty parameter are
        // errors; readStrParamOr returns its default for them.
        recordError(ERR_MISSING);
        noteError(ERR_MISSING, "parameter " + std::to_string(vm.paramNumber) + " (a text) is missing");
    } else if (vm.resultKind == 1) {
        recordTypeError(false);
    } else
        return vm.strAcc;
    return "";
}

char const* readStrParamOr(char const* def)
{
    ++vm.paramNumber;
    int r = evalExpression();
    if (r > 0)
        recordError(r);
    else if (r == 0 && vm.resultKind == 2)
        return vm.strAcc;
    else if (r == 0 && vm.resultKind == 1)
        recordTypeError(false);
    return def;
}

AnyValue readAnyParam()
{
    ++vm.paramNumber;
    AnyValue v;
    int r = evalExpression();
    if (r > 0) {
        recordError(r);
    } else if (r == 0 && vm.resultKind == 1) {
        // When nothing was given or an error was recorded, v keeps its initial kind, which is how
        // the caller tells this from a value.
        v.kind = ValueKind::Int;
        v.intValue = vm.acc;
    } else if (r == 0 && vm.resultKind == 2) {
        v.kind = ValueKind::Str;
        v.strValue = vm.strAcc;
        v.strLength = vm.strLength;
    }
    return v;
}

int readLabelParam()
{
    ++vm.paramNumber;
    if (vm.paramCursor < 0) {
        recordError(ERR_LABEL);
        return ERR_LABEL;
    }
    if (vm.tok.type == TK_MARK && vm.tok.value == MARK_MUL) {
        nextToken();
        // After the "*" the label must belong to the same parameter; a flagged token already
        // starts something else.
        if (vm.tok.type != TK_LABEL || (vm.tok.flags & FLAG_MASK)) {
            recordError(ERR_LABEL);
            return ERR_LABEL;
        }
    } else if (vm.tok.type != TK_LABEL) {
        recordError(ERR_LABEL);
        return ERR_LABEL;
    }
    uint32_t pos;
    if (!labelPosition(vm.tok.value, pos)) {
        recordError(ERR_LABEL);
        return ERR_LABEL;
    }
    // The label token stays current and the cursor does not move, so the caller has to step past
    // it before reading anything further.
    vm.jumpTarget = pos;
    vm.labelIndex = vm.tok.value;
    return 0;
}

uint32_t labelTarget()
{
    return vm.jumpTarget;
}

int32_t labelIndex()
{
    return vm.labelIndex;
}

VarElem readVarOperand(int& error)
{
    error = 0;
    if (vm.tok.type != TK_VAR) {
        error = ERR_VARPARAM;
        return {};
    }
    VarRecord* v = varAt(vm.tok.value);
    if (!v) {
        error = ERR_VARPARAM;
        return {};
    }
    VarElem e = varElem(static_cast<uint32_t>(vm.tok.value));
    nextToken();
    if (vm.tok.type == TK_MARK && vm.tok.value == MARK_DOT && !(vm.tok.flags & FLAG_MASK)) {
        nextToken();
        if (int const err = elementOffset(e)) {
            // The note gets the number that is returned, since takeErrorReport shows a note only
            // when both numbers agree.
            renumberNotedError(err, ERR_VARPARAM);
            error = ERR_VARPARAM;
            return {};
        }
    }
    return e;
}

VarElem readVarParam()
{
    ++vm.paramNumber;
    // Refusing writes a note and returns an empty element but leaves paramError() unchanged, so
    // callers have to test the element itself.
    auto refuse = [](char const* why) {
        noteError(ERR_VARPARAM, "parameter " + std::to_string(vm.paramNumber) + why);
        return VarElem {};
    };
    if (vm.paramCursor < 0 || (vm.tok.flags & FLAG_STMT))
        return refuse(" (a variable) is missing");
    if (vm.tok.type != TK_VAR)
        return refuse(" must be a variable, not a value");
    int error;
    VarElem e = readVarOperand(error);
    if (error)
        return {};
    // The parameter must end here: a variable parameter is no expression.
    if (!(vm.tok.flags & FLAG_MASK))
        return refuse(" must be a variable alone, not an expression");
    // The parameter ends as in evalExpression, so variable parameters and values can be mixed in
    // one list.
    ++vm.paramCursor;
    if (vm.tok.flags & FLAG_STMT)
        vm.paramCursor = -1;
    else
        vm.tok.flags &= ~FLAG_PARAM;
    return e;
}

void setSliceResult(int32_t r)
{
    vm.sliceResult = r;
}

void setTextPending(bool pending)
{
    vm.textPending = pending;
}

} // namespace qrv
