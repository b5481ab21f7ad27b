// The interpreter's state: the loaded program, the token cursor, the control
// stacks and the evaluator. One instance, `vm`, owned by the interpreter.
#pragma once

#include <cstdint>

#include "base/errors.h"
#include "base/objfile.h"
#include "base/token.h"
#include "interp/vars.h"

namespace qrv {

constexpr int RETURN_STACK_SIZE = 16;
constexpr int LOOP_STACK_SIZE = OBJ_MAX_REPEAT_DEPTH;
constexpr int PAREN_STACK_SIZE = 8;
constexpr int ARG_STRING_SIZE = 256;
constexpr int FRAME_SLOTS = 8;

// Words of TK_END appended after the code so that decoding a token never
// reads beyond the buffer and a jump past the end lands on an end token.
constexpr uint32_t CODE_PADDING = 8;

// The loaded object program. Every table is a zero-filled buffer of the
// section's size; the data section gets one extra NUL so every string in it
// is terminated.
struct Program {
    uint16_t* code = nullptr;
    uint32_t codeWords = 0; // without the padding
    char* data = nullptr;
    uint32_t dataBytes = 0;
    int32_t* labels = nullptr;
    uint32_t labelCount = 0;
    uint8_t* debug = nullptr;
    uint32_t debugBytes = 0;
    uint8_t* libraries = nullptr;
    uint32_t libraryBytes = 0;
    uint8_t* functions = nullptr;
    uint32_t functionBytes = 0;
    uint8_t* userCmds = nullptr;
    uint32_t userCmdCount = 0;
    uint8_t* reserved = nullptr;
    uint32_t reservedCount = 0;
    VarRecord* vars = nullptr;
    uint32_t* varExtents = nullptr; // bytes really behind vars[i].data
    uint32_t varCount = 0;
    uint8_t* pool = nullptr; // small-block pool: blocks, then the map
    bool loaded = false;
};

// Argument frame of a user-command call. Slots 0-3 hold the argument values
// as the script sees them through memmap; the addresses of variable and
// string arguments are kept beside them, since they do not fit 32 bits on
// every build.
struct Frame {
    int32_t slots[FRAME_SLOTS] = {};
    VarRecord* argVar[2] = {};
    uint8_t* argPtr[2] = {};
    uint32_t argAvail[2] = {};
};

// The counter and the end are kept wider than cnt, so that a count which
// starts near the top of the integers still runs every pass (cnt wraps) and
// no count ever overflows.
constexpr int64_t LOOP_ENDLESS = INT64_MAX;
struct LoopEntry {
    uint32_t start = 0;
    int64_t counter = 0;
    int64_t end = LOOP_ENDLESS;
};

// cnt of a loop: its counter wrapped to 32 bits.
inline int32_t loopCounter(LoopEntry const& l)
{
    return static_cast<int32_t>(l.counter);
}

// The step of loop: true when another pass follows.
inline bool advanceLoop(LoopEntry& l)
{
    return ++l.counter < l.end;
}

enum class OperandKind : uint8_t { None, Folded, Int, Str, VarInt, VarStr };

struct Vm {
    Program prog;

    // Token cursor: the current token starts at lastPos, the next word to
    // read is at pc.
    uint32_t pc = 0;
    uint32_t lastPos = 0;
    Token tok;

    int32_t sliceResult = 0;
    bool textPending = false;
    int32_t pendingJump = 0;
    int32_t errorIgnore = 0;
    int32_t lasterr = 0;
    int32_t exitLabel = 0;

    uint32_t returnStack[RETURN_STACK_SIZE] = {};
    int returnDepth = 0;
    Frame frames[RETURN_STACK_SIZE + 1]; // frames[depth]; frames[0] is empty
    char argStrings[2][ARG_STRING_SIZE] = {};
    LoopEntry loops[LOOP_STACK_SIZE];
    int loopDepth = 0;

