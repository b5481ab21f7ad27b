#include "interp/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/objfile.h"
#include "base/token.h"
#include "interp/handlers.h"

namespace qrv::profile {

bool g_enabled = false;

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

constexpr int FAST_TYPE = -1;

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
}

void countStatement(int type, int32_t code, uint64_t ns)
{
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
    g_enabled = false;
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
    if (out != stderr)
        std::fclose(out);
}

} // namespace qrv::profile
