// Fast forms of simple statements.
//
// Code is never changed after loading, so the first time a statement runs
// its tokens can be decoded once and recorded by code position; later runs
// use the record and need neither decoding nor dispatch. Shapes with a fast
// form, each replacing the handler named:
//   var = operand op operand ...   runAssignment: integer constants,
//                                  variables and their elements (indices of
//                                  the same kinds) and integer system
//                                  variables under integer operators and
//                                  parentheses, ending the statement (no
//                                  list of values); var may be an element
//   var++  var--                   runAssignment
//   var += value  var -= value     runAssignment: the same shapes of value
//   if <value of the shape above>  runIf, and else
//   if var = "text"  if var ! "text"
//                                  runIf: a text variable or element
//                                  against a text constant
//   gosub *label, return, loop     cmdGosub, cmdReturn, cmdLoop
//   continue                       cmdContinue and the loop it runs: without
//                                  a new counter
//   memmap var, value              cmdMemmap: a plain variable, the value of
//                                  the shape above (the start of every user
//                                  command's body); a constant mode 0 to 3
//                                  (an integer argument) binds inline
//   getb var, var, value           cmdGetb: into an integer variable or
//                                  element, the offset of the shape above
//   usercmd value, ...             runUserCommand: commands whose first two
//                                  arguments are integers, every argument
//                                  given of the shape above; the call pushes
//                                  the frame and the return position at once
// The handlers stay the reference: a fast form reads the state its handler
// reads and leaves the state its handler leaves. Whatever would send the
// handler another way at run time (a text variable among the operands, a
// division by zero, a full or empty stack) makes the fast form decline
// before it changed anything, and the statement runs through its handler.
//
// A statement may be entered anywhere (jumps and skip counts land on any
// word), so records are kept per code word and describe the tokens from
// that word on, exactly as the handler would decode them.
//
// Each record keeps a link to the record it went on with last time and that
// one's position: where a statement goes on is decided by position as ever,
// but when it is the same as last time the run loop follows the link rather
// than looking the record up, a load less on the way from one statement to
// the next (records never change once made, so a link stays true). The
// link also carries the kind the next record is entered by.
//
// Checks made once per epoch. Whether an operand or target is an integer
// variable, where its bytes lie and how far its elements reach change only
// when a variable's kind, buffer, extent or dimensions change, and every
// such change raises the variables' epoch (g_varEpoch, interp/vars.h). So a
// record checks its operands and target once per epoch and keeps their
// addresses and bounds (prime, CachedOperand); until the epoch moves it
// reads and writes them directly, checking only element indices. Builds
// with QRV_CHECK_PRIMED (the sanitizer and fuzz builds) check each primed
// record against its variables on every use, so a change that forgets to
// raise the epoch is found by the tests and fuzzers.
//
// Assignments, additions and ifs whose value is of an inline shape (one or
// two operands: j, a.i, k = j + 1, if a.j <= v, grid.x.y, a + cnt) are
// entered by a variant of their kind for that shape (FastStmt::entry), the
// shape fixed at compile time; with two operands, their operator too when
// it is one of those that values and conditions mostly have (+ and -, the
// comparisons).
// So a statement costs one jump to its code, not one per shape and operator.
// Each form's code ends in its own jump to the next form (labels as values),
// which the processor predicts far better than one shared jump (the web
// build, without such jumps, shares one switch).
//
// Statements with fast forms run one after another with the token cursor
// in a local; it is written back (the token at the next position decoded)
// when a statement without one comes, so its handler finds the cursor as
// ever. Fast forms never fail and never end the slice: both are left to the
// handlers. Nor do they ever wait: the web build counts on it and leaves
// this file's functions out of its stack unwinding
// (backends/web/asyncify_remove.json names them).
#include "interp/fastpath.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/objfile.h"
#include "interp/handlers.h"
#include "interp/intops.h"
#include "interp/profile.h"
#include "interp/program.h"
#include "interp/vm.h"

// The variants' code is inlined into the run loop; instrumented builds
// (sanitizers, fuzzing) keep it out of line, where inlined it made the run
// loop too large to compile in good time.
#ifdef QRV_CHECK_PRIMED
#define QRV_VARIANT_INLINE __attribute__((noinline))
#else
#define QRV_VARIANT_INLINE __attribute__((always_inline))
#endif

