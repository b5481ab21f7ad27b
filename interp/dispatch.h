// Statement dispatch and the run slice.
#pragma once

#include <cstdint>

namespace qrv {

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
