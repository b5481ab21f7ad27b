// Statement dispatch and the run slice.
#include "interp/dispatch.h"

#include <cstdio>

#include "interp/error_report.h"
#include "interp/fastpath.h"
#include "interp/hooks.h"
#include "interp/params.h"
#include "interp/profile.h"
#include "interp/texts.h"
#include "interp/vm.h"

namespace qrv {

namespace {

// Until the command layer installs its table, every command answers error 1.
CommandTable g_noCommands;
CommandTable const* g_commands = &g_noCommands;

} // namespace

// Defined with the program-control commands and the assignment.
int runAssignment();
int runIf();
int runUserCommand();

void installCommandTable(CommandTable const& table)
{
    g_commands = &table;
}

int dispatchStatement()
{
    switch (vm.tok.type) {
    case TK_VAR:
        return runAssignment();
    case TK_PROGCMD: {
        auto code = static_cast<uint32_t>(vm.tok.value);
        CommandHandler h = code < PROGCMD_COUNT ? g_commands->prog[code] : nullptr;
        return h ? h() : ERR_BADCMD;
    }
    case TK_EXTCMD: {
        auto code = static_cast<uint32_t>(vm.tok.value);
        CommandHandler h = code < EXTCMD_COUNT ? g_commands->ext[code] : nullptr;
        return h ? h() : ERR_BADCMD;
    }
    case TK_DLLFUNC:
        return programHooks().callLibraryFunction(vm.tok.value);
    case TK_IFCMD:
        return runIf();
    case TK_USERCMD:
        return runUserCommand();
    case TK_END:
        vm.sliceResult = SLICE_END;
        return 0;
    default:
        return ERR_SYNTAX;
    }
}

// The same, timed into the profile.
static int dispatchCounted()
{
    int type = vm.tok.type;
    int32_t code = vm.tok.value;
    profile::at(vm.lastPos);
    uint64_t t0 = profile::now();
    int e = dispatchStatement();
    profile::countStatement(type, code, profile::now() - t0);
    return e;
}

static uint32_t runFastStatementsCounted(uint32_t limit)
{
    uint64_t t0 = profile::now();
    uint32_t ran = runFastStatements(limit);
    if (ran)
        profile::countFastStatements(ran, profile::now() - t0);
    return ran;
}

// After an ignored error the failing handler may have stopped anywhere in
// its statement; the run goes on at the next statement start so that a
// token which cannot begin a statement does not fail again for ever.
static void skipToNextStatement()
{
    while (!(vm.tok.flags & FLAG_STMT))
        nextToken();
}

#ifdef QRV_FUZZING
uint32_t g_fuzzStatementBudget = 0;
#endif

static int32_t runStatements();

int32_t runSlice()
{
    int32_t r = runStatements();
    if (profile::g_enabled)
        profile::at(profile::NOWHERE); // the host's time from here on
    return r;
}

static int32_t runStatements()
{
    vm.sliceResult = 0;
    if (vm.textPending) {
        if (int32_t r = programHooks().textOutputStep())
            return r;
        vm.textPending = false;
    }
    if (vm.pendingJump) {
        uint32_t pos;
        int32_t label = vm.pendingJump;
        vm.pendingJump = 0;
        if (labelPosition(label, pos))
            jumpTo(pos);
        vm.loopDepth = 0;
    }
#ifdef QRV_FUZZING
    uint32_t budget = g_fuzzStatementBudget;
#endif
    for (;;) {
        // Statements with fast forms run first; they never fail or end the
        // slice (they leave that to their handlers).
        uint32_t limit = UINT32_MAX;
#ifdef QRV_FUZZING
        if (budget)
            limit = budget - 1;
#endif
        [[maybe_unused]] uint32_t ran = profile::g_enabled ? runFastStatementsCounted(limit) : runFastStatements(limit);
#ifdef QRV_FUZZING
        if (budget) {
            budget -= ran;
            if (--budget == 0)
                return SLICE_END;
        }
#endif
        uint32_t start = vm.lastPos;
        if (int e = profile::g_enabled ? dispatchCounted() : dispatchStatement()) [[unlikely]] {
            if (!vm.errorIgnore) {
                setFailedStatement(e, start);
                std::snprintf(vm.workBuf, STRING_BUFFER_SIZE, texts::ERROR_FORMAT, e);
                vm.sliceResult = SLICE_ERROR;
                return SLICE_ERROR;
            }
            vm.lasterr = e;
            forgetNotedError();
            if (vm.lastPos == start)
                nextToken();
            skipToNextStatement();
        } else if (errorNoted()) [[unlikely]]
            forgetNotedError(); // noted, then recovered from
        if (vm.sliceResult)
            return vm.sliceResult;
    }
}

int cmdErrskip()
{
    beginParams();
    int32_t flag = readIntParam(0);
    if (int e = paramError())
        return e;
    vm.errorIgnore = flag;
    vm.lasterr = 0;
    return 0;
}

void setPendingJump(int32_t label)
{
    vm.pendingJump = label;
}
int32_t exitLabel()
{
    return vm.exitLabel;
}
void clearExitLabel()
{
    vm.exitLabel = 0;
}

} // namespace qrv