namespace qrv {

namespace {

constexpr int MAX_FAST_OPERANDS = 12; // parentheses count as operands, of all arguments of a call
constexpr int MAX_FAST_DEPTH = 4; // of parentheses (the evaluator takes more)
constexpr int MAX_FAST_INDICES = 8; // of all elements in one statement
constexpr int32_t SYSVAR_CNT = 3; // cnt
constexpr int32_t FIRST_TEXT_SYSVAR = 96;
constexpr uint8_t ANY_OPERATOR = 0xFF; // no operator fixed: the one in the code

constexpr int32_t CMD_GOSUB = progCommandCode("gosub");
constexpr int32_t CMD_RETURN = progCommandCode("return");
constexpr int32_t CMD_LOOP = progCommandCode("loop");
constexpr int32_t CMD_CONTINUE = progCommandCode("continue");
constexpr int32_t CMD_MEMMAP = progCommandCode("memmap");
constexpr int32_t CMD_GETB = progCommandCode("getb");

// The inline shapes of a value (see InlineShape), as X(K, shape) for a kind K.
// clang-format off
#define QRV_INLINE_SHAPES(X, K)                                                                                        \
    X(K, Const) X(K, Var) X(K, Cnt) X(K, Elem1)                                                                        \
    X(K, VarConst) X(K, VarVar) X(K, VarElem1) X(K, Elem1Const) X(K, Elem1Var) X(K, Elem1Elem1) X(K, Elem2)            \
    X(K, Condition) X(K, VarCnt) X(K, Elem1Cnt) X(K, CntConst) X(K, CntVar)
// clang-format on
// The kinds that have a variant per shape, as Y(X, kind).
#define QRV_SHAPED_KIND_NAMES(Y, X) Y(X, AssignVar) Y(X, AssignElem1) Y(X, AssignElem2) Y(X, AddTo) Y(X, If)
// Their variants, as X(kind, shape), each kind's after the one before.
#define QRV_SHAPED_KINDS(X) QRV_SHAPED_KIND_NAMES(QRV_INLINE_SHAPES, X)
// The shapes of two operands, as O(X, K, shape) for the operators O gives.
#define QRV_PAIR_SHAPES(O, X, K)                                                                                       \
    O(X, K, VarConst) O(X, K, VarVar) O(X, K, VarElem1) O(X, K, Elem1Const) O(X, K, Elem1Var) O(X, K, Elem1Elem1)
// The operators their variants have fixed, as X(K, shape, operator): values
// add and subtract, conditions compare.
#define QRV_VALUE_OPERATORS(X, K, S) X(K, S, ADD) X(K, S, SUB)
#define QRV_TEST_OPERATORS(X, K, S) X(K, S, EQ) X(K, S, NOT) X(K, S, LT) X(K, S, GT) X(K, S, LE) X(K, S, GE)
// The variants of the shaped kinds for two operands and an operator, as
// X(kind, shape, operator) (AssignVar_VarConst_ADD is "v = w + 1").
#define QRV_OPERATOR_KINDS(X)                                                                                          \
    QRV_PAIR_SHAPES(QRV_VALUE_OPERATORS, X, AssignVar)                                                                 \
    QRV_PAIR_SHAPES(QRV_VALUE_OPERATORS, X, AssignElem1)                                                               \
    QRV_PAIR_SHAPES(QRV_VALUE_OPERATORS, X, AssignElem2)                                                               \
    QRV_PAIR_SHAPES(QRV_VALUE_OPERATORS, X, AddTo) QRV_PAIR_SHAPES(QRV_TEST_OPERATORS, X, If)

// The kinds of fast form, as X(kind). Unknown and None mark code words not
// analysed yet and words without a fast form, so that the run loop enters
// those by kind too. AssignVar assigns to a whole variable, AssignElem1 to
// an element with one index that is a variable, AssignElem2 with two.
// clang-format off
#define QRV_PLAIN_KINDS(X)                                                                                             \
    X(Unknown) X(None)                                                                                                 \
    X(Assign) X(AssignVar) X(AssignElem1) X(AssignElem2) X(Step) X(AddTo) X(If) X(IfText) X(Else)                      \
    X(Gosub) X(Return) X(Loop) X(Continue) X(Memmap) X(MemmapArg) X(Call) X(Getb)
// clang-format on
// Every kind, as P(kind) for the plain ones, S(kind, shape) for the
// variants per shape of the valued forms (AssignVar_VarConst is
// "v = w + 1", entered with the shape fixed, one jump less) and
// O(kind, shape, operator) for those with their operator fixed too
// (FastStmt::entry).
#define QRV_EVERY_KIND(P, S, O) QRV_PLAIN_KINDS(P) QRV_SHAPED_KINDS(S) QRV_OPERATOR_KINDS(O)
// clang-format off
enum class FastKind : uint8_t {
#define QRV_PLAIN_KIND(K) K,
#define QRV_SHAPED_KIND(K, S) K##_##S,
#define QRV_OPERATOR_KIND(K, S, O) K##_##S##_##O,
    QRV_EVERY_KIND(QRV_PLAIN_KIND, QRV_SHAPED_KIND, QRV_OPERATOR_KIND)
#undef QRV_PLAIN_KIND
#undef QRV_SHAPED_KIND
#undef QRV_OPERATOR_KIND
    Count
};
// clang-format on

constexpr int MAX_CALL_ARGS = 4;

// Where an operand's value comes from. Indices of elements are operands of
// the first four kinds. Open and Close stand for parentheses: Open keeps the
// value so far, Close folds the value inside into it under the operator
// that stood before the parenthesis.
enum class Load : uint8_t { Const, Var, Cnt, Sysvar, Elem, Open, Close };

struct FastOperand {
    uint8_t op; // operator before the operand (0 for the first one)
    Load load;
    uint8_t firstIndex; // Elem: its indices in FastStmt::indices
    uint8_t indexCount;
    int32_t value; // the constant, variable index or system variable code
};

// An integer operand or target whose checks were made once for the
// epoch: a variable's four bytes at p, or the element of an integer array
// (unit 1) at p + 4 * i for the i in the four bytes at idx, when i is below
// limit (its first dimension and its real buffer, both); with two indices
// (idx2 set) at p + 4 * (i + stride * j) for i below limit, j below limit2
// and the sum below total, the words of the real buffer.
struct CachedOperand {
    uint8_t* p = nullptr;
    uint8_t const* idx = nullptr;
    uint32_t limit = 0;
    uint32_t stride = 0;
    uint8_t const* idx2 = nullptr;
    uint32_t limit2 = 0;
    uint32_t total = 0;
    bool operator==(CachedOperand const&) const = default;
};
// The first two operands of the value, then the target, then the first
// operand in the parentheses of a Condition.
constexpr int CACHED_OPERANDS = 4;
constexpr int CACHED_TARGET = 2;
constexpr int CACHED_GROUP = 3;

struct FastStmt;
// A statement's value, computed by code chosen for the kinds of its first
// operands when it is first analysed; false when this run needs the handler.
using ValueFn = bool (*)(FastStmt const&, int32_t&);
// The same for two operands in parentheses, from the first of them.
struct FastOperand;
using GroupFn = bool (*)(FastStmt const&, FastOperand const*, int32_t&);

struct FastLink {
    uint32_t pos = UINT32_MAX;
    FastKind kind = FastKind::Unknown;
    // to is the record made right after this one. A flag, not a comparison
    // with to, which would let the compiler go on through to after all.
    bool adjacent = false;
    FastStmt const* to = nullptr;
};

struct FastStmt {
    FastKind kind;
    FastKind entry; // what the run loop enters: kind or its variant for the shape of the value
    uint8_t count; // operands of the value (Assign, If)
    uint8_t inlineShape; // InlineShape of the value
    Token first; // the statement's first token, without flags
    uint32_t afterFirst; // the word after the first token
    uint32_t next; // the token the statement goes on with (Gosub, Call: the return position)
    uint32_t target; // skip target of If and Else, label position of Gosub, body of Call
    uint32_t var; // Assign, Step, AddTo and Getb: the target variable
    uint32_t source; // Getb: the variable read, its indices after the target's
    uint8_t sourceIndices;
    int32_t aux; // Step and AddTo: +1 or -1; Gosub: label index; MemmapArg: the mode; IfText: the operator
    uint32_t text; // IfText: the text constant's offset in the data
    uint32_t textLength; // and its length
    uint8_t targetIndices; // the target's indices, first in indices (none: the whole variable)
    uint8_t indexCount;
    uint8_t argCount; // Call: arguments given, each argLength operands from argFirst
    uint8_t argFirst[MAX_CALL_ARGS];
    uint8_t argLength[MAX_CALL_ARGS];
    ValueFn value; // of operands[0, count): Assign, AddTo, If, Memmap, Getb
    GroupFn group; // the first group of two operands after the first operand, if any
    uint8_t groupAt; // where it opens
    FastOperand operands[MAX_FAST_OPERANDS];
    FastOperand indices[MAX_FAST_INDICES];
    // The statement this one went on with last time and its position, per
    // way it can go on (an if's condition true or false, a loop's next pass
    // or its end; others have one): the run loop follows the link instead of
    // looking the record up.
    mutable FastLink links[2];
    // Where its operands and target lie, checked once per epoch of the
    // variables (g_varEpoch): valid when epoch is the current one.
    mutable uint64_t epoch = 0;
    mutable uint64_t unprimed = 0; // the epoch in which priming last failed
    mutable CachedOperand cache[CACHED_OPERANDS];
};

bool g_enabled = true;
// Records in the order they are made, in blocks that never move: the
// statements of a straight run are made one after another as it first
// runs, so they lie side by side and the run loop reaches the next one by
// address.
class FastRecords {
public:
    FastStmt const* add(FastStmt const& f)
    {
        if (m_used == BLOCK) {
            // One more than it holds: the place after its last record lies
            // in the block, so no record of another block is taken for it.
            m_blocks.push_back(std::make_unique<FastStmt[]>(BLOCK + 1));
            m_used = 0;
        }
        FastStmt* r = &m_blocks.back()[m_used++];
        *r = f;
        return r;
    }
    void clear()
    {
        m_blocks.clear();
        m_used = BLOCK;
    }

private:
    static constexpr size_t BLOCK = 64;
    std::vector<std::unique_ptr<FastStmt[]>> m_blocks;
    size_t m_used = BLOCK;
};

// Per code word: its record in g_forms, NOT_ANALYZED or NO_FAST_FORM.
std::vector<FastStmt const*> g_index;
FastRecords g_forms;
FastStmt const NOT_ANALYZED_MARK { .kind = FastKind::Unknown, .entry = FastKind::Unknown };
FastStmt const NO_FAST_FORM_MARK { .kind = FastKind::None, .entry = FastKind::None };
FastStmt const* const NOT_ANALYZED = &NOT_ANALYZED_MARK;
FastStmt const* const NO_FAST_FORM = &NO_FAST_FORM_MARK;

bool validVar(int32_t index)
{
    return index >= 0 && static_cast<uint32_t>(index) < vm.prog.varCount;
}

// How an operand or index token is loaded; false for tokens without a fast
// form (texts, text system variables, marks).
bool loadOf(Token const& t, Load& load)
{
    switch (t.type) {
    case TK_INT:
        load = Load::Const;
        return true;
    case TK_VAR:
        load = Load::Var;
        return validVar(t.value);
    case TK_SYSVAR:
        load = t.value == SYSVAR_CNT ? Load::Cnt : Load::Sysvar;
        return t.value >= 0 && t.value < FIRST_TEXT_SYSVAR;
    default:
        return false;
    }
}

// With t the token after a variable: when it is a "." reads the indices as
// elementOffset reads them into f.indices, leaving t on the token after them
// (at its position at, p after it). Sets count to the number of indices;
// false when one has no fast form.
bool analyzeIndices(uint32_t& at, uint32_t& p, Token& t, FastStmt& f, uint8_t& count)
{
    uint16_t const* code = vm.prog.code;
    count = 0;
    while (t.type == TK_MARK && t.value == MARK_DOT && !(t.flags & FLAG_MASK)) {
        p = decodeToken(code, p, t);
        Load load;
        if ((t.flags & FLAG_MASK) || !loadOf(t, load) || f.indexCount == MAX_FAST_INDICES)
            return false;
        f.indices[f.indexCount++] = { 0, load, 0, 0, t.value };
        ++count;
        at = p;
        p = decodeToken(code, p, t);
    }
    return true;
}

// Reads a value of the fast shape starting at p into f; on success returns
// true with at = the position of the token that ended it (which starts the
// next statement, or given endedParam also the next parameter: then *endedParam
// tells which).
bool analyzeValue(uint32_t p, FastStmt& f, uint32_t& at, bool afterComma = false, bool* endedParam = nullptr)
{
    uint8_t const firstOperand = f.count;
    uint16_t const* code = vm.prog.code;
    Token t;
    at = p;
    p = decodeToken(code, p, t);
    // A parameter after a comma starts with a flagged token, whose flag the
    // parameter readers clear.
    if (afterComma && t.flags == FLAG_PARAM)
        t.flags = 0;
    uint8_t op = 0;
    bool wantOperand = true;
    bool groupStart = true; // at the start or right after "("
    uint8_t outerOps[MAX_FAST_DEPTH];
    int depth = 0;
    while (!(t.flags & FLAG_MASK)) {
        if (f.count == MAX_FAST_OPERANDS)
            return false;
        if (t.type == TK_MARK && t.value == MARK_OPEN) {
            if (!wantOperand || depth == MAX_FAST_DEPTH)
                return false;
            outerOps[depth++] = op;
            f.operands[f.count++] = { op, Load::Open, 0, 0, 0 };
            op = 0;
            groupStart = true;
        } else if (t.type == TK_MARK && t.value == MARK_CLOSE) {
            if (wantOperand || depth == 0)
                return false;
            f.operands[f.count++] = { outerOps[--depth], Load::Close, 0, 0, 0 };
        } else if (t.type == TK_MARK) {
            // One leading operator in a group, or one between two operands.
            if (!isIntOperator(t.value) || (wantOperand && (!groupStart || op)))
                return false;
            op = static_cast<uint8_t>(t.value);
            wantOperand = true;
        } else {
            Load load;
            if (!wantOperand || !loadOf(t, load))
                return false;
            FastOperand& o = f.operands[f.count++];
            o = { op, load, f.indexCount, 0, t.value };
            op = 0;
            wantOperand = false;
            groupStart = false;
            at = p;
            p = decodeToken(code, p, t);
            if (load == Load::Var) {
                if (!analyzeIndices(at, p, t, f, o.indexCount))
                    return false;
                if (o.indexCount)
                    o.load = Load::Elem;
            }
            continue;
        }
        at = p;
        p = decodeToken(code, p, t);
    }
    // The value must end the statement (no list; a call's parameter may end
    // at the next one), not in an operator, with every parenthesis closed.
    if (f.count == firstOperand || wantOperand || depth != 0)
        return false;
    if (endedParam) {
        *endedParam = !(t.flags & FLAG_STMT);
        return true;
    }
    return (t.flags & FLAG_STMT) != 0;
}

// var = value, var++ and var--, as runAssignment reads them.
bool analyzeAssignment(uint32_t p, FastStmt& f)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    if (!validVar(f.first.value))
        return false;
    f.var = static_cast<uint32_t>(f.first.value);
    uint32_t at = p;
    p = decodeToken(code, p, t);
    if (!analyzeIndices(at, p, t, f, f.targetIndices))
        return false;
    if (t.type != TK_MARK || t.flags)
        return false;
    if (t.value == MARK_EQ) {
        f.kind = FastKind::Assign;
        return analyzeValue(p, f, f.next);
    }
    if (t.value != MARK_ADD && t.value != MARK_SUB)
        return false;
    f.aux = t.value == MARK_ADD ? 1 : -1;
    int32_t mark = t.value;
    at = p;
    p = decodeToken(code, p, t);
    if (t.type == TK_MARK && !(t.flags & FLAG_MASK)) {
        if (t.value == mark) {
            f.kind = FastKind::Step;
            f.next = p;
            return true;
        }
        if (t.value == MARK_EQ) // += and -=; without it the value starts here
            at = p;
    }
    f.kind = FastKind::AddTo;
    return analyzeValue(at, f, f.next);
}

// The value of an if as a text variable or element compared with a text
// constant by = or ! and ending the statement, as the evaluator reads it:
// the variable in f.var, its indices first in f.indices, the operator in
// f.aux. Whether the variable holds a text is told at run time.
bool analyzeTextTest(uint32_t p, FastStmt& f)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    p = decodeToken(code, p, t);
    if (t.type != TK_VAR || (t.flags & FLAG_MASK) || !validVar(t.value))
        return false;
    f.var = static_cast<uint32_t>(t.value);
    uint32_t at = p;
    p = decodeToken(code, p, t);
    if (!analyzeIndices(at, p, t, f, f.targetIndices))
        return false;
    if (t.type != TK_MARK || (t.flags & FLAG_MASK) || (t.value != MARK_EQ && t.value != MARK_NOT))
        return false;
    f.aux = t.value;
    p = decodeToken(code, p, t);
    if (t.type != TK_STR || (t.flags & FLAG_MASK) || static_cast<uint32_t>(t.value) > vm.prog.dataBytes)
        return false;
    f.text = static_cast<uint32_t>(t.value);
    f.textLength = boundedLength(vm.prog.data + f.text, vm.prog.dataBytes + 1 - f.text);
    f.next = p;
    decodeToken(code, p, t);
    if (!(t.flags & FLAG_STMT))
        return false;
    f.kind = FastKind::IfText;
    return true;
}

