// Time spent per command, for finding where a script spends its time.
// QRV_PROFILE=<file> in the environment switches it on when the runtime
// starts ("-" is the error stream); the table is written when the run ends.
// Off, it costs one test of a flag per statement that has no fast form.
#pragma once

#include <cstdint>

namespace qrv::profile {

extern bool g_enabled;

// Reads the setting and starts the run's clock.
void begin();
// Nanoseconds of a monotonic clock.
uint64_t now();
// One statement of token type and code took ns nanoseconds.
void countStatement(int type, int32_t code, uint64_t ns);
// A run of statements in their fast forms.
void countFastStatements(uint32_t count, uint64_t ns);
// Writes the table: calls, time and share of the run per command, the rest
// of the run's time as the host's (presenting, events, waits).
void finish();

} // namespace qrv::profile
