// Fuzz target: whole programs. The input's bytes choose a well-formed script
// built from the command table (every command, parameters drawn from boundary
// values, nested blocks and loops, labels, user commands); the compiler turns
// it into an object file, and the runtime runs it headless, in this process,
// with scripted events taken from the input as well.
//
// No run hangs: a slice ends the program after a statement budget, and the
// event service wrapped around the headless one ends the run after a span of
// virtual time, a number of event requests or a second of real time (so
// waiting loops end too).
//
// The program runs in a scratch directory a few levels below a fresh
// temporary directory, so that its file commands (even with "..") only ever
// touch scratch files; the directory libFuzzer was started in is restored
// after every run, so relative corpus and artifact paths keep working.
//
// QRV_PROGRAM_FUZZ_PRINT=1 prints each generated script and event file to
// standard error: running the fuzzer on one crash input that way gives the
// reproducer as script text.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "interp/dispatch.h"
#include "platform/platform.h"
#include "services/picture/readers.h"
#include "tools/qrvc/compiler.h"

namespace {

namespace stdfs = std::filesystem;

// ---------------------------------------------------------------------------
// The command table, as the compiler sees it.

struct CommandRow {
    char const* name;
    char const* params;
};

constexpr CommandRow COMMANDS[] = {
#define QRV_COMMAND(type, code, name, handler, params) { #name, params },
#include "interp/commands.def"
#undef QRV_COMMAND
};

constexpr char const* SYSVARS[] = {
#define QRV_SYSVAR(code, name) #name,
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

enum class Param { Label, Var, Str, Value, Optional };

std::vector<Param> paramsOf(std::string_view doc)
{
    std::vector<Param> out;
    while (!doc.empty()) {
        size_t const comma = doc.find(',');
        std::string_view item = doc.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        if (!item.empty()) {
            out.push_back(item == "label"                      ? Param::Label
                    : item == "var"                            ? Param::Var
                    : item == "str"                            ? Param::Str
                    : item.find('=') != std::string_view::npos ? Param::Optional
                                                               : Param::Value);
        }
        if (comma == std::string_view::npos)
            break;
        doc.remove_prefix(comma + 1);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading choices from the input; past its end every choice is 0, which the
// generator treats as "stop here".

class Input {
public:
    Input(uint8_t const* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint32_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t pick(uint32_t n) { return n ? byte() % n : 0; }
    bool empty() const { return m_pos >= m_size; }

private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr char const* INTS[] = { "0", "-1", "1", "0x7fffffff", "0x80000000", "65536", "65535", "255", "256", "2",
    "-32768", "32767", "640", "480", "16", "7", "8", "64", "100", "0xffffffff", "-2147483647", "3", "31", "32" };

// Relative names only, without separators: the program's files stay in its
// scratch directory.
constexpr char const* TEXTS[] = { "", "a", "x.txt", "pic.bmp", "pic.jpg", "pic.mag", "start.ax", "data.dpm", "*.*",
    "sound.wav", "ab\\ncd\\r\\nef", "\\x81\\x5c", "\\x82\\xa0\\x82\\xa2", "MS Gothic", "%d", "sub", "-1", "12abc",
    "\\t\\t", "." };

// Commands left out while a fault they reach is open, so that every run does
// not stop at the same place (name and fault, one line each). Take a command
// out of this list once its fault is mended.
constexpr std::string_view KNOWN_FAULTS[] = { "" };

constexpr int VARIABLES = 6;
constexpr int LABELS = 4;
constexpr int MAX_DEPTH = 4;

class Generator {
public:
    explicit Generator(Input& in)
        : m_in(in)
    {
    }

    std::string program()
    {
        // User commands: two argument lists that cover every argument kind.
        std::string body = block(0, 48);
        std::string out;
        for (int l = 0; l < LABELS; ++l) {
            if (m_labelPlaced[l])
                continue;
            m_labelPlaced[l] = true;
            body += "*l" + std::to_string(l) + "\n" + block(1, 4) + (m_in.pick(2) ? "return\n" : "end\n");
        }
        out += body + "end\n";
        out += "#cmd c0 int a0, str a1, int a2\n" + block(1, 6) + "return\n";
        out += "#cmd c1 var a3, int a4\n" + block(1, 6) + "return\n";
        return out;
    }

    // Lines of the headless event file.
    std::string events()
    {
        static char const* const ACTIONS[] = { "click 0 left", "key a", "key space", "keydown shift", "move 0 10 10",
            "close 0", "objclick 0 0", "objclick 0 1", "objtype 0 0 12ab", "objtype 0 1 \"\"", "objpick 0 1 0",
            "objcheck 0 2 1", "objfocus 0 0", "answer yes", "answer cancel", "filedialog x.txt", "filedialog cancel",
            "colordialog 1 2 3", "medianotify", "focus none", "focus 0", "scroll 0 v 1", "click 1 right", "close 1" };
        std::string out;
        uint32_t when = 0;
        int const n = static_cast<int>(m_in.pick(6));
        for (int i = 0; i < n; ++i) {
            when += m_in.pick(4) * 50;
            out += (m_in.pick(4) ? std::to_string(when) : std::string("wait")) + " "
                + ACTIONS[m_in.pick(std::size(ACTIONS))] + "\n";
        }
        return out;
    }

private:
    std::string block(int depth, int limit)
    {
        std::string out;
        int const n = 1 + static_cast<int>(m_in.pick(static_cast<uint32_t>(limit)));
        for (int i = 0; i < n && !m_in.empty(); ++i)
            out += statement(depth);
        return out.empty() ? "mes\n" : out;
    }

    std::string var()
    {
        std::string v = "v" + std::to_string(m_in.pick(VARIABLES));
        switch (m_in.pick(6)) {
        case 0:
            return v + "." + INTS[m_in.pick(std::size(INTS))];
        case 1:
            return v + ".v" + std::to_string(m_in.pick(VARIABLES));
        case 2:
            return v + ".cnt";
        default:
            return v;
        }
    }

    std::string text()
    {
        if (m_in.pick(8) == 0)
            return "\"" + std::string(m_in.pick(2) ? 255 : 4000, 'x') + "\"";
        return std::string("\"") + TEXTS[m_in.pick(std::size(TEXTS))] + "\"";
    }

    std::string atom()
    {
        switch (m_in.pick(8)) {
        case 0:
        case 1:
            return var();
        case 2:
            return SYSVARS[m_in.pick(std::size(SYSVARS))];
        case 3:
            return text();
        default:
            return INTS[m_in.pick(std::size(INTS))];
        }
    }

    std::string expr(int depth = 0)
    {
        static char const* const OPS[]
            = { "+", "-", "*", "/", "\\", "&", "|", "^", "=", "!=", "<", ">", "<=", ">=", "<<", ">>" };
        std::string out = atom();
        int const n = static_cast<int>(m_in.pick(4));
        for (int i = 0; i < n; ++i) {
            out += std::string(" ") + OPS[m_in.pick(std::size(OPS))] + " ";
            out += depth < 3 && m_in.pick(6) == 0 ? "(" + expr(depth + 1) + ")" : atom();
        }
        return out;
    }

    std::string label() { return "*l" + std::to_string(m_in.pick(LABELS)); }

    std::string command()
    {
        static std::vector<CommandRow> const rows = [] {
            std::vector<CommandRow> r;
            for (auto const& c : COMMANDS) {
                std::string_view const n = c.name;
                // Loops are written as whole structures by statement().
                bool const structural = n == "repeat" || n == "loop" || n == "continue";
                bool known = false;
                for (std::string_view k : KNOWN_FAULTS)
                    known = known || (!k.empty() && n == k);
                if (!structural && !known)
                    r.push_back(c);
            }
            return r;
        }();
        CommandRow const& row = rows[m_in.pick(static_cast<uint32_t>(rows.size()))];
        std::vector<Param> const params = paramsOf(row.params);
        // Trailing parameters that have defaults are left out now and then.
        size_t required = params.size();
        while (required > 0 && params[required - 1] == Param::Optional)
            --required;
        size_t const count = m_in.pick(4) == 0
            ? required + m_in.pick(static_cast<uint32_t>(params.size() - required + 1))
            : params.size();
        std::string out = row.name;
        for (size_t i = 0; i < count; ++i) {
            out += i == 0 ? " " : ", ";
            switch (params[i]) {
            case Param::Label:
                out += label();
                break;
            case Param::Var:
                out += var();
                break;
            case Param::Str:
                out += m_in.pick(3) ? text() : expr();
                break;
            case Param::Optional:
                if (m_in.pick(5) == 0)
                    break; // the default
                [[fallthrough]];
            case Param::Value:
                out += expr();
                break;
            }
        }
        return out;
    }

    std::string statement(int depth)
    {
        bool const nest = depth < MAX_DEPTH;
        switch (m_in.pick(16)) {
        case 0:
            if (nest) {
                std::string out = "if " + expr() + " {\n" + block(depth + 1, 6) + "}";
                if (m_in.pick(2))
                    out += " else {\n" + block(depth + 1, 6) + "}";
                return out + "\n";
            }
            break;
        case 1:
            return "if " + expr() + " : " + command() + (m_in.pick(2) ? " : else : " + command() : "") + "\n";
        case 2:
            if (nest) {
                std::string out = "repeat";
                if (m_in.pick(4))
                    out += " " + expr() + (m_in.pick(2) ? ", " + expr() : "");
                out += "\n" + block(depth + 1, 6);
                static char const* const EXITS[] = { "", "break\n", "continue\n", "if cnt > 3 : break\n" };
                return out + EXITS[m_in.pick(std::size(EXITS))] + "loop\n";
            }
            break;
        case 3: {
            int const l = static_cast<int>(m_in.pick(LABELS));
            if (!m_labelPlaced[l]) {
                m_labelPlaced[l] = true;
                return "*l" + std::to_string(l) + "\n";
            }
            return "gosub *l" + std::to_string(l) + "\n";
        }
        case 4:
            return "c0 " + expr() + ", " + text() + ", " + expr() + "\n";
        case 5:
            return "c1 " + var() + ", " + expr() + "\n";
        case 6: {
            static char const* const OPS[] = { " = ", " += ", " -= " };
            int const op = static_cast<int>(m_in.pick(std::size(OPS)));
            std::string out = var() + OPS[op] + expr();
            if (op == 0 && m_in.pick(4) == 0)
                out += ", " + expr(); // a list: only plain stores take one
            return out + "\n";
        }
        case 7:
            return var() + (m_in.pick(2) ? "++" : "--") + "\n";
        default:
            break;
        }
        return command() + "\n";
    }

    Input& m_in;
    bool m_labelPlaced[LABELS] = {};
};

// ---------------------------------------------------------------------------
// The run: the headless backend with an event service that ends the run
// after a span of virtual time or a number of event requests.

constexpr uint32_t STATEMENT_BUDGET = 2000; // per slice; an exhausted slice ends the program
constexpr uint32_t VIRTUAL_MS = 30000;
constexpr int EVENT_REQUESTS = 500;
// Drawing statements on large screens are slow under the sanitizers: a run
// that waits again and again also ends after this much real time.
constexpr auto REAL_TIME = std::chrono::milliseconds(1000);

class BoundedEvents : public qrv::platform::EventService {
public:
    explicit BoundedEvents(std::unique_ptr<qrv::platform::EventService> inner)
        : m_inner(std::move(inner))
        , m_start(m_inner->tickCount())
        , m_realStart(std::chrono::steady_clock::now())
    {
    }
    uint32_t tickCount() override { return m_inner->tickCount(); }
    bool nextEvent(qrv::platform::Event& e, qrv::platform::WaitMode mode, uint32_t deadline) override
    {
        if (++m_requests > EVENT_REQUESTS || m_inner->tickCount() - m_start > VIRTUAL_MS
            || std::chrono::steady_clock::now() - m_realStart > REAL_TIME) {
            e = {};
            e.type = qrv::platform::EventType::Quit;
            return true;
        }
        return m_inner->nextEvent(e, mode, deadline);
    }
    void setTimer(uint32_t ms) override { m_inner->setTimer(ms); }
    void killTimer() override { m_inner->killTimer(); }
    void postQuit(int code) override { m_inner->postQuit(code); }
    void localTime(int parts[8]) override { m_inner->localTime(parts); }

private:
    std::unique_ptr<qrv::platform::EventService> m_inner;
    uint32_t m_start;
    std::chrono::steady_clock::time_point m_realStart;
    int m_requests = 0;
};

struct Setup {
    stdfs::path home; // where libFuzzer runs
    stdfs::path root; // removed at exit
    stdfs::path scratch; // the program's current directory
    bool print = false;
};

Setup& setup()
{
    static Setup s = [] {
        Setup r;
        r.home = stdfs::current_path();
        r.root = stdfs::temp_directory_path() / ("qrv-program-fuzz-" + std::to_string(getpid()));
        r.scratch = r.root / "a" / "b" / "c" / "run";
        r.print = std::getenv("QRV_PROGRAM_FUZZ_PRINT") != nullptr;
        qrv::g_fuzzStatementBudget = STATEMENT_BUDGET;
        std::atexit([] { stdfs::remove_all(setup().root); });
        return r;
    }();
    return s;
}

void runHeadless(std::string const& events)
{
    Setup const& s = setup();
    {
        std::ofstream(s.scratch / "events.txt") << events;
    }
    setenv("QRV_EVENTS", (s.scratch / "events.txt").c_str(), 1);
    unsetenv("QRV_DUMP");
    unsetenv("QRV_TRACE");
    auto backend = qrv::platform::createBackend("headless");
    if (!backend)
        __builtin_trap(); // the event file is ours: it must load
    // The text service (fonts) is costly to make: keep one for all runs.
    static std::unique_ptr<qrv::platform::TextService> text;
    if (text)
        backend->text = std::move(text);
    backend->events = std::make_unique<BoundedEvents>(std::move(backend->events));
    qrv::platform::setBackend(std::move(backend));
    qrv::picture::installPictureReaders();
    stdfs::current_path(s.scratch);
    qrv::runRuntime("qrvrun fuzz.ax", s.scratch.string());
    stdfs::current_path(s.home);
    text = std::move(qrv::platform::backend().text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Setup const& s = setup();
    Input in(data, size);
    Generator gen(in);
    std::string const events = gen.events();
    std::string const source = gen.program();
    if (s.print)
        std::fprintf(stderr, "---- events\n%s---- script\n%s----\n", events.c_str(), source.c_str());

    std::vector<uint8_t> object;
    std::vector<qrv::compiler::Diagnostic> diagnostics;
    if (!qrv::compiler::compile(source, "fuzz.qrv", {}, object, diagnostics)) {
        // The generator writes only what the language allows.
        for (auto const& d : diagnostics)
            std::fprintf(stderr, "%s\n", qrv::compiler::formatDiagnostic(d).c_str());
        __builtin_trap();
    }

    std::error_code ec;
    stdfs::remove_all(s.scratch, ec);
    stdfs::create_directories(s.scratch);
    {
        std::ofstream out(s.scratch / "fuzz.ax", std::ios::binary);
        out.write(reinterpret_cast<char const*>(object.data()), static_cast<std::streamsize>(object.size()));
    }
    runHeadless(events);
    return 0;
}