// if and else, as runIf reads them: the raw skip word follows the token.
bool analyzeIf(uint32_t p, FastStmt& f)
{
    uint32_t skip = vm.prog.code[p];
    f.target = std::min(p + 1 + skip, vm.prog.codeWords);
    if (f.first.value != 0) {
        f.kind = FastKind::Else;
        return true;
    }
    f.kind = FastKind::If;
    if (analyzeValue(p + 1, f, f.next))
        return true;
    f.count = 0;
    f.indexCount = 0;
    return analyzeTextTest(p + 1, f);
}

// gosub with a label, as readLabelParam reads it.
bool analyzeGosub(uint32_t p, FastStmt& f)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    p = decodeToken(code, p, t);
    if (t.flags & FLAG_STMT)
        return false;
    if (t.type == TK_MARK && t.value == MARK_MUL) {
        p = decodeToken(code, p, t);
        if (t.flags & FLAG_MASK)
            return false;
    }
    if (t.type != TK_LABEL || !labelPosition(t.value, f.target))
        return false;
    f.kind = FastKind::Gosub;
    f.aux = t.value;
    f.next = p;
    return true;
}

// continue without a counter, as cmdContinue reads it: a label token (with
// the statement flag) naming the statement after the loop, then nothing.
bool analyzeContinue(uint32_t p, FastStmt& f)
{
    Token t;
    p = decodeToken(vm.prog.code, p, t);
    if (t.type != TK_LABEL || !labelPosition(t.value, f.target))
        return false;
    decodeToken(vm.prog.code, p, t);
    if (!(t.flags & FLAG_STMT))
        return false;
    f.kind = FastKind::Continue;
    return true;
}

// memmap with a plain variable and a mode, as cmdMemmap reads them.
bool analyzeMemmap(uint32_t p, FastStmt& f)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    p = decodeToken(code, p, t);
    if (t.type != TK_VAR || t.flags || !validVar(t.value))
        return false;
    f.var = static_cast<uint32_t>(t.value);
    uint32_t at = p;
    decodeToken(code, p, t);
    if ((t.flags & FLAG_MASK) != FLAG_PARAM)
        return false;
    f.kind = FastKind::Memmap;
    if (!analyzeValue(at, f, f.next, true))
        return false;
    FastOperand const& mode = f.operands[0];
    if (f.count == 1 && mode.load == Load::Const && mode.op == 0 && mode.value >= 0 && mode.value <= 3) {
        f.kind = FastKind::MemmapArg;
        f.aux = mode.value;
    }
    return true;
}

// A variable parameter of getb as readVarParam reads it: a variable, its
// indices, then the next parameter or the end of the statement (told by
// *ended). at and p move past it.
bool analyzeVarParam(uint32_t& at, uint32_t& p, uint32_t& var, uint8_t& indices, FastStmt& f, bool& ended)
{
    uint16_t const* code = vm.prog.code;
    Token t;
    at = p;
    p = decodeToken(code, p, t);
    if (t.type != TK_VAR || (t.flags & FLAG_STMT) || !validVar(t.value))
        return false;
    var = static_cast<uint32_t>(t.value);
    at = p;
    p = decodeToken(code, p, t);
    if (!analyzeIndices(at, p, t, f, indices) || !(t.flags & FLAG_MASK))
        return false;
    ended = (t.flags & FLAG_STMT) != 0;
    p = at; // the next parameter starts at the token that ended this one
    return true;
}

bool analyzeGetb(uint32_t p, FastStmt& f)
{
    uint32_t at;
    bool ended;
    if (!analyzeVarParam(at, p, f.var, f.targetIndices, f, ended) || ended
        || !analyzeVarParam(at, p, f.source, f.sourceIndices, f, ended))
        return false;
    f.kind = FastKind::Getb;
    if (ended) { // the offset left out
        f.next = p;
        return true;
    }
    return analyzeValue(p, f, f.next, true);
}

// A user command whose first two arguments are integers (so are the third
// and fourth), each argument given of the fast shape, as runUserCommand
// reads them.
bool analyzeCall(uint32_t p, FastStmt& f)
{
    int32_t index = f.first.value - TABLE_TOKEN_BASE;
    if (index < 0 || static_cast<uint32_t>(index) >= vm.prog.userCmdCount)
        return false;
    uint8_t const* entry = vm.prog.userCmds + index * USERCMD_ENTRY_SIZE;
    if ((loadLE32(entry + 4) & 0xFF) != (UARG_INT | UARG_INT << 4))
        return false;
    f.target = std::min(loadLE32(entry + 12), vm.prog.codeWords);
    f.kind = FastKind::Call;
    Token t;
    decodeToken(vm.prog.code, p, t);
    if (t.flags & FLAG_STMT) { // no arguments
        f.next = p;
        return true;
    }
    bool more = true;
    while (more) {
        if (f.argCount == MAX_CALL_ARGS)
            return false;
        uint8_t first = f.count;
        if (!analyzeValue(p, f, p, f.argCount > 0, &more))
            return false;
        f.argFirst[f.argCount] = first;
        f.argLength[f.argCount++] = static_cast<uint8_t>(f.count - first);
    }
    f.next = p;
    return true;
}

ValueFn specializedValue(FastStmt& f);
FastKind entryOf(FastStmt const& f);

// Records the fast form of the statement at pos, or returns NO_FAST_FORM.
FastStmt const* analyze(uint32_t pos)
{
    FastStmt f {};
    f.afterFirst = decodeToken(vm.prog.code, pos, f.first);
    f.first.flags = 0;
    bool fast = false;
    switch (f.first.type) {
    case TK_VAR:
        fast = analyzeAssignment(f.afterFirst, f);
        break;
    case TK_IFCMD:
        fast = analyzeIf(f.afterFirst, f);
        break;
    case TK_PROGCMD:
        if (f.first.value == CMD_GOSUB) {
            fast = analyzeGosub(f.afterFirst, f);
        } else if (f.first.value == CMD_RETURN) {
            f.kind = FastKind::Return;
            fast = true;
        } else if (f.first.value == CMD_MEMMAP) {
            fast = analyzeMemmap(f.afterFirst, f);
        } else if (f.first.value == CMD_GETB) {
            fast = analyzeGetb(f.afterFirst, f);
        } else if (f.first.value == CMD_LOOP) {
            f.kind = FastKind::Loop;
            f.next = f.afterFirst;
            fast = true;
        } else if (f.first.value == CMD_CONTINUE) {
            fast = analyzeContinue(f.afterFirst, f);
        }
        break;
    case TK_USERCMD:
        fast = analyzeCall(f.afterFirst, f);
        break;
    default:
        break;
    }
    if (!fast)
        return NO_FAST_FORM;
    if (f.kind == FastKind::Assign && f.targetIndices == 0)
        f.kind = FastKind::AssignVar;
    else if (f.kind == FastKind::Assign && f.targetIndices == 1 && f.indices[0].load == Load::Var)
        f.kind = FastKind::AssignElem1;
    else if (f.kind == FastKind::Assign && f.targetIndices == 2)
        f.kind = FastKind::AssignElem2;
    f.value = specializedValue(f);
    f.entry = entryOf(f);
    return g_forms.add(f);
}

// loadInt(varElem(index)), which the compiler may leave out of line in
// the big run loop.
[[gnu::always_inline]] inline int32_t varInt(uint32_t index)
{
    int32_t value = 0;
    if (vm.prog.varExtents[index] >= 4) [[likely]]
        std::memcpy(&value, vm.prog.vars[index].data, 4);
    return value;
}

// The value of an operand other than an element; false when this run needs
// the evaluator (a variable that is no integer).
[[gnu::always_inline]] inline bool scalarValue(FastOperand const& o, int32_t& value)
{
    switch (o.load) {
    case Load::Const:
        value = o.value;
        return true;
    case Load::Var: {
        auto index = static_cast<uint32_t>(o.value);
        if (vm.prog.vars[index].type != QRV_VAR_INT) [[unlikely]]
            return false;
        value = varInt(index);
        return true;
    }
    case Load::Cnt: // readSysvar's cnt, the common case, inlined
        value = vm.loopDepth ? loopCounter(vm.loops[vm.loopDepth - 1]) : 0;
        return true;
    case Load::Sysvar:
        value = readSysvar(o.value).value;
        return true;
    default:
        return false;
    }
}

