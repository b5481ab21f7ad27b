// Notes of errors and the report of the statement that failed.
#include "interp/error_report.h"

#include "interp/debug_info.h"
#include "interp/error_catalog.h"
#include "interp/vm.h"

namespace qrv {

namespace {

// These two hold the last failure: setFailedStatement overwrites them and takeErrorReport reads
// them without clearing them, so they keep their values until the next failing statement.
int g_failedNumber = 0;
uint32_t g_failedStart = 0;
std::vector<std::string> g_names;
// Kept apart from g_names being empty, because a program whose debug information yields no names
// would otherwise be read again at each error.
bool g_namesRead = false;

std::span<uint8_t const> section(void const* p, size_t bytes)
{
    // A null pointer gives an empty span whatever bytes says, so the readers below need no null
    // checks of their own.
    return p ? std::span<uint8_t const>(static_cast<uint8_t const*>(p), bytes) : std::span<uint8_t const>();
}

} // namespace

std::string variableName(VarRecord const* var)
{
    Program const& p = vm.prog;
    // The index below is a pointer difference, which has a meaning only for records inside the
    // program's table, so anything else gets a neutral name first.
    if (!var || !p.vars || var < p.vars || var >= p.vars + p.varCount)
        return "a variable";
    auto const index = static_cast<size_t>(var - p.vars);
    // Errors may repeat in a loop under errskip: read the names once per program.
    if (!g_namesRead) {
        g_names = readDebugInfo(section(p.debug, p.debugBytes)).variables;
        g_namesRead = true;
    }
    // The list may be shorter than the variable table or have blanks: variable 3 without a name
    // becomes "v3".
    if (index < g_names.size() && !g_names[index].empty())
        return g_names[index];
    return "v" + std::to_string(index);
}

void forgetProgramNames()
{
    g_names.clear();
    // Without this reset the next program's errors would be reported under the names of the
    // released one.
    g_namesRead = false;
}

int currentParameterNumber()
{
    return vm.paramNumber;
}

void setFailedStatement(int number, uint32_t statementStart)
{
    g_failedNumber = number;
    g_failedStart = statementStart;
}

ErrorReport takeErrorReport(std::string const& objectName)
{
    ErrorReport r;
    r.number = g_failedNumber;
    r.meaning = errorMeaning(g_failedNumber);
    // A note made for another number, say by an error that was passed over earlier, must not be
    // shown here. It is forgotten in either case, so that it cannot join a later report.
    if (notedErrorNumber() == g_failedNumber)
        r.detail = notedErrorDetail();
    forgetNotedError();

    Program const& p = vm.prog;
    DebugInfo debug = readDebugInfo(section(p.debug, p.debugBytes));
    if (p.code) {
        CodeView view;
        // The padding after the code holds end tokens; the view may read them.
        view.code = std::span<uint16_t const>(p.code, p.codeWords + CODE_PADDING);
        view.data = section(p.data, p.dataBytes);
        view.functions = section(p.functions, p.functionBytes);
        // The view points at the local debug, which therefore has to outlive it.
        view.debug = debug.valid ? &debug : nullptr;
        if (g_failedStart < p.codeWords)
            r.statement = statementText(view, g_failedStart);
        // A long assignment list says enough in its first line's worth.
        if (constexpr size_t LIMIT = 160; r.statement.size() > LIMIT)
            r.statement = r.statement.substr(0, LIMIT - 4) + " ...";
    }
    uint32_t line = debug.valid ? sourceLineAt(debug, g_failedStart) : 0;
    r.located = line != 0;
    if (r.located) {
        r.location = debug.file + ":" + std::to_string(line);
        // A return position is the statement after the call.
        for (int i = vm.returnDepth; i-- > 0;) {
            // Stepping back one word from the return position lands inside the calling statement.
            // A position of 0 has no word before it and would wrap round, so it is skipped. With a
            // depth of 2, entry 1 is listed before entry 0.
            uint32_t const back = vm.returnStack[i];
            if (uint32_t const at = back ? sourceLineAt(debug, back - 1) : 0)
                r.callers.push_back(debug.file + ":" + std::to_string(at));
        }
    } else
        r.location = objectName + ", code word " + std::to_string(g_failedStart);
    return r;
}

std::string ErrorReport::text() const
{
    std::string out = location + ": error " + std::to_string(number) + ": " + meaning;
    if (!detail.empty())
        out += ": " + detail;
    out += '\n';
    if (!statement.empty())
        out += "    " + statement + '\n';
    for (std::string const& caller : callers)
        out += "  called from " + caller + '\n';
    if (!located)
        out += "    (compile with qrvc -g to see the source file and line)\n";
    return out;
}

std::string ErrorReport::boxLine() const
{
    std::string out = location + ": " + meaning;
    if (!detail.empty())
        out += ": " + detail;
    return out;
}

} // namespace qrv
