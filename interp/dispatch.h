// Statement dispatch and the run slice.
#pragma once

#include <cstdint>

namespace qrv {

// Executes the statement at the current token; returns 0 or an error number.
int dispatchStatement();

// Runs statements until one sets a slice result; returns it (never 0).
int32_t runSlice();

// Window and control events redirect the program through these.
void setPendingJump(int32_t label);
int32_t exitLabel();
void clearExitLabel();

} // namespace qrv