bool walkElement(FastStmt const& f, uint8_t first, uint8_t count, VarElem& e)
{
    ElementWalk w = beginElement(e.var);
    for (int i = first; i < first + count; ++i) {
        int32_t index;
        if (!scalarValue(f.indices[i], index) || stepElement(w, index) != 0)
            return false;
    }
    return endElement(w, e) == 0;
}

// The element a variable and its indices f.indices[first, first + count)
// name, as elementOffset finds it; false when this run needs the handler
// (an index that is no integer or out of range). One or two indices of an
// integer variable, by far the most common, are addressed here with the
// checks of stepElement and endElement; the rest take the general walk.
[[gnu::always_inline]] inline bool elementOf(FastStmt const& f, uint32_t var, uint8_t first, uint8_t count, VarElem& e)
{
    e = varElem(var);
    if (count == 0)
        return true;
    VarRecord const* v = e.var;
    if (count > 2 || v->type != QRV_VAR_INT || v->unit != 1) [[unlikely]]
        return walkElement(f, first, count, e);
    int32_t i0;
    if (!scalarValue(f.indices[first], i0) || i0 < 0 || i0 >= v->dim1)
        return false;
    int64_t offset = i0;
    if (count == 2) {
        int32_t i1;
        if (!scalarValue(f.indices[first + 1], i1) || i1 < 0 || i1 >= v->dim2)
            return false;
        offset += int64_t(v->dim1) * i1; // both below 2^31: no overflow
    }
    // The element's four bytes must lie within the real buffer.
    if (e.avail < 4 || offset > (e.avail - 4) / 4)
        return false;
    e.ptr += offset * 4;
    e.avail -= static_cast<uint32_t>(offset * 4);
    return true;
}

[[gnu::always_inline]] inline bool elementValue(FastStmt const& f, FastOperand const& o, int32_t& value)
{
    auto index = static_cast<uint32_t>(o.value);
    VarElem e;
    if (vm.prog.vars[index].type != QRV_VAR_INT || !elementOf(f, index, o.firstIndex, o.indexCount, e))
        return false;
    value = loadInt(e);
    return true;
}

// The value of an Assign or If form, folded from left to right as the
// evaluator folds it; false when this run needs the evaluator (see
// scalarValue and elementOf, or an operator that reports an error).
// Inlined always: a call costs as much as folding two operands.
[[gnu::always_inline]] inline bool foldRange(FastStmt const& f, int first, int end, int32_t& value, int32_t acc = 0)
{
    int32_t outer[MAX_FAST_DEPTH];
    int depth = 0;
    for (int i = first; i < end; ++i) {
        FastOperand const& o = f.operands[i];
        int32_t b;
        if (o.load == Load::Elem) {
            if (!elementValue(f, o, b))
                return false;
        } else if (o.load > Load::Sysvar) [[unlikely]] {
            if (o.load == Load::Open) {
                outer[depth++] = acc;
                acc = 0;
                continue;
            }
            b = acc; // Close
            acc = outer[--depth];
        } else if (!scalarValue(o, b)) {
            return false;
        }
        // The first operand and addition, by far the most common, get their
        // own copies of the switch (folded away for a constant operator).
        int err = o.op == 0    ? applyIntOperator(0, acc, b, acc)
            : o.op == MARK_ADD ? applyIntOperator(MARK_ADD, acc, b, acc)
                               : applyIntOperator(o.op, acc, b, acc);
        if (err) [[unlikely]]
            return false;
    }
    value = acc;
    return true;
}

bool foldOperands(FastStmt const& f, int32_t& value)
{
    return foldRange(f, 0, f.count, value);
}

// The element of an integer variable under one index that is a variable,
// when it lies within the bounds and the buffer (elementOf's checks); null
// for everything else, which elementOf sorts out.
[[gnu::always_inline]] inline uint8_t* simpleElement(uint32_t var, FastOperand const& index)
{
    VarRecord const* v = &vm.prog.vars[var];
    auto ix = static_cast<uint32_t>(index.value);
    if (v->type != QRV_VAR_INT || v->unit != 1 || vm.prog.vars[ix].type != QRV_VAR_INT) [[unlikely]]
        return nullptr;
    int32_t i = varInt(ix);
    uint32_t avail = vm.prog.varExtents[var];
    if (i < 0 || i >= v->dim1 || avail < 4 || static_cast<uint32_t>(i) > (avail - 4) / 4) [[unlikely]]
        return nullptr;
    return v->data + 4 * static_cast<uint32_t>(i);
}

// The same for two indices of the kinds scalarValue reads (grid.x.y).
[[gnu::noinline]] uint8_t* simpleElement2(uint32_t var, FastOperand const& first, FastOperand const& second)
{
    VarRecord const* v = &vm.prog.vars[var];
    int32_t i0;
    int32_t i1;
    if (v->type != QRV_VAR_INT || v->unit != 1 || !scalarValue(first, i0) || !scalarValue(second, i1)) [[unlikely]]
        return nullptr;
    if (i0 < 0 || i0 >= v->dim1 || i1 < 0 || i1 >= v->dim2) [[unlikely]]
        return nullptr;
    uint64_t offset = static_cast<uint64_t>(i0) + static_cast<uint64_t>(v->dim1) * static_cast<uint32_t>(i1);
    uint32_t avail = vm.prog.varExtents[var];
    if (avail < 4 || offset > (avail - 4) / 4) [[unlikely]]
        return nullptr;
    return v->data + 4 * offset;
}

// The rare ways of the specialised values, kept out of line so that the
// common ones need no registers saved.
[[gnu::noinline]] bool elementValueOutOfLineImpl(FastStmt const& f, FastOperand const& o, int32_t& value)
{
    return elementValue(f, o, value);
}

// Through a local: the caller's value stays in a register.
[[gnu::always_inline]] inline bool elementValueOutOfLine(FastStmt const& f, FastOperand const& o, int32_t& value)
{
    int32_t element;
    bool ok = elementValueOutOfLineImpl(f, o, element);
    value = element;
    return ok;
}

// What follows the first operands of a specialised value; a group of two
// operands in it (a condition such as "c >= '0' & (c <= '9')") has its own
// specialised code.
[[gnu::noinline]] bool foldTail(FastStmt const& f, int first, int32_t& value, int32_t acc)
{
    if (f.group) {
        int32_t inner;
        if (!foldRange(f, first, f.groupAt, acc, acc) || !f.group(f, f.operands + f.groupAt + 1, inner)
            || applyIntOperator(f.operands[f.groupAt].op, acc, inner, acc) != 0)
            return false;
        first = f.groupAt + 4;
    }
    return foldRange(f, first, f.count, value, acc);
}

// The kinds of operand the first two of a value are specialised on: Elem1
// is an integer variable's element with one index that is a variable (a.i),
// Elem any other element.
enum class OperandShape : uint8_t { Const, Var, Cnt, Elem1, Elem };
constexpr int OPERAND_SHAPES = 5;

// Values of one operand, or of two without parentheses, of the commonest
// kinds (j, a.i, k = j + 1, a.j <= v, x.i + vx.i, a + cnt, cnt < n):
// computed inline in the run loop, without the call through
// FastStmt::value. Other for the rest.
enum class InlineShape : uint8_t {
    Other,
#define QRV_SHAPE_NAME(K, S) S,
    QRV_INLINE_SHAPES(QRV_SHAPE_NAME, )
#undef QRV_SHAPE_NAME
};

// The kinds of the two operands of each shape of two.
struct PairShape {
    InlineShape shape;
    OperandShape a;
    OperandShape b;
};
constexpr PairShape PAIR_SHAPES[] = {
    { InlineShape::VarConst, OperandShape::Var, OperandShape::Const },
    { InlineShape::VarVar, OperandShape::Var, OperandShape::Var },
    { InlineShape::VarElem1, OperandShape::Var, OperandShape::Elem1 },
    { InlineShape::VarCnt, OperandShape::Var, OperandShape::Cnt },
    { InlineShape::Elem1Const, OperandShape::Elem1, OperandShape::Const },
    { InlineShape::Elem1Var, OperandShape::Elem1, OperandShape::Var },
    { InlineShape::Elem1Elem1, OperandShape::Elem1, OperandShape::Elem1 },
    { InlineShape::Elem1Cnt, OperandShape::Elem1, OperandShape::Cnt },
    { InlineShape::CntConst, OperandShape::Cnt, OperandShape::Const }, // cnt \ 100, cnt & 7
    { InlineShape::CntVar, OperandShape::Cnt, OperandShape::Var }, // cnt < size
};
// shape's entry in PAIR_SHAPES; Other for a shape of one operand.
constexpr PairShape pairOf(InlineShape shape)
{
    for (PairShape const& p : PAIR_SHAPES) {
        if (p.shape == shape)
            return p;
    }
    return { InlineShape::Other, OperandShape::Const, OperandShape::Const };
}

// Reads an operand of kind K as scalarValue and elementValue read it.
template<OperandShape K>
[[gnu::always_inline]] inline bool readOperand(FastStmt const& f, FastOperand const& o, int32_t& value)
{
    if constexpr (K == OperandShape::Const) {
        value = o.value;
        return true;
    } else if constexpr (K == OperandShape::Var) {
        auto index = static_cast<uint32_t>(o.value);
        if (vm.prog.vars[index].type != QRV_VAR_INT) [[unlikely]]
            return false;
        value = varInt(index);
        return true;
    } else if constexpr (K == OperandShape::Cnt) {
        value = vm.loopDepth ? loopCounter(vm.loops[vm.loopDepth - 1]) : 0;
        return true;
    } else if constexpr (K == OperandShape::Elem1) {
        uint8_t const* p = simpleElement(static_cast<uint32_t>(o.value), f.indices[o.firstIndex]);
        if (!p) [[unlikely]]
            return elementValueOutOfLine(f, o, value);
        std::memcpy(&value, p, 4);
        return true;
    } else {
        if (o.indexCount == 2) {
            uint8_t const* p
                = simpleElement2(static_cast<uint32_t>(o.value), f.indices[o.firstIndex], f.indices[o.firstIndex + 1]);
            if (p) [[likely]] {
                std::memcpy(&value, p, 4);
                return true;
            }
        }
        return elementValueOutOfLine(f, o, value);
    }
}

