/*
 * Gathers two separate measures of a run and prints them as one report: calls and nanoseconds per
 * command, added up through the count functions, and samples of the code position, taken by a
 * second thread. The interpreter publishes its position in one atomic and the thread counts
 * positions under a lock. When a program goes, its positions are turned into file and line while
 * its debug information still exists. Positions mean something only within one program, so they
 * must be resolved and emptied before another one loads. begin clears all earlier results; finish
 * resolves the last program and joins the thread before it prints.
 */
#include "interp/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/objfile.h"
#include "base/token.h"
#include "interp/debug_info.h"
#include "interp/handlers.h"
#include "interp/vm.h"

namespace qrv::profile {

bool g_enabled = false;
std::atomic<uint32_t> g_at { NOWHERE };

namespace {

struct Bucket {
    uint64_t calls = 0;
    uint64_t ns = 0;
};

// Key: token type in the high half, code in the low half.
std::unordered_map<uint64_t, Bucket> g_buckets;
Bucket g_fast;
std::string g_path;
uint64_t g_start = 0;

// Asks bucketName for the label of the g_fast row, which has no token type of its own.
constexpr int FAST_TYPE = -1;

// Samples of where the interpreter is, taken by a thread of their own
// (statistical, as sampling profilers are: the run itself reads no clock
// for them). Per program: code position -> samples; per source line, over
// all programs of the run.
#ifdef _WIN32
// Shorter sleeps return at once there: the sampler would spin.
constexpr auto SAMPLE_PERIOD = std::chrono::milliseconds(1);
#else
constexpr auto SAMPLE_PERIOD = std::chrono::microseconds(250);
#endif

struct LineBucket {
    uint64_t samples = 0;
    std::string statement; // the first statement sampled on the line
};

// The sampling thread and the interpreter's side both touch stopping, positions and total, so the
// lock guards these while the thread runs. The sampling thread leaves lines alone.
struct Sampler {
    std::mutex lock;
    bool stopping = false;
    std::unordered_map<uint32_t, uint64_t> positions; // under lock
    uint64_t total = 0; // every sample, the host's too (under lock)
    std::map<std::pair<std::string, uint32_t>, LineBucket> lines; // file and line
    std::thread thread;
    // Destroying a std::thread that is still joinable terminates the process, so an exit that
    // skipped finish must join here.
    ~Sampler() { halt(); }
    void halt()
    {
        if (!thread.joinable())
            return;
        {
            // Released before the join: the sampler needs the lock to see stopping, and the join
            // would wait forever if it were held.
            std::lock_guard hold(lock);
            stopping = true;
        }
        thread.join();
    }
};
Sampler g_sampler;

void sample()
{
    std::unique_lock hold(g_sampler.lock);
    for (;;) {
        // A timed wait on a condition took no samples at all on Windows:
        // sleep, then take the sample under the lock.
        hold.unlock();
        std::this_thread::sleep_for(SAMPLE_PERIOD);
        hold.lock();
        if (g_sampler.stopping)
            return;
        // Counted while the host runs too. With 1000 samples, 400 of them NOWHERE and 150 on one
        // line, that line gets 15% of the run, not 25% of the script's part.
        ++g_sampler.total;
        uint32_t pos = g_at.load(std::memory_order_relaxed);
        if (pos != NOWHERE)
            ++g_sampler.positions[pos];
    }
}

void startSampler()
{
    // Once the old thread is joined nobody else uses the fields, so they are reset without the
    // lock. Assigning to a thread that is still joinable would also terminate the process.
    g_sampler.halt();
    g_sampler.stopping = false;
    g_sampler.positions.clear();
    g_sampler.lines.clear();
    g_sampler.total = 0;
    g_at.store(NOWHERE, std::memory_order_relaxed);
    g_sampler.thread = std::thread(sample);
}

std::string bucketName(int type, int32_t code)
{
    switch (type) {
    case FAST_TYPE:
        return "(fast forms: assignments, loops)";
    case TK_VAR:
        return "(assignment)";
    case TK_END:
        return "(end of code)";
    case TK_IFCMD:
        return code == 0 ? "if" : "else";
    case TK_USERCMD:
        return "(user command #" + std::to_string(code - TABLE_TOKEN_BASE) + ")";
    case TK_DLLFUNC:
        return "(plug-in function #" + std::to_string(code - TABLE_TOKEN_BASE) + ")";
    default: {
        std::string_view name = commandName(type, code);
        return name.empty() ? "(type " + std::to_string(type) + " code " + std::to_string(code) + ")"
                            : std::string(name);
    }
    }
}

// Time per source line, estimated from the samples: a line's share of all
// samples is its share of the run.
void writeLines(FILE* out, uint64_t totalNs)
{
    if (g_sampler.lines.empty() || g_sampler.total == 0)
        return;
    std::vector<std::pair<std::string, LineBucket const*>> rows;
    for (auto const& [where, b] : g_sampler.lines)
        rows.emplace_back(where.first + ":" + std::to_string(where.second), &b);
    std::sort(rows.begin(), rows.end(), [](auto const& a, auto const& b) {
        return a.second->samples != b.second->samples ? a.second->samples > b.second->samples : a.first < b.first;
    });
    // Uses the real spacing of the samples, as sleeps last longer than SAMPLE_PERIOD. A run of 2 s
    // with 4000 samples gives 500000 ns each, so 30 samples print as 15.000 ms and 0.75%.
    double const nsPerSample = static_cast<double>(totalNs) / static_cast<double>(g_sampler.total);
    std::fprintf(out, "\n%-36s %12s %12s %7s  %s\n", "line", "samples", "total ms", "share", "statement");
    for (auto const& [name, b] : rows) {
        std::fprintf(out, "%-36s %12llu %12.3f %6.2f%%  %s\n", name.c_str(),
            static_cast<unsigned long long>(b->samples), static_cast<double>(b->samples) * nsPerSample / 1e6,
            100.0 * static_cast<double>(b->samples) / static_cast<double>(g_sampler.total), b->statement.c_str());
    }
}

} // namespace

uint64_t now()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void begin()
{
    char const* path = std::getenv("QRV_PROFILE");
    g_enabled = path && *path;
    if (!g_enabled)
        return;
    g_path = path;
    g_buckets.clear();
    g_fast = {};
    g_start = now();
    startSampler();
}

void programEnds()
{
    if (!g_enabled)
        return;
    // Held until the positions are cleared, so no sample can arrive between resolving and clearing
    // and be lost.
    std::lock_guard hold(g_sampler.lock);
    Program const& p = vm.prog;
    DebugInfo debug = readDebugInfo(std::span<uint8_t const>(p.debug, p.debug ? p.debugBytes : 0));
    if (debug.valid && p.code) {
        CodeView view;
        view.code = std::span<uint16_t const>(p.code, p.codeWords + CODE_PADDING);
        view.data = std::span<uint8_t const>(reinterpret_cast<uint8_t const*>(p.data), p.data ? p.dataBytes : 0);
        view.functions = std::span<uint8_t const>(p.functions, p.functions ? p.functionBytes : 0);
        view.debug = &debug;
        for (auto const& [pos, n] : g_sampler.positions) {
            uint32_t line = pos < p.codeWords ? sourceLineAt(debug, pos) : 0;
            if (line == 0)
                continue;
            LineBucket& b = g_sampler.lines[{ debug.file, line }];
            b.samples += n;
            if (b.statement.empty())
                b.statement = statementText(view, pos);
        }
    }
    // Emptied even without debug information, because the next program uses the same numbers for
    // other statements.
    g_sampler.positions.clear();
}

void countStatement(int type, int32_t code, uint64_t ns)
{
    // Going through uint32_t keeps the sign of a negative code out of the type half: type 5 with
    // code -1 gives 0x00000005FFFFFFFF.
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(code);
    Bucket& b = g_buckets[key];
    ++b.calls;
    b.ns += ns;
}

void countFastStatements(uint32_t count, uint64_t ns)
{
    g_fast.calls += count;
    g_fast.ns += ns;
}

void finish()
{
    if (!g_enabled)
        return;
    programEnds(); // when the program is still there
    // After the join, writeLines can read the sampler's fields without the lock.
    g_sampler.halt();
    g_enabled = false;
    // At least 1, because the shares are divided by it.
    uint64_t total = std::max<uint64_t>(now() - g_start, 1);

    struct Row {
        std::string name;
        Bucket b;
    };
    std::vector<Row> rows;
    uint64_t counted = 0;
    for (auto const& [key, b] : g_buckets) {
        rows.push_back({ bucketName(static_cast<int>(key >> 32), static_cast<int32_t>(key & 0xFFFFFFFFu)), b });
        counted += b.ns;
    }
    if (g_fast.calls) {
        rows.push_back({ bucketName(FAST_TYPE, 0), g_fast });
        counted += g_fast.ns;
    }
    // Time that no bucket accounts for: 10 ms in all with 7 ms counted leaves 3 ms. The comparison
    // keeps the unsigned subtraction from wrapping.
    rows.push_back({ "(host: present, events, waits)", { 0, total > counted ? total - counted : 0 } });
    std::sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) { return a.b.ns > b.b.ns; });

    FILE* out = g_path == "-" ? stderr : std::fopen(g_path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "qrvrun: cannot write the profile to %s\n", g_path.c_str());
        return;
    }
    std::fprintf(out, "%-36s %12s %12s %10s %7s\n", "command", "calls", "total ms", "ns/call", "share");
    for (Row const& r : rows) {
        double perCall = r.b.calls ? static_cast<double>(r.b.ns) / static_cast<double>(r.b.calls) : 0.0;
        std::fprintf(out, "%-36s %12llu %12.3f %10.1f %6.2f%%\n", r.name.c_str(),
            static_cast<unsigned long long>(r.b.calls), static_cast<double>(r.b.ns) / 1e6, perCall,
            100.0 * static_cast<double>(r.b.ns) / static_cast<double>(total));
    }
    std::fprintf(out, "%-36s %12s %12.3f\n", "(whole run)", "", static_cast<double>(total) / 1e6);
    writeLines(out, total);
    if (out != stderr)
        std::fclose(out);
}

} // namespace qrv::profile
