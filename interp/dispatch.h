// Statement dispatch and the run slice.
#pragma once

#include <cstdint>

namespace qrv {

// A command's handler: reads its parameters, returns 0 or an error number.
using CommandHandler = int (*)();

constexpr int PROGCMD_COUNT = 45;
constexpr int EXTCMD_COUNT = 77;

// Handlers by token code; codes without one answer error 1. The command
// layer installs its table (commands/command_table.cpp) once at start-up.
struct CommandTable {
    CommandHandler prog[PROGCMD_COUNT] = {};
    CommandHandler ext[EXTCMD_COUNT] = {};
};
void installCommandTable(CommandTable const& table);

// Executes the statement at the current token; returns 0 or an error number.
int dispatchStatement();

// Runs statements until one sets a slice result; returns it (never 0).
int32_t runSlice();

#ifdef QRV_FUZZING
// Fuzzed programs loop for ever easily: with a budget, a slice ends (as if
// the program ended) after that many statements. 0 = no limit.
extern uint32_t g_fuzzStatementBudget;
#endif

// Window and control events redirect the program through these.
void setPendingJump(int32_t label);
int32_t exitLabel();
void clearExitLabel();

} // namespace qrv