// What follows the first operands of a specialised value, folded into acc:
// constants, variables and system variables inline ("x * 3 + 1",
// "p ^ q & 255"), from the first other operand on through foldTail. Out of
// line: inlined, its registers would be saved on the common way too.
[[gnu::noinline]] bool foldRest(FastStmt const& f, int first, int32_t& value, int32_t acc)
{
    for (int i = first; i < f.count; ++i) {
        FastOperand const& o = f.operands[i];
        if (o.load > Load::Sysvar)
            return foldTail(f, i, value, acc);
        int32_t b;
        if (!scalarValue(o, b) || applyIntOperator(o.op, acc, b, acc) != 0)
            return false;
    }
    value = acc;
    return true;
}

// Two operands from o on, of kinds A and B: the start of a value, or a
// group in parentheses. The operator stays a switch: one copy per operator
// as well would cost more memory than it saves time.
template<OperandShape A, OperandShape B>
[[gnu::always_inline]] inline bool pairValue(FastStmt const& f, FastOperand const* o, int32_t& value)
{
    int32_t b;
    return readOperand<A>(f, o[0], value) && readOperand<B>(f, o[1], b)
        && applyIntOperator(o[1].op, value, b, value) == 0;
}

template<OperandShape A, OperandShape B> bool groupValue(FastStmt const& f, FastOperand const* o, int32_t& value)
{
    return pairValue<A, B>(f, o, value);
}

// A value whose first operands are of kinds A and B; what follows them is
// folded as foldOperands folds it.
template<OperandShape A, OperandShape B> bool value2(FastStmt const& f, int32_t& value)
{
    int32_t a;
    if (!pairValue<A, B>(f, f.operands, a))
        return false;
    if (f.count == 2) [[likely]] {
        value = a;
        return true;
    }
    return foldRest(f, 2, value, a);
}

template<OperandShape A> bool value1(FastStmt const& f, int32_t& value)
{
    int32_t a;
    if (!readOperand<A>(f, f.operands[0], a))
        return false;
    if (f.count == 1) [[likely]] {
        value = a;
        return true;
    }
    return foldRest(f, 1, value, a);
}

template<int... I> constexpr auto valueTable(std::integer_sequence<int, I...>)
{
    return std::array<ValueFn, sizeof...(I)> {
        &value2<static_cast<OperandShape>(I / OPERAND_SHAPES), static_cast<OperandShape>(I % OPERAND_SHAPES)>...
    };
}

// value2 for every pair of kinds: [a * kinds + b].
constexpr auto kValue2 = valueTable(std::make_integer_sequence<int, OPERAND_SHAPES * OPERAND_SHAPES>());
constexpr ValueFn kValue1[] = { &value1<OperandShape::Const>, &value1<OperandShape::Var>, &value1<OperandShape::Cnt>,
    &value1<OperandShape::Elem1>, &value1<OperandShape::Elem> };

// Groups are conditions: a variable or an element against a constant or a
// variable.
constexpr OperandShape GROUP_FIRST[] = { OperandShape::Var, OperandShape::Elem1 };
constexpr OperandShape GROUP_SECOND[] = { OperandShape::Const, OperandShape::Var };
constexpr GroupFn kGroup[][2] = { { &groupValue<OperandShape::Var, OperandShape::Const>,
                                      &groupValue<OperandShape::Var, OperandShape::Var> },
    { &groupValue<OperandShape::Elem1, OperandShape::Const>, &groupValue<OperandShape::Elem1, OperandShape::Var> } };

bool shapeOf(FastStmt const& f, FastOperand const& o, OperandShape& shape)
{
    switch (o.load) {
    case Load::Const:
        shape = OperandShape::Const;
        return true;
    case Load::Var:
        shape = OperandShape::Var;
        return true;
    case Load::Cnt:
        shape = OperandShape::Cnt;
        return true;
    case Load::Elem:
        shape
            = o.indexCount == 1 && f.indices[o.firstIndex].load == Load::Var ? OperandShape::Elem1 : OperandShape::Elem;
        return true;
    default:
        return false;
    }
}

// The first group after the first operand, when it holds two operands of
// the kinds groupTable has.
void specializeGroup(FastStmt& f)
{
    int at = 1;
    while (at < f.count && f.operands[at].load != Load::Open)
        ++at;
    if (at + 3 >= f.count || f.operands[at + 3].load != Load::Close || f.operands[at + 1].op != 0)
        return;
    OperandShape a;
    OperandShape b;
    if (!shapeOf(f, f.operands[at + 1], a) || !shapeOf(f, f.operands[at + 2], b))
        return;
    auto first = std::find(std::begin(GROUP_FIRST), std::end(GROUP_FIRST), a);
    auto second = std::find(std::begin(GROUP_SECOND), std::end(GROUP_SECOND), b);
    if (first == std::end(GROUP_FIRST) || second == std::end(GROUP_SECOND))
        return;
    f.groupAt = static_cast<uint8_t>(at);
    f.group = kGroup[first - std::begin(GROUP_FIRST)][second - std::begin(GROUP_SECOND)];
}

// v op c op2 (w op3 d) with variables v, w and constants c, d: the
// common condition of two comparisons ("x < 0 | (x >= 640)").
bool isCondition(FastStmt const& f)
{
    FastOperand const* o = f.operands;
    return f.count == 6 && o[0].load == Load::Var && o[0].op == 0 && o[1].load == Load::Const && o[2].load == Load::Open
        && o[3].load == Load::Var && o[3].op == 0 && o[4].load == Load::Const && o[5].load == Load::Close;
}

InlineShape inlineShapeOf(FastStmt const& f)
{
    if (isCondition(f))
        return InlineShape::Condition;
    OperandShape a;
    OperandShape b;
    if (f.group || f.count == 0 || f.count > 2 || f.operands[0].op != 0 || !shapeOf(f, f.operands[0], a))
        return InlineShape::Other;
    if (f.count == 1) {
        FastOperand const& o = f.operands[0];
        if (a == OperandShape::Elem && o.indexCount == 2 && f.indices[o.firstIndex].load == Load::Var
            && f.indices[o.firstIndex + 1].load == Load::Var)
            return InlineShape::Elem2;
        constexpr InlineShape ONE[]
            = { InlineShape::Const, InlineShape::Var, InlineShape::Cnt, InlineShape::Elem1, InlineShape::Other };
        return ONE[static_cast<int>(a)];
    }
    if (!shapeOf(f, f.operands[1], b))
        return InlineShape::Other;
    for (PairShape const& p : PAIR_SHAPES) {
        if (p.a == a && p.b == b)
            return p.shape;
    }
    return InlineShape::Other;
}

// The four bytes of an integer variable; null for any other.
uint8_t* intVarBytes(int32_t index)
{
    VarRecord const& v = vm.prog.vars[index];
    return v.type == QRV_VAR_INT && vm.prog.varExtents[index] >= 4 ? v.data : nullptr;
}

// An element of an integer array under one index that is an integer
// variable, as simpleElement finds it.
bool primeElement(uint32_t var, FastOperand const& index, CachedOperand& c)
{
    VarRecord const& v = vm.prog.vars[var];
    if (v.type != QRV_VAR_INT || v.unit != 1 || index.load != Load::Var)
        return false;
    c.p = v.data;
    c.idx = intVarBytes(index.value);
    c.limit = std::min(static_cast<uint32_t>(std::max(v.dim1, 0)), vm.prog.varExtents[var] / 4);
    return c.idx != nullptr;
}

// The same with two indices that are integer variables, as simpleElement2
// finds it.
bool primeElement2(uint32_t var, FastOperand const& first, FastOperand const& second, CachedOperand& c)
{
    VarRecord const& v = vm.prog.vars[var];
    if (v.type != QRV_VAR_INT || v.unit != 1 || first.load != Load::Var || second.load != Load::Var)
        return false;
    c.p = v.data;
    c.idx = intVarBytes(first.value);
    c.idx2 = intVarBytes(second.value);
    c.limit = static_cast<uint32_t>(std::max(v.dim1, 0));
    c.stride = c.limit;
    c.limit2 = static_cast<uint32_t>(std::max(v.dim2, 0));
    c.total = vm.prog.varExtents[var] / 4;
    return c.idx && c.idx2;
}

bool primeOperand(FastStmt const& f, FastOperand const& o, CachedOperand& c)
{
    c = {};
    switch (o.load) {
    case Load::Const:
    case Load::Cnt:
        return true;
    case Load::Var:
        c.p = intVarBytes(o.value);
        return c.p != nullptr;
    case Load::Elem:
        if (o.indexCount == 2)
            return primeElement2(
                static_cast<uint32_t>(o.value), f.indices[o.firstIndex], f.indices[o.firstIndex + 1], c);
        return o.indexCount == 1 && primeElement(static_cast<uint32_t>(o.value), f.indices[o.firstIndex], c);
    default:
        return false;
    }
}

// Checks and records where f's operands (those of an inline shape) and its
// target lie, for this epoch; false when one is of another kind, so that
// the statement takes its checked way until the next epoch.
[[gnu::noinline]] bool prime(FastStmt const& f, uint64_t epoch)
{
    bool ok = true;
    auto shape = static_cast<InlineShape>(f.inlineShape);
    if (shape == InlineShape::Condition) {
        ok = primeOperand(f, f.operands[0], f.cache[0]) && primeOperand(f, f.operands[3], f.cache[CACHED_GROUP]);
    } else if (shape != InlineShape::Other) {
        for (int i = 0; i < f.count && ok; ++i)
            ok = primeOperand(f, f.operands[i], f.cache[i]);
    }
    if (ok && f.kind != FastKind::If) {
        CachedOperand& t = f.cache[CACHED_TARGET];
        t = {};
        if (f.targetIndices == 0) {
            t.p = intVarBytes(static_cast<int32_t>(f.var));
            ok = t.p != nullptr;
        } else if (f.targetIndices == 1) {
            ok = primeElement(f.var, f.indices[0], t);
        } else {
            // Only assignments address a target by two indices (see
            // cachedElement2); the other forms take theirs by cachedTarget.
            ok = f.targetIndices == 2 && f.kind == FastKind::AssignElem2
                && primeElement2(f.var, f.indices[0], f.indices[1], t);
        }
    }
    (ok ? f.epoch : f.unprimed) = epoch;
    return ok;
}

