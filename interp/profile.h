// Time spent per command, for finding where a script spends its time.
// QRV_PROFILE=<file> in the environment switches it on when the runtime
// starts ("-" is the error stream); the table is written when the run ends.
// Off, it costs one test of a flag per statement that has no fast form.
#pragma once

#include <atomic>
#include <cstdint>

namespace qrv::profile {

extern bool g_enabled;

// Where the interpreter is, read by the sampler that attributes time to
// source lines: the code position of the statement running, NOWHERE while
// the host runs. One relaxed store per statement while profiling, and no
// clock read: time per line comes from samples taken every little while.
constexpr uint32_t NOWHERE = UINT32_MAX;
extern std::atomic<uint32_t> g_at;
inline void at(uint32_t pos)
{
    g_at.store(pos, std::memory_order_relaxed);
}
// Before the program goes (end or chain): its samples get their source
// lines from its debug information (none without it).
void programEnds();

// Reads the setting and starts the run's clock.
void begin();
// Nanoseconds of a monotonic clock.
uint64_t now();
// One statement of token type and code took ns nanoseconds.
void countStatement(int type, int32_t code, uint64_t ns);
// A run of statements in their fast forms.
void countFastStatements(uint32_t count, uint64_t ns);
// Writes the table: calls, time and share of the run per command, the rest
// of the run's time as the host's (presenting, events, waits); then, for
// programs with debug information, the time and share per source line.
void finish();

} // namespace qrv::profile