    // Parameter readers.
    int paramCursor = 0; // parameters read, or -1 when the statement has no more
    int paramError = 0;
    int paramNumber = 0; // parameters begun by the readers, for error notes
    uint32_t jumpTarget = 0;
    int32_t labelIndex = 0;

    // Evaluator.
    int32_t acc = 0;
    uint8_t resultKind = 0; // 0 none, 1 integer, 2 string
    uint32_t strLength = 0; // length of the text in strAcc
    char* strAcc = nullptr; // STRING_BUFFER_SIZE bytes
    char* workBuf = nullptr; // STRING_BUFFER_SIZE bytes

    uint32_t randomState = 1;
};

extern Vm vm;

// Decodes the token at pc into vm.tok.
inline void nextToken()
{
    vm.lastPos = vm.pc;
    vm.pc = decodeToken(vm.prog.code, vm.pc, vm.tok);
}

// Moves the cursor to a code-word position and reads the token there.
// Positions outside the code land on the end padding.
inline void jumpTo(uint32_t pos)
{
    vm.pc = pos < vm.prog.codeWords ? pos : vm.prog.codeWords;
    nextToken();
}

// Code position of label index, or false when the index or its position lies
// outside the program.
bool labelPosition(int32_t index, uint32_t& pos);

// Evaluates one parameter; returns -1 (no more), 0 or an error number.
int evalExpression();

// Variable with optional index at the current token; see readVarParam. With
// checkEnd the parameter must end after it.
VarElem readVarOperand(int& error);

// Element addressing after a "." (current token: the first index token).
// Returns 0 or an error number and moves e forward.
int elementOffset(VarElem& e);

// The steps of element addressing, shared with the fast forms: begin with
// the variable, one step per index from the first dimension on (0 or
// ERR_INDEX), then move the whole-variable element e to the result (0 or
// ERR_INDEX when it lies outside the real buffer).
struct ElementWalk {
    int32_t fields[6] = {}; // unit, dim1..dim4, 0
    bool isText = false;
    int pos = 0;
    int64_t factor = 1;
    int64_t offset = 0;
};
ElementWalk beginElement(VarRecord const* v);
int stepElement(ElementWalk& w, int32_t index);
int endElement(ElementWalk const& w, VarElem& e);

// Value of a system variable: integer codes return isText false and value;
// text codes set text.
struct SysvarValue {
    bool isText = false;
    int32_t value = 0;
    char const* text = "";
};
SysvarValue readSysvar(int32_t code);

// Program records used by the loader and the variable code.
VarRecord* varAt(int32_t index);

// The whole variable of index i (which the caller checked).
inline VarElem varElem(uint32_t i)
{
    VarRecord* v = &vm.prog.vars[i];
    return VarElem { v, v->data, vm.prog.varExtents[i] };
}
uint32_t& extentOf(VarRecord const* v);
void initVar(VarRecord* v);
uint8_t* poolAlloc(uint32_t bytes);
void poolFree(uint8_t* p);
// separate: a buffer of its own even when the pool could serve it (membuf).
bool allocStorage(VarRecord* v, uint64_t bytes, bool separate = false);
void releaseVar(VarRecord* v);
void resetInterpreter();

// memmap's work once its parameters are read: binds v to the memory that
// mode names. Returns 0 or ERR_RANGE, having changed nothing on error.
int mapVariable(VarRecord* v, int32_t mode);

// Integer text conversion shared by the evaluator and the string commands:
// leading white space, optional sign, decimal digits.
int32_t textToInt(char const* text, uint32_t maxLength);

// Bounded length of a text at p with at most avail bytes readable.
uint32_t boundedLength(char const* p, uint32_t avail);

// How the evaluator's = and ! compare two texts: bytes, then length; -1, 0 or 1.
int compareTexts(char const* a, uint32_t alen, char const* b, uint32_t blen);

} // namespace qrv