#ifdef QRV_CHECK_PRIMED
// A record primed in this epoch must find its operands where it recorded
// them; if not, a change to a variable did not raise the epoch.
[[gnu::noinline]] void checkPrimed(FastStmt const& f)
{
    FastStmt fresh = f;
    bool same = prime(fresh, f.epoch);
    for (int i = 0; i < CACHED_OPERANDS; ++i)
        same = same && fresh.cache[i] == f.cache[i];
    if (!same) {
        std::fprintf(stderr, "qrvrun: a variable changed without raising the epoch\n");
        std::abort();
    }
}
#endif

// The element a primed operand or target with two indices names; null when
// an index is out of range.
[[gnu::always_inline]] inline uint8_t* cachedElement2(CachedOperand const& c)
{
    uint32_t i;
    uint32_t j;
    std::memcpy(&i, c.idx, 4);
    std::memcpy(&j, c.idx2, 4);
    if (i >= c.limit || j >= c.limit2) [[unlikely]]
        return nullptr;
    uint64_t offset = i + uint64_t(c.stride) * j;
    return offset < c.total ? c.p + 4 * offset : nullptr;
}

// Reads an operand of kind K through its cache; false for an element out
// of range (left to the checked way, which reports it).
template<OperandShape K>
[[gnu::always_inline]] inline bool readCached(FastOperand const& o, CachedOperand const& c, int32_t& value)
{
    if constexpr (K == OperandShape::Const) {
        value = o.value;
    } else if constexpr (K == OperandShape::Var) {
        std::memcpy(&value, c.p, 4);
    } else if constexpr (K == OperandShape::Cnt) {
        value = vm.loopDepth ? loopCounter(vm.loops[vm.loopDepth - 1]) : 0;
    } else if constexpr (K == OperandShape::Elem1) {
        uint32_t i;
        std::memcpy(&i, c.idx, 4);
        if (i >= c.limit) [[unlikely]]
            return false;
        std::memcpy(&value, c.p + 4 * size_t(i), 4);
    } else {
        static_assert(K == OperandShape::Elem); // with two indices
        uint8_t const* p = cachedElement2(c);
        if (!p) [[unlikely]]
            return false;
        std::memcpy(&value, p, 4);
    }
    return true;
}

// The address of a primed target (an element's within its bounds); null
// when the index is out of range.
[[gnu::always_inline]] inline uint8_t* cachedTarget(FastStmt const& f)
{
    CachedOperand const& t = f.cache[CACHED_TARGET];
    if (!t.idx)
        return t.p;
    uint32_t i;
    std::memcpy(&i, t.idx, 4);
    return i < t.limit ? t.p + 4 * size_t(i) : nullptr;
}

// Operand i of kind K, through its cache when the statement is primed.
template<OperandShape K, bool Primed>
[[gnu::always_inline]] inline bool operandAt(FastStmt const& f, int i, int32_t& value)
{
    if constexpr (Primed)
        return readCached<K>(f.operands[i], f.cache[i], value);
    else
        return readOperand<K>(f, f.operands[i], value);
}

// Two operands under their operator, or under Op when it is fixed (Primed
// only).
template<OperandShape A, OperandShape B, bool Primed, uint8_t Op>
[[gnu::always_inline]] inline bool pairAt(FastStmt const& f, int32_t& value)
{
    if constexpr (Primed) {
        int32_t b;
        return operandAt<A, true>(f, 0, value) && operandAt<B, true>(f, 1, b)
            && applyIntOperator(Op == ANY_OPERATOR ? f.operands[1].op : Op, value, b, value) == 0;
    } else {
        return pairValue<A, B>(f, f.operands, value);
    }
}

// The value of an Assign, AddTo or If form whose value has inline shape
// Shape, as FastStmt::value computes it; Primed reads the operands through
// their cache (see prime), and two of them under Op when it is fixed.
template<InlineShape Shape, bool Primed, uint8_t Op = ANY_OPERATOR>
[[gnu::always_inline]] inline bool shapeValue(FastStmt const& f, int32_t& value)
{
    using S = OperandShape;
    using I = InlineShape;
    if constexpr (Shape == I::Const) {
        value = f.operands[0].value;
        return true;
    } else if constexpr (Shape == I::Var) {
        return operandAt<S::Var, Primed>(f, 0, value);
    } else if constexpr (Shape == I::Cnt) {
        return operandAt<S::Cnt, Primed>(f, 0, value);
    } else if constexpr (Shape == I::Elem1) {
        return operandAt<S::Elem1, Primed>(f, 0, value);
    } else if constexpr (constexpr PairShape p = pairOf(Shape); p.shape != I::Other) {
        return pairAt<p.a, p.b, Primed, Op>(f, value);
    } else if constexpr (Shape == I::Elem2) {
        return operandAt<S::Elem, Primed>(f, 0, value);
    } else if constexpr (Shape == I::Condition && Primed) {
        // v op c op2 (w op3 d): operands 0 and 1, 2 opens, 3 and 4, 5 closes.
        FastOperand const* o = f.operands;
        int32_t inner;
        return readCached<S::Var>(o[0], f.cache[0], value) && applyIntOperator(o[1].op, value, o[1].value, value) == 0
            && readCached<S::Var>(o[3], f.cache[CACHED_GROUP], inner)
            && applyIntOperator(o[4].op, inner, o[4].value, inner) == 0
            && applyIntOperator(o[5].op, value, inner, value) == 0;
    } else {
        // Through a local: the caller's value stays in a register.
        int32_t other;
        bool ok = f.value(f, other);
        value = other;
        return ok;
    }
}

// shapeValue for the shape the statement has.
template<bool Primed> [[gnu::always_inline]] inline bool valueOf(FastStmt const& f, int32_t& value)
{
    switch (static_cast<InlineShape>(f.inlineShape)) {
#define QRV_SHAPE_VALUE(K, S)                                                                                          \
    case InlineShape::S:                                                                                               \
        return shapeValue<InlineShape::S, Primed>(f, value);
        QRV_INLINE_SHAPES(QRV_SHAPE_VALUE, )
#undef QRV_SHAPE_VALUE
    default:
        return shapeValue<InlineShape::Other, Primed>(f, value);
    }
}

FastKind entryOf(FastStmt const& f)
{
    auto shape = static_cast<InlineShape>(f.inlineShape);
    uint8_t op = f.count == 2 ? f.operands[1].op : 0;
#define QRV_OPERATOR_ENTRY(K, S, O)                                                                                    \
    if (f.kind == FastKind::K && shape == InlineShape::S && op == MARK_##O)                                            \
        return FastKind::K##_##S##_##O;
    QRV_OPERATOR_KINDS(QRV_OPERATOR_ENTRY)
#undef QRV_OPERATOR_ENTRY
#define QRV_SHAPED_ENTRY(K, S)                                                                                         \
    if (f.kind == FastKind::K && shape == InlineShape::S)                                                              \
        return FastKind::K##_##S;
    QRV_SHAPED_KINDS(QRV_SHAPED_ENTRY)
#undef QRV_SHAPED_ENTRY
    return f.kind;
}

ValueFn specializedValue(FastStmt& f)
{
    specializeGroup(f);
    f.inlineShape = static_cast<uint8_t>(inlineShapeOf(f));
    OperandShape a;
    OperandShape b;
    if (f.count == 0 || !shapeOf(f, f.operands[0], a) || f.operands[0].op != 0)
        return &foldOperands;
    if (f.count == 1 || !shapeOf(f, f.operands[1], b))
        return kValue1[static_cast<int>(a)];
    return kValue2[static_cast<int>(a) * OPERAND_SHAPES + static_cast<int>(b)];
}

// A call's arguments as runUserCommand reads them; false when this run
// needs the handler.
bool callArguments(FastStmt const& f, int32_t (&args)[MAX_CALL_ARGS])
{
    for (int k = 0; k < f.argCount; ++k) {
        // Most arguments are one variable or constant.
        FastOperand const& o = f.operands[f.argFirst[k]];
        if (f.argLength[k] == 1 && o.op == 0 && o.load <= Load::Sysvar) {
            if (!scalarValue(o, args[k]))
                return false;
        } else if (!foldRange(f, f.argFirst[k], f.argFirst[k] + f.argLength[k], args[k])) {
            return false;
        }
    }
    return true;
}

// memmap of an integer argument (mode 0 to 3), as mapVariable binds it;
// a variable that already refers to other memory is simply pointed anew.
// A call at the same depth as the last one finds it as it was and
// changes nothing.
inline void bindArgument(uint32_t var, int32_t mode)
{
    VarRecord* v = &vm.prog.vars[var];
    if (v->storage != QRV_STORAGE_REF) [[unlikely]] {
        mapVariable(v, mode);
        return;
    }
    auto* data = reinterpret_cast<uint8_t*>(&vm.frames[vm.returnDepth].slots[mode]);
    uint32_t extent = 4 * (FRAME_SLOTS - mode);
    if (v->data == data && vm.prog.varExtents[var] == extent && v->type == QRV_VAR_INT
        && v->dim1 == STRING_BUFFER_SIZE / 4 && v->dim2 == 0)
        return;
    varsChanged();
    v->data = data;
    vm.prog.varExtents[var] = extent;
    setVarType(v, QRV_VAR_INT);
    v->dim1 = STRING_BUFFER_SIZE / 4;
    v->dim2 = 0;
}

// The state the evaluator leaves after an integer value that ended the statement.
inline void leaveEvaluator(int32_t value)
{
    vm.acc = value;
    vm.resultKind = 1;
    vm.paramCursor = -1;
}

} // namespace

void resetFastForms(uint32_t codeWords)
{
    char const* off = std::getenv("QRV_NO_FASTPATH");
    g_enabled = !off || !*off || std::strcmp(off, "0") == 0;
    g_forms.clear();
    g_index.assign(codeWords + CODE_PADDING, NOT_ANALYZED);
}

