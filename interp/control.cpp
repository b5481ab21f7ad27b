// Program-control commands: jumps, subroutines, loops, conditional skips,
// user-command calls and the commands that end a slice.
#include <algorithm>
#include <cstring>

#include "base/objfile.h"
#include "interp/cells.h"
#include "interp/handlers.h"
#include "interp/params.h"
#include "interp/program.h"
#include "interp/vm.h"

namespace qrv {

// These handlers move the program's position or end its slice, and answer 0 or an error number.
// Jumps go through jumpTo; waits, stops and chaining set vm.sliceResult, which the run loop checks
// after the handler has succeeded. Gosub and user commands push onto one return stack that return
// pops. Repeat, loop, loopexit and continue share the loop stack, whose top entry is the innermost
// open loop.
int cmdGoto()
{
    beginParams();
    if (int e = readLabelParam())
        return e;
    jumpTo(labelTarget());
    return 0;
}

int cmdGosub()
{
    if (vm.returnDepth == RETURN_STACK_SIZE)
        return ERR_STACK;
    beginParams();
    if (int e = readLabelParam())
        return e;
    vm.returnStack[vm.returnDepth++] = vm.pc; // the word after the label token
    jumpTo(labelTarget());
    return 0;
}

// Serves gosub and user commands alike, since both push the position to resume at onto the same
// stack.
int cmdReturn()
{
    if (vm.returnDepth == 0)
        return ERR_RETURN;
    jumpTo(vm.returnStack[--vm.returnDepth]);
    return 0;
}

int cmdLoopexit()
{
    if (vm.loopDepth == 0)
        return ERR_NOLOOP;
    --vm.loopDepth;
    beginParams();
    if (int e = readLabelParam())
        return e;
    jumpTo(labelTarget());
    return 0;
}

int cmdClosejump()
{
    beginParams();
    if (int e = readLabelParam())
        return e;
    // Only the label's index is kept, for exitLabel() to hand out. Nothing jumps here, so
    // nextToken has to step past the label.
    vm.exitLabel = labelIndex();
    nextToken();
    return 0;
}

int cmdPause()
{
    beginParams();
    int32_t units = readIntParam(100);
    if (int e = paramError())
        return e;
    // This also keeps the result from being 0, which the run loop takes as no request. `pause 5`
    // gives 50, and the largest result is 2147483640.
    if (units < 1)
        return ERR_RANGE;
    // Keep the product positive: a negative result would read as another request.
    units = std::min<int32_t>(units, INT32_MAX / 10);
    vm.sliceResult = units * 10;
    return 0;
}

int cmdAwait()
{
    beginParams();
    int32_t ms = readIntParam(0);
    if (int e = paramError())
        return e;
    vm.sliceResult = static_cast<int32_t>(static_cast<uint32_t>(SLICE_TICKWAIT) + static_cast<uint32_t>(ms));
    return 0;
}

int cmdStop()
{
    beginParams();
    vm.sliceResult = SLICE_STOP;
    return 0;
}

int cmdRunobj()
{
    beginParams();
    char const* name = readStrParam();
    if (int e = paramError())
        return e;
    copyTextToWork(name);
    vm.sliceResult = SLICE_CHAIN;
    return 0;
}

int cmdRepeat()
{
    if (vm.loopDepth == LOOP_STACK_SIZE)
        return ERR_STACK;
    beginParams();
    int32_t count = readIntParam(-1);
    if (count < 0)
        count = -1;
    int32_t start = readIntParam(0);
    if (int e = paramError())
        return e;
    // The entry is pushed only after both parameters were read without error. By now lastPos is
    // the token behind them, where the loop body begins.
    LoopEntry& l = vm.loops[vm.loopDepth++];
    l.counter = start;
    l.start = vm.lastPos;
    // For `repeat 5,3` the counter starts at 3 and the end is 8. The 64-bit sum cannot overflow
    // for a start near INT32_MAX.
    l.end = count < 0 ? LOOP_ENDLESS : int64_t(start) + count;
    return 0;
}

int cmdLoop()
{
    if (vm.loopDepth == 0)
        return ERR_NOLOOP;
    LoopEntry& l = vm.loops[vm.loopDepth - 1];
    if (advanceLoop(l)) {
        jumpTo(l.start);
        return 0;
    }
    --vm.loopDepth;
    nextToken();
    return 0;
}

// continue: the command is followed by a label token that carries the
// statement flag; it names the statement after the loop's closing loop.
int cmdContinue()
{
    nextToken();
    if (vm.tok.type != TK_LABEL)
        return ERR_LABEL;
    uint32_t target;
    if (!labelPosition(vm.tok.value, target))
        return ERR_LABEL;
    int32_t current = vm.loopDepth ? loopCounter(vm.loops[vm.loopDepth - 1]) : 0;
    beginParams();
    // Asked before readIntParam consumes the value. `continue 7` stores 6, and the loop performed
    // next brings the counter to 7.
    bool given = !paramsEnded();
    int32_t n = readIntParam(static_cast<int32_t>(static_cast<uint32_t>(current) + 1));
    if (int e = paramError())
        return e;
    if (vm.loopDepth == 0)
        return ERR_NOLOOP;
    // Without a counter the pass after this one comes, even past cnt's range.
    if (given)
        vm.loops[vm.loopDepth - 1].counter = int64_t(n) - 1;
    // The next dispatch performs loop and reads the token at the target.
    vm.pc = std::min(target, vm.prog.codeWords);
    constexpr int32_t CMD_LOOP = progCommandCode("loop");
    // If that loop is finished, cmdLoop's nextToken reads on from the vm.pc set above; otherwise
    // its jump to the loop start replaces the position.
    vm.tok = Token { TK_PROGCMD, 0, CMD_LOOP };
    return 0;
}

int runIf()
{
    // The raw skip word follows the if/else token and is never decoded.
    uint16_t skip = vm.prog.code[vm.pc];
    // Counted from the word after the skip word: a skip word at 10 that holds 6 gives 17.
    uint32_t target = vm.pc + 1 + skip;
    ++vm.pc;
    // An else that gets executed follows a branch that has run, so its own body is skipped.
    if (vm.tok.value != 0) { // else
        jumpTo(target);
        return 0;
    }
    beginParams();
    int r = evalExpression();
    if (r > 0)
        return r;
    if (r == 0 && vm.resultKind == 2)
        return ERR_TYPE;
    if (r < 0 || vm.acc == 0)
        jumpTo(target);
    return 0;
}

int runUserCommand()
{
    int32_t index = vm.tok.value - TABLE_TOKEN_BASE;
    if (index < 0 || static_cast<uint32_t>(index) >= vm.prog.userCmdCount)
        return ERR_BADCMD;
    uint8_t const* entry = vm.prog.userCmds + index * USERCMD_ENTRY_SIZE;
    // Four bits for each parameter, lowest first: 0x21 means kind 1, then kind 2.
    uint32_t kinds = loadLE32(entry + 4);
    uint32_t body = loadLE32(entry + 12);

    // Filled locally, so vm.frames stays untouched until the parameters have been read without
    // error.
    Frame frame;
    beginParams();
    for (int k = 0; k < 2; ++k) {
        switch ((kinds >> (4 * k)) & 0xF) {
        case UARG_INT:
            frame.slots[k] = readIntParam(0);
            break;
        case UARG_VAR: {
            VarElem e = readVarParam();
            if (!e) {
                vm.paramError = ERR_VARPARAM;
                break;
            }
            frame.argVar[k] = e.var;
            frame.argPtr[k] = e.ptr;
            frame.argAvail[k] = e.avail;
            frame.slots[k] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(e.ptr));
            frame.slots[4 + k] = static_cast<int32_t>(e.var - vm.prog.vars);
            break;
        }
        default: {
            char const* text = readStrParam();
            // Texts longer than the argument buffer are cut.
            copyText(vm.argStrings[k], ARG_STRING_SIZE, text);
            frame.argPtr[k] = reinterpret_cast<uint8_t*>(vm.argStrings[k]);
            frame.argAvail[k] = ARG_STRING_SIZE;
            frame.slots[k] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(vm.argStrings[k]));
            break;
        }
        }
    }
    if (vm.returnDepth == RETURN_STACK_SIZE)
        return ERR_STACK;
    frame.slots[2] = readIntParam(0);
    frame.slots[3] = readIntParam(0);
    if (int e = paramError())
        return e;
    vm.returnStack[vm.returnDepth++] = vm.lastPos;
    // Indexed by the depth after the push, so the first call from depth 0 fills entry 1.
    vm.frames[vm.returnDepth] = frame;
    jumpTo(body);
    return 0;
}

} // namespace qrv