namespace {

// The run loop; Profiled also tells the profile's sampler where it is.
template<bool Profiled> uint32_t runFast(uint32_t limit)
{
    // A handler other than an append ran since the last start (or the
    // slice began): the end of the last text appended to may have moved.
    // Without fast forms every append looks for it, as the reference.
    if (!g_textEnd.fresh || !g_enabled)
        forgetTextEnd();
    g_textEnd.fresh = false;
    if (!g_enabled || !vm.prog.code || vm.lastPos >= g_index.size())
        return 0;
    // Held in locals: stores into variables may alias any global.
    FastStmt const** const index = g_index.data();
    uint32_t const codeEnd = vm.prog.codeWords;
    uint32_t pos = vm.lastPos;
    if (index[pos] == NOT_ANALYZED)
        index[pos] = analyze(pos);
    FastStmt const* f = index[pos];
    // The cursor must be the token at pos as decoded there; continue makes
    // up a loop token elsewhere, which its handler runs.
    if (vm.pc != f->afterFirst || vm.tok.type != f->first.type || vm.tok.value != f->first.value)
        return 0;
    // Positions stay within the code and its padding: forms end inside it
    // and jumps are held at the code's end as jumpTo holds them. Each case
    // ends on the position of the token its handler would go on with, or
    // leaves the loop where the handler has to run.
    // Only an append sets the text end, and appends are left to handlers:
    // when none is known at the start, no store in this loop can matter.
    bool textEndKnown = g_textEnd.avail != 0;
    auto noteStore = [&textEndKnown](uint8_t const* p) __attribute__((always_inline))
    {
        if (textEndKnown) [[unlikely]] {
            noteFastStore(p);
            textEndKnown = g_textEnd.avail != 0;
        }
    };
    // In a local: stores may alias any global. Forms that change a variable
    // raise g_varEpoch and take it anew.
    uint64_t epoch = g_varEpoch;
    auto primed = [&epoch](FastStmt const* f) {
        if (f->epoch == epoch) [[likely]] {
#ifdef QRV_CHECK_PRIMED
            checkPrimed(*f);
#endif
            return true;
        }
        return f->unprimed != epoch && prime(*f, epoch);
    };
    // A variable that turns into an integer changes kind: statements that
    // found it otherwise are primed anew.
    auto setInt = [&epoch](VarRecord* v) {
        if (v->type != QRV_VAR_INT) [[unlikely]] {
            setVarType(v, QRV_VAR_INT);
            epoch = g_varEpoch;
        }
    };
    // The primed ways of the valued forms for a value of shape S (Other:
    // any shape, found at run time). False when the statement needs its
    // checked way, having changed nothing.
    auto primedAssignVar = [&]<InlineShape S, uint8_t Op = ANY_OPERATOR>() QRV_VARIANT_INLINE
    {
        int32_t value;
        if (!primed(f) || !shapeValue<S, true, Op>(*f, value)) [[unlikely]]
            return false;
        uint8_t* p = f->cache[CACHED_TARGET].p;
        noteStore(p);
        std::memcpy(p, &value, 4);
        leaveEvaluator(value);
        pos = f->next;
        return true;
    };
    // An element with one index, or with two.
    auto primedAssignElem = [&]<InlineShape S, bool Two, uint8_t Op>() QRV_VARIANT_INLINE {
        int32_t value;
        uint8_t* p;
        if (!primed(f) || !(p = Two ? cachedElement2(f->cache[CACHED_TARGET]) : cachedTarget(*f))
            || !shapeValue<S, true, Op>(*f, value)) [[unlikely]]
            return false;
        noteStore(p);
        std::memcpy(p, &value, 4);
        leaveEvaluator(value);
        pos = f->next;
        return true;
    };
    auto primedAssignElem1 = [&]<InlineShape S, uint8_t Op = ANY_OPERATOR>() __attribute__((always_inline))
    {
        return primedAssignElem.template operator()<S, false, Op>();
    };
    auto primedAssignElem2 = [&]<InlineShape S, uint8_t Op = ANY_OPERATOR>() __attribute__((always_inline))
    {
        return primedAssignElem.template operator()<S, true, Op>();
    };
    auto primedAddTo = [&]<InlineShape S, uint8_t Op = ANY_OPERATOR>() QRV_VARIANT_INLINE
    {
        int32_t value;
        uint8_t* p;
        if (!primed(f) || !(p = cachedTarget(*f)) || !shapeValue<S, true, Op>(*f, value)) [[unlikely]]
            return false;
        uint32_t v;
        std::memcpy(&v, p, 4);
        auto b = static_cast<uint32_t>(value);
        v += f->aux > 0 ? b : 0u - b;
        noteStore(p);
        std::memcpy(p, &v, 4);
        leaveEvaluator(value);
        pos = f->next;
        return true;
    };
    // Which way of its links the statement goes on by (see QRV_GO_ON_WAY).
    int way = 0;
    // Where an if goes on with the value of its condition, leaving the
    // readers as runIf leaves them.
    auto branch = [&](int32_t value) __attribute__((always_inline))
    {
        vm.paramError = 0;
        leaveEvaluator(value);
        way = value ? 0 : 1;
        pos = way ? f->target : f->next;
    };
    auto primedIf = [&]<InlineShape S, uint8_t Op = ANY_OPERATOR>() QRV_VARIANT_INLINE
    {
        int32_t value;
        if (!primed(f) || !shapeValue<S, true, Op>(*f, value)) [[unlikely]]
            return false;
        branch(value);
        return true;
    };
    uint32_t ran = 0;
    // What f is entered by, known from the link before f itself is loaded.
    FastKind kind = f->entry;
    // Ends a statement that went on at pos: counts it and finds the next
    // one, by the link when it goes on as last time; leaves at the limit.
#define QRV_FOLLOW(W)                                                                                                  \
    ++ran;                                                                                                             \
    if (FastLink& l = f->links[W]; l.pos == pos) [[likely]] {                                                          \
        kind = l.kind;                                                                                                 \
        if (l.adjacent) [[likely]] {                                                                                   \
            ++f;                                                                                                       \
        } else {                                                                                                       \
            /* a branch, never a conditional move: the next record's */                                                \
            /* address then waits on no load from this one */                                                          \
            asm volatile("");                                                                                          \
            f = l.to;                                                                                                  \
        }                                                                                                              \
    } else {                                                                                                           \
        FastStmt const* to = index[pos];                                                                               \
        kind = to->entry;                                                                                              \
        if (kind != FastKind::Unknown) { /* records stay as they are once made */                                      \
            l.pos = pos;                                                                                               \
            l.to = to;                                                                                                 \
            l.kind = kind;                                                                                             \
            l.adjacent = to == f + 1;                                                                                  \
        }                                                                                                              \
        f = to;                                                                                                        \
    }                                                                                                                  \
    if (ran >= limit)                                                                                                  \
        goto leave;                                                                                                    \
    if constexpr (Profiled)                                                                                            \
        profile::at(pos);
#ifdef __wasm__
    // WebAssembly has no jump to an address: all forms go on through one
    // switch.
#define QRV_ENTER goto enter
#define QRV_GO_ON_WAY(W)                                                                                               \
    do {                                                                                                               \
        way = W;                                                                                                       \
        goto go_on;                                                                                                    \
    } while (false)
#else
    // Where each kind is entered, in the order of FastKind. Each form ends
    // in its own jump to the next one, so the processor predicts each jump
    // from the form it leaves: through one shared jump (a switch) the same
    // scripts ran about 10 % slower. Labels as values are an extension that
    // GCC, MinGW and Clang have.
    static void* const entries[] = {
#define QRV_PLAIN_ENTRY(K) &&run_##K,
#define QRV_SHAPED_ENTRY(K, S) &&run_##K##_##S,
#define QRV_OPERATOR_ENTRY(K, S, O) &&run_##K##_##S##_##O,
        QRV_EVERY_KIND(QRV_PLAIN_ENTRY, QRV_SHAPED_ENTRY, QRV_OPERATOR_ENTRY)
#undef QRV_PLAIN_ENTRY
#undef QRV_SHAPED_ENTRY
#undef QRV_OPERATOR_ENTRY
    };
    static_assert(std::size(entries) == static_cast<size_t>(FastKind::Count));
#define QRV_ENTER goto* entries[static_cast<int>(kind)]
#ifdef QRV_CHECK_PRIMED
    // Instrumented builds, slow to compile, keep one copy.
#define QRV_GO_ON_WAY(W)                                                                                               \
    do {                                                                                                               \
        QRV_FOLLOW(W)                                                                                                  \
        QRV_ENTER;                                                                                                     \
    } while (false)
#else
    // A way known only at run time is a branch, so that which link is read
    // waits on no value.
#define QRV_GO_ON_WAY(W)                                                                                               \
    do {                                                                                                               \
        if (W) {                                                                                                       \
            QRV_FOLLOW(1)                                                                                              \
            QRV_ENTER;                                                                                                 \
        }                                                                                                              \
        QRV_FOLLOW(0)                                                                                                  \
        QRV_ENTER;                                                                                                     \
    } while (false)
#endif
#endif
    // Goes on by the first way, the only one of most statements.
#define QRV_GO_ON QRV_GO_ON_WAY(0)
    // Where the code of kind K starts.
#define QRV_RUN(K) run_##K:
    // The way a shaped kind K goes on by: an if's, else the only one.
#define QRV_WAY_OF(K) (FastKind::K == FastKind::If ? way : 0)
    if (limit == 0)
        goto leave;
    if constexpr (Profiled)
        profile::at(pos);
#ifdef __wasm__
    goto enter;
go_on:
    QRV_FOLLOW(way)
enter:
    switch (kind) {
#define QRV_PLAIN_ENTRY(K)                                                                                             \
    case FastKind::K:                                                                                                  \
        goto run_##K;
#define QRV_SHAPED_ENTRY(K, S)                                                                                         \
    case FastKind::K##_##S:                                                                                            \
        goto run_##K##_##S;
#define QRV_OPERATOR_ENTRY(K, S, O)                                                                                    \
    case FastKind::K##_##S##_##O:                                                                                      \
        goto run_##K##_##S##_##O;
        QRV_EVERY_KIND(QRV_PLAIN_ENTRY, QRV_SHAPED_ENTRY, QRV_OPERATOR_ENTRY)
#undef QRV_PLAIN_ENTRY
#undef QRV_SHAPED_ENTRY
#undef QRV_OPERATOR_ENTRY
    default: // every kind has its case: no range check
        __builtin_unreachable();
    }
#else
    QRV_ENTER;
#endif
    QRV_RUN(Unknown)
    {
        index[pos] = analyze(pos);
        f = index[pos];
        kind = f->entry;
        QRV_ENTER;
    }
    // A variant for a shape that finds its statement unprimed goes the
    // checked way of its kind.
#define QRV_SHAPED_CASE(K, S)                                                                                          \
    QRV_RUN(K##_##S)                                                                                                   \
    {                                                                                                                  \
        if (primed##K.template operator()<InlineShape::S>())                                                           \
            QRV_GO_ON_WAY(QRV_WAY_OF(K));                                                                              \
        kind = FastKind::K;                                                                                            \
        QRV_ENTER;                                                                                                     \
    }
    QRV_SHAPED_KINDS(QRV_SHAPED_CASE)
#undef QRV_SHAPED_CASE
#define QRV_OPERATOR_CASE(K, S, O)                                                                                     \
    QRV_RUN(K##_##S##_##O)                                                                                             \
    {                                                                                                                  \
        if (primed##K.template operator()<InlineShape::S, MARK_##O>())                                                 \
            QRV_GO_ON_WAY(QRV_WAY_OF(K));                                                                              \
        kind = FastKind::K;                                                                                            \
        QRV_ENTER;                                                                                                     \
    }
    QRV_OPERATOR_KINDS(QRV_OPERATOR_CASE)
#undef QRV_OPERATOR_CASE
    QRV_RUN(None)
    {
        goto leave;
    }
    QRV_RUN(Assign)
    {
        VarElem target;
        int32_t value;
        if (!elementOf(*f, f->var, 0, f->targetIndices, target) || !valueOf<false>(*f, value))
            goto leave;
        setInt(target.var);
        noteStore(target.ptr);
        storeInt(target, value);
        leaveEvaluator(value);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(AssignVar)
    {
        if (primedAssignVar.template operator()<InlineShape::Other>())
            QRV_GO_ON;
        int32_t value;
        if (!valueOf<false>(*f, value))
            goto leave;
        VarRecord* v = &vm.prog.vars[f->var];
        setInt(v);
        noteStore(v->data);
        if (vm.prog.varExtents[f->var] >= 4) [[likely]]
            std::memcpy(v->data, &value, 4);
        leaveEvaluator(value);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(AssignElem1)
    QRV_RUN(AssignElem2)
    {
        if (kind == FastKind::AssignElem1 ? primedAssignElem1.template operator()<InlineShape::Other>()
                                          : primedAssignElem2.template operator()<InlineShape::Other>())
            QRV_GO_ON;
        uint8_t* p;
        int32_t value;
        // An element out of the common way is left to the handler.
        p = kind == FastKind::AssignElem1 ? simpleElement(f->var, f->indices[0])
                                          : simpleElement2(f->var, f->indices[0], f->indices[1]);
        if (!p || !valueOf<false>(*f, value))
            goto leave;
        noteStore(p);
        std::memcpy(p, &value, 4); // into an integer variable: its kind stays
        leaveEvaluator(value);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(Step)
    {
        if (primed(f)) [[likely]] {
            if (uint8_t* p = cachedTarget(*f)) [[likely]] {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v += static_cast<uint32_t>(f->aux);
                noteStore(p);
                std::memcpy(p, &v, 4);
                pos = f->next;
                QRV_GO_ON;
            }
        }
        VarElem e;
        if (!elementOf(*f, f->var, 0, f->targetIndices, e))
            goto leave;
        noteStore(e.ptr);
        storeInt(e, static_cast<int32_t>(static_cast<uint32_t>(loadInt(e)) + static_cast<uint32_t>(f->aux)));
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(AddTo)
    {
        if (primedAddTo.template operator()<InlineShape::Other>())
            QRV_GO_ON;
        int32_t value;
        VarElem e;
        if (!elementOf(*f, f->var, 0, f->targetIndices, e) || !valueOf<false>(*f, value))
            goto leave;
        auto b = static_cast<uint32_t>(value);
        noteStore(e.ptr);
        storeInt(e, static_cast<int32_t>(static_cast<uint32_t>(loadInt(e)) + (f->aux > 0 ? b : 0u - b)));
        leaveEvaluator(value);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(If)
    {
        if (primedIf.template operator()<InlineShape::Other>())
            QRV_GO_ON_WAY(way);
        int32_t value;
        if (!valueOf<false>(*f, value))
            goto leave;
        branch(value);
        QRV_GO_ON_WAY(way);
    }
    QRV_RUN(IfText)
    {
        // As the evaluator compares: the variable's text, cut as the text
        // accumulator cuts it, left there.
        VarElem e;
        if (!elementOf(*f, f->var, 0, f->targetIndices, e) || e.var->type != QRV_VAR_STRING)
            goto leave;
        auto const* text = reinterpret_cast<char const*>(e.ptr);
        uint32_t length = std::min<uint32_t>(boundedLength(text, e.avail), STRING_BUFFER_SIZE - 1);
        std::memcpy(vm.strAcc, text, length);
        vm.strAcc[length] = 0;
        vm.strLength = length;
        int c = compareTexts(text, length, vm.prog.data + f->text, f->textLength);
        int32_t value = f->aux == MARK_EQ ? c == 0 : c;
        branch(value);
        QRV_GO_ON_WAY(way);
    }
    QRV_RUN(Else)
    {
        pos = f->target;
        QRV_GO_ON;
    }
    QRV_RUN(Gosub)
    {
        if (vm.returnDepth == RETURN_STACK_SIZE)
            goto leave;
        vm.paramCursor = 0;
        vm.paramError = 0;
        vm.jumpTarget = f->target;
        vm.labelIndex = f->aux;
        vm.returnStack[vm.returnDepth++] = f->next;
        pos = f->target;
        QRV_GO_ON;
    }
    QRV_RUN(Return)
    {
        if (vm.returnDepth == 0)
            goto leave;
        pos = std::min(vm.returnStack[--vm.returnDepth], codeEnd);
        QRV_GO_ON;
    }
    QRV_RUN(Memmap)
    {
        int32_t mode;
        if (!f->value(*f, mode))
            goto leave;
        int e = mapVariable(&vm.prog.vars[f->var], mode);
        epoch = g_varEpoch;
        if (e)
            goto leave;
        vm.paramError = 0;
        leaveEvaluator(mode);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(MemmapArg)
    {
        bindArgument(f->var, f->aux);
        epoch = g_varEpoch;
        vm.paramError = 0;
        leaveEvaluator(f->aux);
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(Call)
    {
        int32_t args[MAX_CALL_ARGS] = {};
        if (vm.returnDepth == RETURN_STACK_SIZE || !callArguments(*f, args))
            goto leave;
        vm.returnStack[vm.returnDepth++] = f->next;
        Frame& frame = vm.frames[vm.returnDepth];
        frame = Frame {};
        std::copy(args, args + MAX_CALL_ARGS, frame.slots);
        // The readers' state after the fourth argument (its default
        // when left out).
        vm.paramCursor = -1;
        vm.paramError = 0;
        vm.paramNumber = MAX_CALL_ARGS;
        vm.acc = args[MAX_CALL_ARGS - 1];
        vm.resultKind = f->argCount == MAX_CALL_ARGS ? 1 : 0;
        pos = f->target;
        QRV_GO_ON;
    }
    QRV_RUN(Getb)
    {
        VarElem dest;
        VarElem src;
        int32_t offset = 0;
        if (!elementOf(*f, f->var, 0, f->targetIndices, dest) || dest.var->type != QRV_VAR_INT
            || !elementOf(*f, f->source, f->targetIndices, f->sourceIndices, src) || (f->count && !f->value(*f, offset))
            || offset < 0 || static_cast<uint32_t>(offset) >= src.avail)
            goto leave;
        int32_t byte = src.ptr[offset];
        noteStore(dest.ptr);
        storeInt(dest, byte);
        // The readers' state after the offset (its default when left out).
        vm.paramCursor = -1;
        vm.paramError = 0;
        vm.paramNumber = 3;
        vm.acc = offset;
        vm.resultKind = f->count ? 1 : 0;
        pos = f->next;
        QRV_GO_ON;
    }
    QRV_RUN(Loop)
    {
        if (vm.loopDepth == 0)
            goto leave;
        LoopEntry& l = vm.loops[vm.loopDepth - 1];
        if (advanceLoop(l)) {
            pos = std::min(l.start, codeEnd);
            QRV_GO_ON;
        }
        --vm.loopDepth;
        pos = f->next;
        QRV_GO_ON_WAY(1);
    }
    QRV_RUN(Continue)
    {
        if (vm.loopDepth == 0)
            goto leave;
        LoopEntry& l = vm.loops[vm.loopDepth - 1];
        // The readers' state after the counter left out (its default).
        vm.paramCursor = -1;
        vm.paramError = 0;
        vm.paramNumber = 1;
        vm.resultKind = 0;
        vm.acc = static_cast<int32_t>(static_cast<uint32_t>(loopCounter(l)) + 1);
        if (advanceLoop(l)) {
            pos = std::min(l.start, codeEnd);
        } else {
            --vm.loopDepth;
            pos = std::min(f->target, codeEnd);
        }
        QRV_GO_ON;
    }
#undef QRV_RUN
#undef QRV_WAY_OF
#undef QRV_GO_ON
#undef QRV_GO_ON_WAY
#undef QRV_ENTER
#undef QRV_FOLLOW
leave:
    if (ran) {
        vm.pc = pos;
        nextToken();
    }
    return ran;
}

} // namespace

uint32_t runFastStatements(uint32_t limit)
{
#ifdef QRV_CHECK_PRIMED
    // Instrumented builds compile the run loop slowly, so they have one:
    // telling the profile where it is costs nothing there.
    return runFast<true>(limit);
#else
    return profile::g_enabled ? runFast<true>(limit) : runFast<false>(limit);
#endif
}

} // namespace qrv
