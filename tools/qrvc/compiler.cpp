// The script compiler: statements, blocks and expressions to token code, and
// the object file around it.
//
// Every block of the language becomes plain token code: if/else become
// TK_IFCMD tokens with raw skip words, repeat loops become repeat/loop with
// generated labels for break (loopexit) and continue, user commands become
// entries of the user-command table whose bodies start with memmap
// statements that bind the argument names.
#include "tools/qrvc/compiler.h"

#include "base/cp932.h"
#include "base/errors.h"
#include "base/objfile.h"
#include "base/token.h"
#include "tools/qrvc/lexer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace qrv::compiler {

namespace {

// ---------------------------------------------------------------------------
// Tables taken from the command table and the system variable list.

enum class ParamKind : uint8_t { Value, Int, Str, Var, Label };

// One parameter of a command: its kind, whether the command fails without
// it, and the run-time error it gives when handed a value of the other kind.
struct ParamRule {
    ParamKind kind = ParamKind::Value;
    bool required = false;
    int kindError = ERR_TYPE;
};

// One row as the command table spells it; params is still the plain text of the parameter column.
struct CommandRow {
    uint8_t type;
    int code;
    char const* name;
    char const* params;
};

// The table is included with a macro that keeps four of its columns and drops the handler, so the
// compiler needs nothing from the interpreter's functions. A command added to the table is known
// here after a rebuild.
constexpr CommandRow COMMAND_ROWS[] = {
#define QRV_COMMAND(type, code, name, handler, params) { type, code, #name, params },
#include "interp/commands.def"
#undef QRV_COMMAND
};

struct SysvarRow {
    int code;
    char const* name;
};

// Filled the same way as the command rows; #name turns the bare word of the list into its text.
constexpr SysvarRow SYSVAR_ROWS[] = {
#define QRV_SYSVAR(code, name) { code, #name },
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

// A command row with its parameter column already split into rules.
struct CommandInfo {
    uint8_t type = 0;
    int code = 0;
    std::string name;
    std::vector<ParamRule> params;
};

// Takes off blanks only, not tabs. The result is a view into the caller's text and lives no longer
// than that.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// One entry of the table's parameter column. "value" takes either kind
// (whatever its default); "name=default" takes the kind of its default, a
// quoted default being a text; a bare name is an integer the command cannot
// do without, and it reads anything else as missing.
ParamRule paramRule(std::string_view item)
{
    // The three bare kind words must match exactly and are tried first, since otherwise they would
    // be read as names of integers.
    if (item == "label")
        return { ParamKind::Label, true };
    if (item == "var")
        return { ParamKind::Var, true };
    if (item == "str")
        return { ParamKind::Str, true };
    // Without "=" find gives npos, and substr then takes the whole item as the name.
    size_t const eq = item.find('=');
    std::string_view const name = trimmed(item.substr(0, eq));
    if (name == "value")
        return { ParamKind::Value, false };
    if (eq == std::string_view::npos)
        return { ParamKind::Int, true, ERR_MISSING };
    // For example x=0 gives an optional integer and mode="r" an optional text, while a bare x was
    // returned above as a required integer.
    std::string_view const def = trimmed(item.substr(eq + 1));
    return { !def.empty() && def.front() == '"' ? ParamKind::Str : ParamKind::Int, false };
}

// Splits the parameter column at its commas: "x, y=0" gives a required integer and an optional
// one. Quotes are not looked at, so a default text in the table must hold no comma. An empty
// column gives no rules, which means a command without parameters.
std::vector<ParamRule> parseParamDoc(std::string_view doc)
{
    std::vector<ParamRule> rules;
    size_t start = 0;
    while (start < doc.size()) {
        // With no further comma the item runs to the end of the text and the loop stops after it.
        size_t comma = doc.find(',', start);
        std::string_view item = trimmed(doc.substr(start, comma == std::string_view::npos ? doc.npos : comma - start));
        if (!item.empty())
            rules.push_back(paramRule(item));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return rules;
}

// Built at the first call and then shared. If two rows had the same name, the later one would win.
std::map<std::string, CommandInfo> const& commandTable()
{
    static std::map<std::string, CommandInfo> const table = [] {
        std::map<std::string, CommandInfo> t;
        for (CommandRow const& row : COMMAND_ROWS)
            t[row.name] = CommandInfo { row.type, row.code, row.name, parseParamDoc(row.params) };
        return t;
    }();
    return table;
}

// Returns an optional so that a code of 0 stays different from "no such variable".
std::optional<int> sysvarCode(std::string const& name)
{
    for (SysvarRow const& row : SYSVAR_ROWS) {
        if (name == row.name)
            return row.code;
    }
    return std::nullopt;
}

// System variables from this code up hold texts, the others integers.
constexpr int FIRST_TEXT_SYSVAR = 96;

// Words that statement() compiles by itself. loop is not among them, because its code and
// parameters come from the command table.
bool isKeyword(std::string const& name)
{
    return name == "if" || name == "else" || name == "break" || name == "continue" || name == "end";
}

// Plug-in type code bits, by the names scripts may use in #func.
struct TypeBitName {
    char const* name;
    uint32_t value;
};
// The names are joined bit by bit, and some overlap: varptr | screen is 0x01 | 0x02 = 0x03, the
// same as varinfo, and resultbuf | archiveinfo is 0x30, the same as palette. "int" adds nothing
// and serves to write a code of 0.
constexpr TypeBitName TYPE_BIT_NAMES[] = {
    { "int", 0x00 },
    { "varptr", 0x01 },
    { "screen", 0x02 },
    { "varinfo", 0x03 },
    { "str2", 0x04 },
    { "resultbuf", 0x10 },
    { "archiveinfo", 0x20 },
    { "palette", 0x30 },
    { "livevar", 0x80 },
    { "exitcall", 0x100 },
};
// Comes to 0x1B7. declareFunction refuses a code with other bits, such as 0x08 or 0x40.
constexpr uint32_t KNOWN_TYPE_BITS = 0x03 | 0x04 | 0x30 | 0x80 | 0x100;

// Longest base name whose decorated form "_name@16" fits the runtime's
// 128-byte name buffer with its NUL.
constexpr size_t MAX_FUNCTION_NAME = 127 - 4;
// In bytes of the name as the lexer gives it; used for variables, labels, commands and functions
// alike.
constexpr size_t MAX_NAME = 63;
constexpr size_t MAX_DIAGNOSTICS = 50; // of each severity
// Eight open parentheses pass; the ninth is an error.
constexpr int MAX_PAREN_DEPTH = 8;
constexpr int MAX_USER_ARGS = 4;

// ---------------------------------------------------------------------------

enum class FrameKind : uint8_t { IfBlock, ElseBlock, IfLine, ElseLine, ElseIf, Repeat };

// One open block. Block kinds wait for "}", line kinds for the end of the line or an enclosing
// "}", Repeat for its loop. ElseIf stands for an else directly followed by an if: its own frame
// lies below that if's frame and is closed with the chain, not by a brace of its own.
struct Frame {
    FrameKind kind;
    size_t skipPos = 0; // position of the raw skip word (if and else frames)
    int line = 0;
    int column = 0;
    bool lineScope = false; // closes at the end of its line
    // break and continue refer to this label before loop gives it a position.
    int afterLabel = 0; // repeat: label of the statement after loop
};

// The position counts code words, and -1 means not defined yet. refLine and refColumn keep the
// first mention for the "undefined label" error; a refLine of 0 means not mentioned by name.
struct LabelInfo {
    std::string name; // empty for labels the compiler makes
    int32_t position = -1;
    int refLine = 0;
    int refColumn = 0;
};

// kinds and argNames run in parallel. line tells which #cmd line made the entry, and body is the
// code position of its first memmap, set when that line is compiled.
struct UserCommand {
    std::string name;
    std::vector<UserArgKind> kinds;
    std::vector<std::string> argNames;
    std::vector<int> argColumns;
    int line = 0;
    uint32_t body = 0;
};

// library is an index into the list of #lib lines. nameOffset stays 0 until run() has placed the
// names in the data section.
struct Function {
    std::string baseName; // spelling kept: export names are case-sensitive
    uint32_t library = 0;
    uint32_t typeCode = 0;
    uint32_t nameOffset = 0;
};

using Tokens = std::vector<LexToken>;

// What an expression is known to give. Variables may hold either kind, so
// only constants, system variables and what follows from them are known.
enum class Kind : uint8_t { None, Int, Text, Unknown };

// Compiles one source, once: nothing is reset between runs. run() splits the source into lines of
// tokens, scans the directives of all lines, then compiles line by line. m_line, m_tokens and
// m_pos say where the work stands, and m_frames holds the open blocks from line to line. Methods
// that return bool have reported their error before they return false; the caller then gives up
// the rest of the line, while compiling goes on to find more errors.
class Compiler {
public:
    // The diagnostics are kept by reference, so the caller's vector has to outlive the compiler.
    Compiler(std::string const& file, Options const& options, std::vector<Diagnostic>& diagnostics)
        : m_file(file)
        , m_debugInfo(options.debugInfo)
        , m_warnings(options.warnings)
        , m_diagnostics(diagnostics)
    {
        m_labels.push_back({}); // index 0 means "no label" to the runtime
    }

    bool run(std::string_view source, std::vector<uint8_t>& object);

private:
    // Diagnostics.
    bool error(int column, std::string message) { return errorAt(m_line, column, std::move(message)); }
    // Returns false in all cases, so that callers can write "return error(...)". From the 51st
    // error on nothing is stored, but the count still grows and m_failed still keeps the object
    // from being written.
    bool errorAt(int line, int column, std::string message)
    {
        if (m_errorCount++ < MAX_DIAGNOSTICS)
            m_diagnostics.push_back({ m_file, line, column, std::move(message) });
        m_failed = true;
        return false;
    }
    // A statement that compiles but can only fail when it runs.
    void warning(int column, std::string message)
    {
        // Warnings that are switched off are not even counted, so they cannot make run() fail.
        if (m_warnings == Warnings::Off)
            return;
        // Counts past the storage limit as well, since run() asks whether there was a warning when
        // warnings are to act as errors.
        if (m_warningCount++ < MAX_DIAGNOSTICS)
            m_diagnostics.push_back({ m_file, m_line, column, std::move(message), Severity::Warning });
    }

    // Code emission.
    uint32_t here() const { return static_cast<uint32_t>(m_code.size()); }
    void emit(uint8_t type, uint16_t flags, int32_t value)
    {
        // The label of continue carries the statement flag but starts nothing.
        if ((flags & FLAG_STMT) && type != TK_LABEL)
            m_lines.emplace_back(here(), static_cast<uint32_t>(m_line));
        // A token takes at most three code words; encodeToken tells how many it used.
        uint16_t words[3];
        int n = encodeToken(words, type, flags, value);
        m_code.insert(m_code.end(), words, words + n);
    }
    // The detour over unsigned char keeps marks above 0x7F, such as the one for "<=", from turning
    // into negative values.
    void emitMark(char mark, uint16_t flags) { emit(TK_MARK, flags, static_cast<unsigned char>(mark)); }
    // Reserves one word for a distance that is not known yet and returns its index. patchSkip
    // fills it in when the end of the part is reached.
    size_t emitSkipWord()
    {
        m_code.push_back(0);
        return m_code.size() - 1;
    }
    void patchSkip(size_t skipPos, int line, int column);

    // Names.
    int variable(std::string const& name, int column);
    int labelRef(std::string const& name, int column);
    int newLabel();
    bool defineLabel(int index, int column);
    bool addString(std::string const& bytes, uint32_t& offset);
    bool isVariableName(std::string const& name) const;
    bool checkNewName(std::string const& name, int column, char const* what);

    // Pre-scan of directives, so commands may be used before their definition.
    void prescanLine(Tokens const& t);
    void declareCommand(Tokens const& t);
    void declareLibrary(Tokens const& t);
    void declareFunction(Tokens const& t);

    // Statements.
    void compileLine(Tokens const& t);
    bool statement();
    bool assignment();
    bool ifStatement();
    bool elseStatement();
    bool closeBrace(int column);
    bool loopStatement();
    bool breakOrContinue(bool isContinue);
    bool commandCall(
        uint8_t type, int32_t value, std::string const& name, std::vector<ParamRule> const& rules, size_t maxParams);
    bool userCommandBody(Tokens const& t);
    void finishPendingElse();
    void closeChains();
    void closeLineScopes();
    void endLine();
    void endFile();

    // Parameters and expressions.
    size_t statementEnd(bool stopAtBrace) const;
    bool params(size_t end, std::string const& name, std::vector<ParamRule> const& rules, size_t maxParams);
    bool expression(size_t begin, size_t end, uint16_t flags, Kind* result = nullptr);
    Kind operandKind(size_t i) const;
    bool operand(size_t& i, size_t end, uint16_t& flags);
    bool indexChain(size_t& i, size_t end);
    bool variableParam(size_t begin, size_t end, uint16_t flags, std::string const& what);

    void writeObject(std::vector<uint8_t>& object) const;
    std::vector<uint8_t> debugSection() const;

    std::string m_file;
    bool m_debugInfo = false;
    Warnings m_warnings = Warnings::Off;
    std::vector<std::pair<uint32_t, uint32_t>> m_lines; // statement position, source line
    std::vector<Diagnostic>& m_diagnostics;
    bool m_failed = false;
    size_t m_errorCount = 0;
    size_t m_warningCount = 0;
    bool m_inCondition = false; // compiling an if condition: hints for a missing ':'

    // The code section as 16-bit words. Label positions, skip distances and line positions all
    // count these words, not bytes.
    std::vector<uint16_t> m_code;
    std::string m_data;
    // Text to its offset in m_data, so that equal texts are stored once.
    std::map<std::string, uint32_t> m_strings;
    // The index is the label's number in the code. Entries are added but not removed, so a number
    // stays valid.
    std::vector<LabelInfo> m_labels;
    std::map<std::string, int> m_labelIndex;
    // Name to number, in the order of first use. Names of command arguments go in here too, so an
    // argument shares its variable with the rest of the program.
    std::map<std::string, int> m_variables;
    std::vector<UserCommand> m_userCommands;
    std::map<std::string, int> m_userCommandIndex;
    std::vector<std::string> m_libraries;
    std::vector<Function> m_functions;
    std::map<std::string, int> m_functionIndex;

    // Innermost block last.
    std::vector<Frame> m_frames;
    std::optional<Frame> m_closedIf; // an if block whose "}" was the last thing compiled

    // The line being compiled.
    int m_line = 0;
    // Points into the lines held by run(), so references to tokens stay good while a line is
    // compiled.
    Tokens const* m_tokens = nullptr;
    size_t m_pos = 0;

    Tokens const& toks() const { return *m_tokens; }
    // False past the end of the line, so callers can look ahead without a check of their own.
    bool at(size_t i, Lex kind) const { return i < toks().size() && toks()[i].kind == kind; }
    bool atOp(size_t i, std::string_view op) const { return at(i, Lex::Op) && toks()[i].text == op; }
    bool atIdent(size_t i, std::string_view name) const { return at(i, Lex::Ident) && toks()[i].text == name; }
    // Past the last token it gives the column right after that token's text, so a missing part is
    // reported where it should stand: after "abc" in column 5 that is 8. On an empty line it is 1.
    int columnAt(size_t i) const
    {
        if (i < toks().size())
            return toks()[i].column;
        return toks().empty() ? 1 : toks().back().column + static_cast<int>(toks().back().text.size());
    }
};

// ---------------------------------------------------------------------------
// Names

bool Compiler::isVariableName(std::string const& name) const
{
    // The pre-scan has filled both index maps before the first statement is compiled, so a command
    // defined further down is already no variable name here.
    return !commandTable().contains(name) && !sysvarCode(name) && !isKeyword(name) && !m_userCommandIndex.contains(name)
        && !m_functionIndex.contains(name);
}

// The order decides which message a name gets. Variables need no check, because directives are
// scanned before the first variable has a number.
bool Compiler::checkNewName(std::string const& name, int column, char const* what)
{
    if (name.size() > MAX_NAME)
        return error(column, std::string(what) + " name '" + name + "' is too long (at most 63 characters)");
    if (isKeyword(name) || commandTable().contains(name))
        return error(column, "'" + name + "' is already a command of the language");
    if (sysvarCode(name))
        return error(column, "'" + name + "' is already a system variable");
    if (m_userCommandIndex.contains(name) || m_functionIndex.contains(name))
        return error(column, "'" + name + "' is already defined");
    return true;
}

int Compiler::variable(std::string const& name, int column)
{
    // The size before the insertion becomes the number, so numbers run from 0 without gaps;
    // debugSection depends on that.
    auto [it, inserted] = m_variables.try_emplace(name, static_cast<int>(m_variables.size()));
    // Tests for equality so that the error comes once, at the first variable too many. Compiling
    // goes on with the number, and the recorded error keeps the object from being written.
    if (inserted && m_variables.size() == OBJ_MAX_VARIABLES + 1)
        error(column,
            "too many variables: '" + name + "' is number " + std::to_string(OBJ_MAX_VARIABLES + 1)
                + ", a program has at most " + std::to_string(OBJ_MAX_VARIABLES));
    return it->second;
}

int Compiler::newLabel()
{
    // Makes a label without a name. Its position comes later from defineLabel.
    m_labels.push_back({});
    return static_cast<int>(m_labels.size()) - 1;
}

// Finds or makes the label of a name. Both uses and the definition come through here, so a label
// may be used before its line, and whichever comes first creates the entry.
int Compiler::labelRef(std::string const& name, int column)
{
    auto it = m_labelIndex.find(name);
    int index;
    if (it == m_labelIndex.end()) {
        index = newLabel();
        m_labels[index].name = name;
        m_labelIndex[name] = index;
    } else {
        index = it->second;
    }
    if (m_labels[index].refLine == 0) {
        m_labels[index].refLine = m_line;
        m_labels[index].refColumn = column;
    }
    return index;
}

// The label points at the next word to be emitted, so it must be defined before the code it stands
// for. Sharing the position with another label is fine; defining one label twice is not.
bool Compiler::defineLabel(int index, int column)
{
    if (m_labels[index].position >= 0)
        return error(column, "label *" + m_labels[index].name + " is defined twice");
    m_labels[index].position = static_cast<int32_t>(here());
    return true;
}

// Stores the text with a NUL after it. With "ab" first and "c" second the offsets are 0 and 3; a
// second "ab" gets 0 again and adds nothing.
bool Compiler::addString(std::string const& bytes, uint32_t& offset)
{
    auto it = m_strings.find(bytes);
    if (it != m_strings.end()) {
        offset = it->second;
        return true;
    }
    offset = static_cast<uint32_t>(m_data.size());
    m_data += bytes;
    m_data += '\0';
    m_strings[bytes] = offset;
    return true;
}

void Compiler::patchSkip(size_t skipPos, int line, int column)
{
    // Counts from the word after the skip word to the next word to be emitted: with the skip word
    // at 10 and the end at 15 the distance is 4.
    size_t skip = here() - skipPos - 1;
    if (skip > 0xFFFF) {
        errorAt(line, column, "if or else part too long (more than 65535 code words to skip)");
        return;
    }
    // May be called twice for one position: an if block is first closed as if no else followed,
    // and elseStatement then overwrites the distance.
    m_code[skipPos] = static_cast<uint16_t>(skip);
}

// ---------------------------------------------------------------------------
// Directives

void Compiler::prescanLine(Tokens const& t)
{
    if (t.empty() || t[0].kind != Lex::Directive)
        return;
    // The declare methods use at() and columnAt(), which read the line through this pointer.
    m_tokens = &t;
    std::string const& d = t[0].text;
    if (d == "cmd")
        declareCommand(t);
    else if (d == "lib")
        declareLibrary(t);
    else if (d == "func")
        declareFunction(t);
    else
        error(t[0].column, "unknown directive '#" + t[0].raw + "' (known: #cmd, #lib, #func)");
}

// #cmd name [kind arg [, kind arg]...]   kinds: int, var, str
void Compiler::declareCommand(Tokens const& t)
{
    // Each error returns before the command is entered, so a faulty #cmd line leaves no entry and
    // userCommandBody passes over it.
    if (!at(1, Lex::Ident)) {
        error(columnAt(1), "#cmd needs the name of the command");
        return;
    }
    UserCommand cmd;
    cmd.name = t[1].text;
    cmd.line = m_line;
    if (!checkNewName(cmd.name, t[1].column, "command"))
        return;
    // Reads pairs of kind and name: "#cmd put int x, str s" gives the kinds int and str with the
    // names x and s.
    size_t i = 2;
    while (i < t.size()) {
        if (!at(i, Lex::Ident) || !(t[i].text == "int" || t[i].text == "var" || t[i].text == "str")) {
            error(columnAt(i), "expected an argument kind: int, var or str");
            return;
        }
        UserArgKind kind = t[i].text == "int" ? UARG_INT : t[i].text == "var" ? UARG_VAR : UARG_STR;
        if (cmd.kinds.size() == MAX_USER_ARGS) {
            error(t[i].column, "too many arguments: a command takes at most 4");
            return;
        }
        if (cmd.kinds.size() >= 2 && kind != UARG_INT) {
            error(t[i].column, "only the first two arguments can be var or str; the third and fourth are int");
            return;
        }
        if (!at(i + 1, Lex::Ident)) {
            error(columnAt(i + 1), "expected the argument's name after '" + t[i].text + "'");
            return;
        }
        std::string const& argName = t[i + 1].text;
        // The command's own name is not in the index yet, so it is compared by hand.
        if (!isVariableName(argName) || argName == cmd.name) {
            error(t[i + 1].column, "'" + argName + "' cannot name an argument: it is a command or system variable");
            return;
        }
        if (argName.size() > MAX_NAME) {
            error(t[i + 1].column, "argument name '" + argName + "' is too long (at most 63 characters)");
            return;
        }
        cmd.kinds.push_back(kind);
        cmd.argNames.push_back(argName);
        cmd.argColumns.push_back(t[i + 1].column);
        i += 2;
        // After a comma another argument must follow, so a comma at the end of the line is an
        // error and not an empty argument.
        if (i < t.size()) {
            if (!at(i, Lex::Comma)) {
                error(columnAt(i), "expected ',' between arguments");
                return;
            }
            ++i;
            if (i >= t.size()) {
                error(columnAt(i), "expected an argument after ','");
                return;
            }
        }
    }
    // The place in the list becomes the command's number in the code and in the object's table, so
    // entries must keep their order.
    m_userCommandIndex[cmd.name] = static_cast<int>(m_userCommands.size());
    m_userCommands.push_back(std::move(cmd));
}

// #lib "name.dll"
void Compiler::declareLibrary(Tokens const& t)
{
    if (t.size() != 2 || t[1].kind != Lex::String) {
        error(columnAt(1), "#lib needs the library's file name as a text, for example #lib \"koru.dll\"");
        return;
    }
    std::string name = t[1].text;
    // Only the ASCII letters A to Z are changed; other bytes stay as they are.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (name.empty()) {
        error(t[1].column, "library name is empty");
        return;
    }
    // One byte of the table entry stays free for the NUL.
    if (name.size() > LIBRARY_NAME_SIZE - 1) {
        error(t[1].column, "library name '" + name + "' is too long for a table entry (at most 19 bytes)");
        return;
    }
    // Later #func lines belong to this entry. Naming a library again adds another entry and does
    // not return to the first.
    m_libraries.push_back(name);
}

// #func name ["export name"] typecode     typecode: numbers or bit names joined by | or +
void Compiler::declareFunction(Tokens const& t)
{
    if (m_libraries.empty()) {
        error(t[0].column, "#func needs a #lib line before it");
        return;
    }
    if (!at(1, Lex::Ident)) {
        error(columnAt(1), "#func needs the function's name");
        return;
    }
    Function f;
    // raw keeps the letters as written; the script's own lookup uses text instead.
    f.baseName = t[1].raw;
    size_t i = 2;
    // An optional text gives the export name when it differs from the
    // script's name for the function.
    if (at(i, Lex::String)) {
        std::string exportName = t[i].text;
        // Accepts the bytes 0x21 to 0x7E and refuses an empty name.
        bool plain = !exportName.empty();
        for (char c : exportName)
            plain = plain && static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
        if (!plain) {
            error(t[i].column, "export name must be printable ASCII without spaces");
            return;
        }
        if (exportName.size() > MAX_FUNCTION_NAME) {
            error(t[i].column, "export name is too long for the runtime's name buffer (at most 123 bytes)");
            return;
        }
        f.baseName = exportName;
        ++i;
    }
    // The #lib line nearest above owns the function.
    f.library = static_cast<uint32_t>(m_libraries.size() - 1);
    std::string name = t[1].text;
    if (!checkNewName(name, t[1].column, "function"))
        return;
    if (i >= t.size()) {
        error(columnAt(i), "#func needs a type code, for example #func k_pset screen");
        return;
    }
    size_t codeStart = i;
    uint32_t code = 0;
    // Parts and separators take turns, and the loop ends after a part, so "screen |" with nothing
    // behind it is an error. Both "|" and "+" join the bits: varinfo + livevar gives 0x83, and
    // naming a part twice changes nothing.
    for (;;) {
        if (at(i, Lex::Number)) {
            code |= static_cast<uint32_t>(t[i].value);
        } else if (at(i, Lex::Ident)) {
            bool found = false;
            for (TypeBitName const& b : TYPE_BIT_NAMES) {
                if (t[i].text == b.name) {
                    code |= b.value;
                    found = true;
                }
            }
            if (!found) {
                error(t[i].column, "unknown type code name '" + t[i].text + "'");
                return;
            }
        } else {
            error(columnAt(i), "expected a type code number or name");
            return;
        }
        ++i;
        if (i >= t.size())
            break;
        if (!atOp(i, "|") && !atOp(i, "+")) {
            error(columnAt(i), "expected '|' between type code parts");
            return;
        }
        ++i;
    }
    // Checked on the joined value, so it covers plain numbers as well as names.
    if (code & ~KNOWN_TYPE_BITS) {
        error(t[codeStart].column, "type code has bits without meaning");
        return;
    }
    // 0x80 alone is refused and 0x83 passes, however the low two bits came about.
    if ((code & 0x80) && (code & 3) != 3) {
        error(t[codeStart].column, "livevar (0x80) works only together with varinfo (3)");
        return;
    }
    f.typeCode = code;
    // As with user commands, the place in the list is the number that calls carry.
    m_functionIndex[name] = static_cast<int>(m_functions.size());
    m_functions.push_back(std::move(f));
}

// The body of a user command starts where its #cmd line stands: memmap
// statements bind each argument name to the call's argument.
bool Compiler::userCommandBody(Tokens const& t)
{
    // If a name is declared twice, the second line finds the first one's entry; the line number
    // tells them apart, so the body is not set again.
    auto it = m_userCommandIndex.find(t[1].text);
    if (it == m_userCommandIndex.end() || m_userCommands[it->second].line != m_line)
        return true; // the declaration failed; already reported
    // An open block would have its skip distance or its loop run across the start of the body.
    if (!m_frames.empty())
        return error(t[0].column, "#cmd cannot stand inside an if block or repeat loop");
    UserCommand& cmd = m_userCommands[it->second];
    // No jump around the body is emitted: its code stands directly after that of the lines above.
    cmd.body = here();
    for (size_t k = 0; k < cmd.kinds.size(); ++k) {
        // The low digit is the argument's place and the high one its kind: a third argument of
        // kind int gives 2, a second one of kind var 0x11, a first one of kind str 0x20.
        int mode = cmd.kinds[k] == UARG_INT ? static_cast<int>(k)
            : cmd.kinds[k] == UARG_VAR      ? 0x10 + static_cast<int>(k)
                                            : 0x20 + static_cast<int>(k);
        int const memmapCode = commandTable().at("memmap").code;
        emit(TK_PROGCMD, FLAG_STMT, memmapCode);
        // An ordinary variable of the program, found by name like all others, so the body's
        // statements can use it without special care.
        emit(TK_VAR, 0, variable(cmd.argNames[k], 1));
        emit(TK_INT, FLAG_PARAM, mode);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Blocks

// An if block closed by "}" may still get an else; once something else
// follows, the chain of else-if parts around it is complete.
void Compiler::finishPendingElse()
{
    // Nothing is pending in the usual case, which makes the call cheap enough for every statement.
    if (!m_closedIf)
        return;
    m_closedIf.reset();
    closeChains();
}

void Compiler::closeChains()
{
    // Ends the else-if parts on top of the stack. Their skip words all get the distance to the
    // same place, so whichever branch ran goes on right after the whole chain. The loop stops at
    // the first frame of another kind, which belongs to an outer block.
    while (!m_frames.empty() && m_frames.back().kind == FrameKind::ElseIf) {
        Frame f = m_frames.back();
        m_frames.pop_back();
        patchSkip(f.skipPos, f.line, f.column);
    }
}

// Closes the blocks a one-line if opened, innermost first.
void Compiler::closeLineScopes()
{
    // Stops at the first frame that does not end with its line, so an outer "{" block or repeat
    // stays open.
    while (!m_frames.empty() && m_frames.back().lineScope) {
        Frame f = m_frames.back();
        m_frames.pop_back();
        patchSkip(f.skipPos, f.line, f.column);
        // The last else of a chain may stand on one line after else-if parts written as blocks.
        // Those frames have no line scope, so they are closed here.
        if (f.kind == FrameKind::ElseLine)
            closeChains();
    }
}

void Compiler::endLine()
{
    closeLineScopes();
    // A frame with line scope that is still there lies below something that stayed open, for
    // example the repeat in "if a : repeat 3" without a loop on that line.
    for (size_t k = 0; k < m_frames.size(); ++k) {
        if (m_frames[k].lineScope) {
            Frame const& open = m_frames.back();
            error(open.column,
                open.kind == FrameKind::Repeat ? "repeat opened inside a one-line if must close on the same line"
                                               : "a '{' block cannot open inside a one-line if");
            // Drops the one-line part and all that was opened in it, so the following lines do not
            // give errors about the same mistake.
            m_frames.resize(k);
            break;
        }
    }
}

void Compiler::endFile()
{
    // An if block that ends the file has no later statement to complete its chain, so that happens
    // here before the rest counts as open.
    finishPendingElse();
    for (Frame const& f : m_frames) {
        errorAt(f.line, f.column,
            f.kind == FrameKind::Repeat ? "repeat without loop"
                                        : "'{' block not closed with '}' before the end of the file");
    }
    m_frames.clear();
}

bool Compiler::closeBrace(int column)
{
    // Ends what may still be open inside the block: first an inner if that could have had an else,
    // then one-line parts, as in "if a { if b : x }", where the brace also ends the inner if.
    finishPendingElse();
    closeLineScopes();
    if (m_frames.empty())
        return error(column, "'}' without an open '{'");
    Frame f = m_frames.back();
    // Without its own message, a repeat left open in a block would be reported as a brace that
    // does not match.
    if (f.kind == FrameKind::Repeat)
        return error(column, "'}' found while the repeat of line " + std::to_string(f.line) + " is still open");
    if (f.kind != FrameKind::IfBlock && f.kind != FrameKind::ElseBlock)
        return error(column, "'}' without an open '{'");
    m_frames.pop_back();
    // Sets the distance as if no else followed. The frame is kept in m_closedIf, and elseStatement
    // corrects the distance if one comes.
    patchSkip(f.skipPos, f.line, f.column);
    if (f.kind == FrameKind::IfBlock)
        m_closedIf = f;
    else
        closeChains();
    return true;
}

bool Compiler::ifStatement()
{
    int column = toks()[m_pos].column;
    ++m_pos;
    // The skip word stands before the condition, so the distance later covers the condition's
    // words as well as the body.
    emit(TK_IFCMD, FLAG_STMT, 0);
    size_t skipPos = emitSkipWord();
    size_t end = m_pos;
    // The condition runs to the first ":" or brace. A colon or brace inside a text is part of a
    // string token and does not end it.
    while (end < toks().size() && !at(end, Lex::Colon) && !at(end, Lex::LBrace) && !at(end, Lex::RBrace))
        ++end;
    if (end == m_pos)
        return error(columnAt(m_pos), "if needs a condition");
    for (size_t i = m_pos; i < end; ++i) {
        if (at(i, Lex::Comma))
            return error(toks()[i].column, "an if condition is one value; ',' is not allowed");
    }
    Kind kind = Kind::None;
    // Set only around this call, so the hint about a missing ":" does not appear in other
    // expressions.
    m_inCondition = true;
    bool const ok = expression(m_pos, end, 0, &kind);
    m_inCondition = false;
    if (!ok)
        return false;
    if (kind == Kind::Text)
        warning(columnAt(m_pos),
            "an if condition must be an integer, not a text; this always fails when run (error 6); compare the text "
            "instead, for example s = \"yes\"");
    m_pos = end;
    Frame f { FrameKind::IfLine, skipPos, m_line, column };
    if (at(m_pos, Lex::LBrace)) {
        // Looks at all open frames, not just the innermost, since a one-line if further out would
        // end before the block does.
        for (Frame const& open : m_frames) {
            if (open.lineScope)
                return error(toks()[m_pos].column, "a '{' block cannot open inside a one-line if");
        }
        f.kind = FrameKind::IfBlock;
    } else if (at(m_pos, Lex::Colon)) {
        // An if with nothing after its colon would otherwise compile to a condition without
        // effect.
        if (m_pos + 1 >= toks().size())
            return error(toks()[m_pos].column, "if needs statements after ':' on its line, or '{'");
        f.lineScope = true;
        if (!m_frames.empty() && m_frames.back().kind == FrameKind::ElseIf)
            m_frames.back().lineScope = true;
    } else {
        return error(columnAt(m_pos), "expected ':' or '{' after the if condition");
    }
    // Stands on the first token of the body now; compileLine accepts that because the token before
    // it is ":" or "{".
    ++m_pos;
    m_frames.push_back(f);
    return true;
}

bool Compiler::elseStatement()
{
    int column = toks()[m_pos].column;
    ++m_pos;
    std::optional<Frame> target;
    bool fromLine = false;
    // A block just closed comes first. It stays pending over the end of the line, so else may also
    // begin a later line. Otherwise else belongs to the innermost one-line if.
    if (m_closedIf) {
        target = m_closedIf;
        m_closedIf.reset();
    } else if (!m_frames.empty() && m_frames.back().kind == FrameKind::IfLine) {
        target = m_frames.back();
        m_frames.pop_back();
        fromLine = true;
    } else {
        return error(column, "else without a matching if");
    }
    // The else token has to be in the code before the if's distance is set. When the condition was
    // true, the run comes to this token and its own skip word leads past the else part; when
    // false, it lands behind both.
    emit(TK_IFCMD, FLAG_STMT, 1);
    size_t skipPos = emitSkipWord();
    // A false if lands right after the else token and its skip word.
    patchSkip(target->skipPos, target->line, target->column);
    Frame f { FrameKind::ElseLine, skipPos, m_line, column };
    if (at(m_pos, Lex::LBrace)) {
        if (fromLine)
            return error(toks()[m_pos].column, "a '{' block cannot open inside a one-line if");
        for (Frame const& open : m_frames) {
            if (open.lineScope)
                return error(toks()[m_pos].column, "a '{' block cannot open inside a one-line if");
        }
        f.kind = FrameKind::ElseBlock;
        ++m_pos;
    } else if (atIdent(m_pos, "if")) {
        // The word if is left in place, so it compiles as a normal if statement on top of this
        // frame. Its skip word is filled when the chain is complete.
        f.kind = FrameKind::ElseIf;
        f.lineScope = fromLine;
    } else {
        f.lineScope = true;
        if (at(m_pos, Lex::Colon))
            ++m_pos;
        // An else with nothing after it would silently make the next line
        // unconditional.
        if (m_pos >= toks().size()) {
            // The frame goes in despite the error, so the end of the line closes it in the usual
            // way.
            m_frames.push_back(f);
            return error(column, "else needs statements after it on its line, or '{'");
        }
    }
    m_frames.push_back(f);
    return true;
}

bool Compiler::loopStatement()
{
    int column = toks()[m_pos].column;
    // The innermost frame must be the repeat itself. If one lies further out, the message names
    // the line of the block still open in between.
    if (m_frames.empty() || m_frames.back().kind != FrameKind::Repeat) {
        bool anyRepeat = false;
        for (Frame const& f : m_frames)
            anyRepeat = anyRepeat || f.kind == FrameKind::Repeat;
        if (!anyRepeat)
            return error(column, "loop without repeat");
        Frame const& f = m_frames.back();
        return error(
            column, "loop found while the if of line " + std::to_string(f.line) + " (inside the repeat) is still open");
    }
    // A copy, because the frame is removed before its label is used.
    Frame f = m_frames.back();
    auto const& info = commandTable().at("loop");
    bool ok = commandCall(info.type, info.code, info.name, info.params, info.params.size());
    // Closed even when its parameters failed, so no second error follows.
    m_frames.pop_back();
    // The label lands behind the loop command, which is where break goes. It stands first in the
    // condition so that it is defined even when the parameters failed.
    return defineLabel(f.afterLabel, column) && ok;
}

bool Compiler::breakOrContinue(bool isContinue)
{
    int column = toks()[m_pos].column;
    ++m_pos;
    Frame const* loop = nullptr;
    // Searches outwards from the innermost frame, so if blocks between the statement and its loop
    // are passed over.
    for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
        if (it->kind == FrameKind::Repeat) {
            loop = &*it;
            break;
        }
    }
    if (!loop)
        return error(column, std::string(isContinue ? "continue" : "break") + " outside a repeat loop");
    size_t end = statementEnd(true);
    if (!isContinue) {
        if (end != m_pos)
            return error(columnAt(m_pos), "break takes no parameters");
        emit(TK_PROGCMD, FLAG_STMT, commandTable().at("loopexit").code);
        // The same two tokens that params() emits for a written *name, so loopexit gets the label
        // like a normal parameter.
        emitMark(MARK_MUL, 0);
        emit(TK_LABEL, 0, loop->afterLabel);
        return true;
    }
    // continue carries its label as a statement-flagged token; the optional
    // new counter after it is the command's first parameter (no comma flag).
    emit(TK_PROGCMD, FLAG_STMT, commandTable().at("continue").code);
    emit(TK_LABEL, FLAG_STMT, loop->afterLabel);
    // continue does not go through params(), so the number of its parameters is checked here.
    for (size_t i = m_pos; i < end; ++i) {
        if (at(i, Lex::Comma))
            return error(toks()[i].column, "too many parameters for continue (at most 1: the new counter)");
    }
    Kind kind = Kind::None;
    if (end != m_pos && !expression(m_pos, end, 0, &kind))
        return false;
    if (kind == Kind::Text)
        warning(columnAt(m_pos),
            "the new counter of continue must be an integer, not a text; this always fails when run (error 6)");
    m_pos = end;
    return true;
}

// ---------------------------------------------------------------------------
// Statements

size_t Compiler::statementEnd(bool stopAtBrace) const
{
    // Returns the index just past the statement's last token, which equals m_pos when nothing
    // follows. It does not move m_pos.
    size_t end = m_pos;
    while (end < toks().size() && !at(end, Lex::Colon) && !(stopAtBrace && at(end, Lex::RBrace)))
        ++end;
    return end;
}

bool Compiler::commandCall(
    uint8_t type, int32_t value, std::string const& name, std::vector<ParamRule> const& rules, size_t maxParams)
{
    // Steps over the command's name. The command token goes out before the parameters are checked;
    // code left incomplete by an error does no harm, since no object is written then.
    ++m_pos;
    emit(type, FLAG_STMT, value);
    size_t end = statementEnd(true);
    if (!params(end, name, rules, maxParams))
        return false;
    m_pos = end;
    return true;
}

bool Compiler::assignment()
{
    LexToken const& name = toks()[m_pos];
    size_t end = statementEnd(true);
    size_t i = m_pos + 1;
    // The token after the name decides whether this is an assignment. In "foo 1" an unused name is
    // called an unknown command, while a known variable gets the error about the missing operator.
    bool known = i < end
        && ((at(i, Lex::Op)
                && (toks()[i].text == "=" || toks()[i].text == "+=" || toks()[i].text == "-=" || toks()[i].text == "++"
                    || toks()[i].text == "--"))
            || at(i, Lex::Dot));
    if (!known && m_variables.contains(name.text))
        return error(columnAt(i), "expected '=', '+=', '-=', '++' or '--' after the variable");
    if (!known)
        return error(name.column, "unknown command '" + name.text + "'");
    if (name.text.size() > MAX_NAME)
        return error(name.column, "variable name '" + name.text + "' is too long (at most 63 characters)");
    // Gives a new name its number; there is no declaration of variables.
    emit(TK_VAR, FLAG_STMT, variable(name.text, name.column));
    if (!indexChain(i, end))
        return false;
    if (i >= end || !at(i, Lex::Op))
        return error(columnAt(i), "expected '=', '+=', '-=', '++' or '--' after the variable");
    std::string const& op = toks()[i].text;
    int opColumn = toks()[i].column;
    ++i;
    if (op == "++" || op == "--") {
        if (i != end)
            return error(columnAt(i), "nothing may follow '" + op + "'");
        // "a++" becomes the variable followed by two plus marks, without a value.
        emitMark(op[0], 0);
        emitMark(op[0], 0);
    } else if (op == "+=" || op == "-=") {
        if (i == end)
            return error(opColumn, "missing value after '" + op + "'");
        for (size_t k = i; k < end; ++k) {
            if (at(k, Lex::Comma))
                return error(toks()[k].column, "'" + op + "' takes one value");
        }
        // "a += 2" becomes the variable, the plus mark, the equals mark and then the value.
        emitMark(op[0], 0);
        emitMark('=', 0);
        Kind kind = Kind::None;
        if (!expression(i, end, 0, &kind))
            return false;
        if (op == "-=" && kind == Kind::Text)
            warning(columnAt(i), "'-=' cannot take a text; this always fails when run (error 4)");
    } else if (op == "=") {
        emitMark('=', 0);
        if (i == end)
            return error(opColumn, "missing value after '='");
        // A list stores its values into the following elements; they are
        // all of the first one's kind.
        size_t start = i;
        uint16_t flags = 0;
        // Unknown until the first value whose kind is certain. Values of unknown kind neither set
        // it nor clash with it.
        Kind listKind = Kind::Unknown;
        bool mixed = false;
        // Runs one step past the last token, so the end closes the last value just as a comma
        // closes the others. Two commas in a row, or one at the end, give an empty range and an
        // error.
        for (size_t k = i; k <= end; ++k) {
            if (k == end || at(k, Lex::Comma)) {
                if (k == start)
                    return error(columnAt(k), "empty value in an assignment list");
                Kind kind = Kind::None;
                if (!expression(start, k, flags, &kind))
                    return false;
                bool const known = kind == Kind::Int || kind == Kind::Text;
                if (known && listKind == Kind::Unknown) {
                    listKind = kind;
                } else if (known && kind != listKind && !mixed) {
                    // One warning is enough for a list. In a = 1, "x", "y" it stands at "x".
                    mixed = true;
                    warning(columnAt(start),
                        std::string("the values of an assignment list must all be integers or all texts; this ")
                            + (kind == Kind::Text ? "text follows an integer" : "integer follows a text")
                            + ", which always fails when run (error 6)");
                }
                // The first value has no flag; the flag on each later one marks where a new value
                // starts.
                flags = FLAG_PARAM;
                start = k + 1;
            }
        }
    } else {
        return error(opColumn, "expected '=', '+=', '-=', '++' or '--' after the variable, found '" + op + "'");
    }
    m_pos = end;
    return true;
}

bool Compiler::statement()
{
    // The reference stays good while m_pos moves on, since it leads to the token itself.
    LexToken const& t = toks()[m_pos];
    if (t.kind == Lex::RBrace) {
        ++m_pos;
        return closeBrace(t.column);
    }
    if (t.kind == Lex::Ident && t.text == "else")
        return elseStatement();
    // "}" and else were handled above because they need the pending if. Whatever else begins here
    // completes the chain, and that must happen before the statement's first word is emitted, or
    // the distances would reach into it.
    finishPendingElse();
    if (t.kind == Lex::Op && t.text == "*") {
        if (!at(m_pos + 1, Lex::Ident))
            return error(t.column, "expected a label name after '*'");
        std::string const& name = toks()[m_pos + 1].text;
        if (name.size() > MAX_NAME)
            return error(t.column, "label name is too long (at most 63 characters)");
        // Counts as the first mention when nothing used the label before, and returns the same
        // number to later uses.
        int index = labelRef(name, t.column);
        m_pos += 2;
        return defineLabel(index, t.column);
    }
    if (t.kind == Lex::LBrace)
        return error(t.column, "'{' can only follow an if condition or else");
    if (t.kind == Lex::Directive)
        return error(t.column, "a directive must start its own line");
    if (t.kind != Lex::Ident)
        return error(t.column, "expected a command, a label or an assignment");
    std::string const& name = t.text;
    if (name == "if")
        return ifStatement();
    if (name == "break")
        return breakOrContinue(false);
    if (name == "continue")
        return breakOrContinue(true);
    if (name == "end") {
        ++m_pos;
        if (statementEnd(true) != m_pos)
            return error(columnAt(m_pos), "end takes no parameters");
        emit(TK_END, FLAG_STMT, 0);
        return true;
    }
    if (name == "loop")
        return loopStatement();
    auto cmd = commandTable().find(name);
    if (cmd != commandTable().end()) {
        CommandInfo const& info = cmd->second;
        int column = t.column;
        bool ok = commandCall(info.type, info.code, info.name, info.params, info.params.size());
        if (name == "repeat") {
            // Counts the loops already open, without this one. Testing for equality reports the
            // first level too many and not the levels inside it again.
            auto open = std::count_if(
                m_frames.begin(), m_frames.end(), [](Frame const& f) { return f.kind == FrameKind::Repeat; });
            if (open == OBJ_MAX_REPEAT_DEPTH)
                ok = error(column,
                    "repeat nested too deeply: at most " + std::to_string(OBJ_MAX_REPEAT_DEPTH)
                        + " loops can be open at once");
            // Opened even when its parameters failed, so its loop matches.
            Frame f { FrameKind::Repeat, 0, m_line, column };
            // Made now so that break and continue can refer to it; loopStatement gives it its
            // position.
            f.afterLabel = newLabel();
            m_frames.push_back(f);
        }
        return ok;
    }
    if (auto u = m_userCommandIndex.find(name); u != m_userCommandIndex.end()) {
        UserCommand const& uc = m_userCommands[u->second];
        std::vector<ParamRule> rules;
        // Arguments of kind var and str must be given; int ones may be left out.
        for (UserArgKind k : uc.kinds) {
            rules.push_back(k == UARG_VAR ? ParamRule { ParamKind::Var, true }
                    : k == UARG_STR       ? ParamRule { ParamKind::Str, true }
                                          : ParamRule { ParamKind::Int, false });
        }
        // User commands and library functions share the scheme of base plus place in the list; the
        // token type tells them apart.
        return commandCall(TK_USERCMD, TABLE_TOKEN_BASE + u->second, name, rules, rules.size());
    }
    if (auto f = m_functionIndex.find(name); f != m_functionIndex.end()) {
        // The type code decides which script parameters the call reads.
        uint32_t code = m_functions[f->second].typeCode;
        ParamRule const integer { ParamKind::Int, false };
        std::vector<ParamRule> rules;
        // The low two bits choose the first parameter: 1 and 3 read a variable, 0 an integer, and
        // 2 nothing from the script. "screen" (2) therefore leaves three integers, as in k_pset 3,
        // 4, 5, while varptr | str2 (5) reads a variable, a text and two integers.
        uint32_t arg1 = code & 3;
        if (arg1 == 1 || arg1 == 3)
            rules.push_back({ ParamKind::Var, true });
        else if (arg1 == 0)
            rules.push_back(integer);
        rules.push_back((code & 4) ? ParamRule { ParamKind::Str, true } : integer);
        rules.push_back(integer);
        // With one of the bits 0x30 set, the last parameter is not read from the script.
        if ((code & 0x30) == 0)
            rules.push_back(integer);
        return commandCall(TK_DLLFUNC, TABLE_TOKEN_BASE + f->second, name, rules, rules.size());
    }
    if (sysvarCode(name))
        return error(t.column, "system variable '" + name + "' cannot be assigned");
    return assignment();
}

void Compiler::compileLine(Tokens const& t)
{
    m_tokens = &t;
    m_pos = 0;
    // The pre-scan has dealt with directives and reported their errors. What is left is the body
    // of a #cmd, whose place in the code is known only now.
    if (!t.empty() && t[0].kind == Lex::Directive) {
        finishPendingElse();
        if (t[0].text == "cmd" && at(1, Lex::Ident))
            userCommandBody(t);
        return;
    }
    while (m_pos < t.size()) {
        // Empty statements between colons are passed over, and they leave a pending if as it is.
        if (at(m_pos, Lex::Colon)) {
            ++m_pos;
            continue;
        }
        // The first error ends the work on this line, but endLine below still closes its one-line
        // blocks.
        if (!statement())
            break;
        // A statement that ended properly has moved m_pos forward, so the token before it exists.
        if (m_pos < t.size() && !at(m_pos, Lex::Colon) && !at(m_pos, Lex::RBrace)) {
            // if and else leave m_pos on their body; labels need a separator.
            LexToken const& prev = t[m_pos - 1];
            // These are the places where a statement may follow without a colon: after ":" or "{",
            // after "}" and after else, and before the if of an else-if.
            bool bodyFollows = prev.kind == Lex::Colon || prev.kind == Lex::LBrace || prev.kind == Lex::RBrace
                || (prev.kind == Lex::Ident && prev.text == "else") || (atIdent(m_pos, "if"));
            if (!bodyFollows) {
                error(t[m_pos].column, "expected ':' or the end of the line");
                break;
            }
        }
    }
    endLine();
}

// ---------------------------------------------------------------------------
// Parameters and expressions

bool Compiler::params(size_t end, std::string const& name, std::vector<ParamRule> const& rules, size_t maxParams)
{
    // Ranges of tokens, the second index being one past the end. An empty range is an omitted
    // parameter: ", 5" gives an empty first range and one with the 5.
    std::vector<std::pair<size_t, size_t>> list;
    size_t start = m_pos;
    for (size_t k = m_pos; k <= end; ++k) {
        if (k == end || at(k, Lex::Comma)) {
            list.emplace_back(start, k);
            start = k + 1;
        }
    }
    // Trailing omissions need no tokens.
    while (!list.empty() && list.back().first == list.back().second)
        list.pop_back();
    if (list.size() > maxParams) {
        // Points at the comma before the first parameter too many; a command without parameters
        // has no such comma, so the parameter itself is used.
        int column = maxParams == 0 ? columnAt(list[0].first) : toks()[list[maxParams].first - 1].column;
        return error(column, "too many parameters for '" + name + "' (at most " + std::to_string(maxParams) + ")");
    }
    // In the order of ParamKind, whose value is the index.
    static char const* const KIND_NAMES[] = { "a value", "an integer", "a text", "a variable", "a label" };
    for (size_t k = 0; k < rules.size(); ++k) {
        // A parameter beyond the list is as missing as one left empty between commas. The test
        // comes before the tokens of the parameters are emitted.
        bool omitted = k >= list.size() || list[k].first == list[k].second;
        if (omitted && rules[k].required) {
            int column = k < list.size() ? columnAt(list[k].first) : columnAt(end);
            return error(column,
                "'" + name + "' needs parameter " + std::to_string(k + 1) + " ("
                    + KIND_NAMES[static_cast<int>(rules[k].kind)] + ")");
        }
    }
    // An error in one parameter does not stop the loop, so the others are still checked and
    // reported in the same run.
    bool ok = true;
    for (size_t k = 0; k < list.size(); ++k) {
        auto [b, e] = list[k];
        // The flag on a parameter's first token ends the one before it, so the first parameter
        // carries none.
        uint16_t flags = k == 0 ? 0 : FLAG_PARAM;
        if (b == e) {
            // The evaluator stops at the first flagged token, so an omitted
            // middle parameter needs a token of its own: "?" discards nothing
            // and the parameter reads as omitted. An omitted first parameter
            // needs none: the next parameter's flag already ends it.
            if (k != 0)
                emitMark(MARK_DISCARD, FLAG_PARAM);
            continue;
        }
        ParamRule const rule = k < rules.size() ? rules[k] : ParamRule {};
        ParamKind const kind = rule.kind;
        // Exactly a star and a name; "*a + 1" is not a label.
        bool isLabel = atOp(b, "*") && e == b + 2 && at(b + 1, Lex::Ident);
        if (kind == ParamKind::Label) {
            if (!isLabel) {
                ok = error(
                    columnAt(b), "parameter " + std::to_string(k + 1) + " of '" + name + "' must be a label (*name)");
                continue;
            }
            emitMark(MARK_MUL, flags);
            emit(TK_LABEL, 0, labelRef(toks()[b + 1].text, toks()[b].column));
            continue;
        }
        // Wider than isLabel on purpose of the message: anything starting with a star and a name
        // gets this text instead of a general error from the expression.
        if (atOp(b, "*") && at(b + 1, Lex::Ident)) {
            ok = error(columnAt(b), "parameter " + std::to_string(k + 1) + " of '" + name + "' cannot be a label");
            continue;
        }
        if (kind == ParamKind::Var) {
            if (!variableParam(b, e, flags, "parameter " + std::to_string(k + 1) + " of '" + name + "'"))
                ok = false;
            continue;
        }
        Kind given = Kind::None;
        if (!expression(b, e, flags, &given)) {
            ok = false;
            continue;
        }
        // The command's reader refuses the other kind, whatever the run.
        if ((kind == ParamKind::Int && given == Kind::Text) || (kind == ParamKind::Str && given == Kind::Int)) {
            std::string message = "parameter " + std::to_string(k + 1) + " of '" + name + "' must be "
                + (kind == ParamKind::Int ? "an integer, not a text" : "a text, not an integer")
                + "; this always fails when run (error " + std::to_string(rule.kindError) + ")";
            if (kind == ParamKind::Str)
                message += "; \"\" + value gives the decimal text of a number";
            warning(columnAt(b), std::move(message));
        }
    }
    return ok;
}

bool Compiler::variableParam(size_t begin, size_t end, uint16_t flags, std::string const& what)
{
    // Names of commands, functions and system variables are refused here, because the command
    // needs something it can write to or look into.
    if (!at(begin, Lex::Ident) || !isVariableName(toks()[begin].text))
        return error(columnAt(begin), what + " must be a variable");
    if (toks()[begin].text.size() > MAX_NAME)
        return error(columnAt(begin), "variable name is too long (at most 63 characters)");
    emit(TK_VAR, flags, variable(toks()[begin].text, toks()[begin].column));
    size_t i = begin + 1;
    if (!indexChain(i, end))
        return false;
    // "a.1" ends exactly at the end of the range; in "a + 1" the plus is left over and gives the
    // error.
    if (i != end)
        return error(columnAt(i), what + " must be a variable (with an optional index), not an expression");
    return true;
}

// ".index" after a variable: each index is a number, a variable or a
// system variable; the evaluator takes nothing longer.
bool Compiler::indexChain(size_t& i, size_t end)
{
    // Each round emits a dot mark and one token, so "a.1.b" has two indexes on a; an index
    // variable cannot have an index of its own. i ends on the first token that is not part of the
    // chain.
    while (i < end && at(i, Lex::Dot)) {
        emitMark(MARK_DOT, 0);
        ++i;
        if (i < end && at(i, Lex::Number)) {
            emit(TK_INT, 0, static_cast<int32_t>(static_cast<uint32_t>(toks()[i].value)));
            ++i;
        } else if (i + 1 < end && atOp(i, "-") && at(i + 1, Lex::Number)) {
            // Unsigned subtraction wraps without undefined behaviour: 0 - 1 gives 0xFFFFFFFF,
            // which reads as -1.
            emit(TK_INT, 0, static_cast<int32_t>(0u - static_cast<uint32_t>(toks()[i + 1].value)));
            i += 2;
        } else if (i < end && at(i, Lex::Ident)) {
            std::string const& n = toks()[i].text;
            if (auto code = sysvarCode(n))
                emit(TK_SYSVAR, 0, *code);
            else if (isVariableName(n))
                emit(TK_VAR, 0, variable(n, toks()[i].column));
            else
                return error(toks()[i].column, "'" + n + "' cannot be an index");
            ++i;
        } else {
            return error(columnAt(i), "an index must be a number, a variable or a system variable");
        }
    }
    return true;
}

bool Compiler::operand(size_t& i, size_t end, uint16_t& flags)
{
    // Emits one value and moves i past it. The flags go on its first token and are then cleared
    // for the caller, so nothing later in the expression looks like the start of a new parameter.
    LexToken const& t = toks()[i];
    switch (t.kind) {
    case Lex::Number:
        // Keeps the low 32 bits, so 0xFFFFFFFF becomes -1.
        emit(TK_INT, flags, static_cast<int32_t>(static_cast<uint32_t>(t.value)));
        ++i;
        break;
    case Lex::String: {
        uint32_t offset = 0;
        addString(t.text, offset);
        emit(TK_STR, flags, static_cast<int32_t>(offset));
        ++i;
        break;
    }
    case Lex::Ident: {
        // Looked up before the variable test, which would refuse the name of a system variable.
        if (auto code = sysvarCode(t.text)) {
            emit(TK_SYSVAR, flags, *code);
            ++i;
            if (i < end && at(i, Lex::Dot))
                return error(toks()[i].column, "a system variable takes no index");
            break;
        }
        if (!isVariableName(t.text))
            return error(t.column, "'" + t.text + "' is a command, not a value");
        if (t.text.size() > MAX_NAME)
            return error(t.column, "variable name is too long (at most 63 characters)");
        emit(TK_VAR, flags, variable(t.text, t.column));
        ++i;
        if (!indexChain(i, end))
            return false;
        break;
    }
    default:
        return error(t.column, "expected a value, found '" + t.text + "'");
    }
    flags = 0;
    return true;
}

struct OpMark {
    std::string_view text;
    char mark;
};
// "=" and "==" give the same mark, as do "!" and "!=". The table holds no precedence, because
// there is none: 1 + 2 * 3 folds as (1 + 2) * 3. The casts are undone by emitMark, which goes over
// unsigned char.
constexpr OpMark BINARY_OPS[] = {
    { "+", MARK_ADD },
    { "-", MARK_SUB },
    { "*", MARK_MUL },
    { "/", MARK_DIV },
    { "\\", MARK_MOD },
    { "&", MARK_AND },
    { "|", MARK_OR },
    { "^", MARK_XOR },
    { "=", MARK_EQ },
    { "==", MARK_EQ },
    { "!", MARK_NOT },
    { "!=", MARK_NOT },
    { "<", MARK_LT },
    { ">", MARK_GT },
    { "<=", static_cast<char>(MARK_LE) },
    { ">=", static_cast<char>(MARK_GE) },
    { "<<", static_cast<char>(MARK_SHL) },
    { ">>", static_cast<char>(MARK_SHR) },
};

Kind Compiler::operandKind(size_t i) const
{
    // Looks at the token without consuming it. Plain variables stay Unknown, since the same one
    // may hold an integer now and a text later.
    LexToken const& t = toks()[i];
    if (t.kind == Lex::Number)
        return Kind::Int;
    if (t.kind == Lex::String)
        return Kind::Text;
    if (t.kind == Lex::Ident) {
        if (auto code = sysvarCode(t.text))
            return *code >= FIRST_TEXT_SYSVAR ? Kind::Text : Kind::Int;
    }
    return Kind::Unknown;
}

// Follows what the evaluator's accumulator is known to hold, the way it
// folds (see interp/eval.cpp), to warn where a run can only fail: the first
// operand of a group decides whether it folds as a text or an integer; a
// text takes only "+", "=" and "!" after it, no "(", and cannot be the
// value of a group.
class KindFolder {
public:
    // The callback takes the column and the message, which keeps this class free of the compiler's
    // state.
    explicit KindFolder(std::function<void(int, std::string)> warn)
        : m_warn(std::move(warn))
    {
    }
    // The value is only noted here. It is folded when the next operator, a closing parenthesis or
    // the end arrives.
    void operand(Kind kind) { m_pending = kind; }
    void binary(char mark, std::string_view text, int column)
    {
        // Applies the previous operator to the waiting value before the new operator replaces it.
        // In "a" - 1 the text goes into the accumulator at the minus sign, and the failure shows
        // when the 1 is folded.
        fold();
        m_op = mark;
        m_opText = text;
        m_opColumn = column;
    }
    void open(int column)
    {
        if (!m_failed && m_acc == Kind::Text)
            fail(column, "a '(' after a text always fails when run (error 15); write the values without parentheses");
        // Puts the outer accumulator and operator aside; the group then starts like a new
        // expression.
        m_stack.push_back({ m_acc, m_op });
        m_acc = Kind::None;
        m_op = 0;
        m_pending = Kind::None;
    }
    void close(int column)
    {
        // The evaluator refuses a text accumulator both before and after
        // it folds the last operand: ("a" = "a") fails as well.
        bool const wasText = m_acc == Kind::Text;
        fold();
        if (!m_failed && (wasText || m_acc == Kind::Text))
            fail(column, "a text in parentheses always fails when run (error 15); only integers may be grouped");
        // expression() refuses a surplus ")" before it calls this, so the stack has an entry for
        // each close that gets here.
        if (m_stack.empty())
            return;
        // Back to the state before the "(", with the group's result as the waiting operand.
        m_acc = m_stack.back().acc;
        m_op = m_stack.back().op;
        m_stack.pop_back();
        m_pending = Kind::Int; // a group's value is an integer
    }
    // After a failure the kind is Unknown, which also keeps the callers from adding a second
    // warning to the first.
    Kind finish()
    {
        fold();
        return m_failed ? Kind::Unknown : m_acc;
    }

private:
    void fold()
    {
        Kind const k = m_pending;
        m_pending = Kind::None;
        // No operand is waiting when a group or expression starts with a minus sign; the
        // accumulator then stays None and the sign is applied to the first value.
        if (m_failed || k == Kind::None)
            return;
        // An empty accumulator takes its kind from the first operand; after that the left side
        // decides. So "a" + 1 stays a text, and 1 + "2" is an integer.
        bool const isText = m_acc == Kind::Text || (m_acc == Kind::None && k == Kind::Text);
        bool const isInt = m_acc == Kind::Int || (m_acc == Kind::None && k == Kind::Int);
        bool const keepsText = m_op == 0 || m_op == MARK_ADD;
        bool const compares = m_op == MARK_EQ || m_op == MARK_NOT;
        // With an empty accumulator the operator can only be the leading minus, hence the separate
        // message.
        if (isText && !keepsText && !compares && m_acc == Kind::None) {
            fail(m_opColumn, "a minus sign cannot go before a text; this always fails when run (error 4)");
        } else if (isText && !keepsText && !compares) {
            fail(m_opColumn,
                "'" + std::string(m_opText)
                    + "' cannot follow a text (texts take only '+', '=' and '!='); this always fails when run "
                      "(error 4)");
        } else if (isText) {
            // Comparing two texts gives an integer, so more operators may follow it.
            m_acc = compares ? Kind::Int : Kind::Text;
        } else if (isInt) {
            m_acc = Kind::Int; // a text operand is read as a number
        } else if (m_op == 0) {
            m_acc = Kind::Unknown;
        } else {
            // Unknown so far: "+" keeps either kind, anything else gives an
            // integer when it does not fail.
            m_acc = m_op == MARK_ADD ? Kind::Unknown : Kind::Int;
        }
    }
    void fail(int column, std::string message)
    {
        // Set for the rest of the expression: fold() and the checks in open() and close() do
        // nothing more after it.
        m_failed = true;
        m_warn(column, std::move(message));
    }

    struct Saved {
        Kind acc;
        char op;
    };
    std::function<void(int, std::string)> m_warn;
    std::vector<Saved> m_stack;
    // None means that nothing has been folded yet in the current group.
    Kind m_acc = Kind::None;
    Kind m_pending = Kind::None;
    // 0 means no operator yet, so the next operand is taken over as it is.
    char m_op = 0;
    // A view into the token's text, good as long as the line's tokens live, which is longer than
    // the expression takes.
    std::string_view m_opText;
    int m_opColumn = 0;
    bool m_failed = false; // warned once; nothing more is known
};

// Tokens go out in source order: the evaluator folds strictly left to right.
bool Compiler::expression(size_t begin, size_t end, uint16_t flags, Kind* result)
{
    // Runs beside the emitted code and only gives warnings; it does not change the tokens.
    KindFolder kinds([this](int column, std::string message) { warning(column, std::move(message)); });
    size_t i = begin;
    int depth = 0;
    // Switches between the two halves of the loop: a value or "(" is due, or an operator or ")".
    bool expectOperand = true;
    bool groupStart = true; // at the start of the expression or right after "("
    while (i < end) {
        LexToken const& t = toks()[i];
        if (expectOperand) {
            if (t.kind == Lex::LParen) {
                if (++depth > MAX_PAREN_DEPTH)
                    return error(t.column, "more than 8 nested parentheses");
                kinds.open(t.column);
                // If the parameter starts with "(", the mark carries the flag in place of the
                // first value.
                emitMark(MARK_OPEN, flags);
                flags = 0;
                ++i;
                groupStart = true;
                continue;
            }
            if (t.kind == Lex::Op && t.text == "-") {
                // Reached only where a value is due, so in "a - 1" the minus is an operator, while
                // in "a * -1" it belongs to the number.
                if (i + 1 < end && at(i + 1, Lex::Number)) {
                    // A minus before a number is part of the constant.
                    emit(TK_INT, flags, static_cast<int32_t>(0u - static_cast<uint32_t>(toks()[i + 1].value)));
                    kinds.operand(Kind::Int);
                    flags = 0;
                    i += 2;
                    expectOperand = false;
                    groupStart = false;
                    continue;
                }
                // "-x" is possible at the start and after "("; in "a * -x" the strict order from
                // left to right would take the minus as an operator of its own, so it is refused.
                if (groupStart) {
                    // Folds as 0 - value: the accumulator starts at 0.
                    kinds.binary(MARK_SUB, t.text, t.column);
                    emitMark(MARK_SUB, flags);
                    flags = 0;
                    ++i;
                    // expectOperand stays set: a value must still come after the sign.
                    groupStart = false;
                    continue;
                }
                return error(t.column, "a minus sign here needs a number after it; write (0 - value) instead");
            }
            if (t.kind == Lex::Op && t.text == "*" && i + 1 < end && at(i + 1, Lex::Ident))
                return error(t.column, "a label (*name) cannot be part of an expression");
            if (t.kind == Lex::RParen)
                return error(t.column, "')' after an operator or '(' has no value before it");
            if (t.kind == Lex::Comma)
                return error(t.column, "unexpected ','");
            // Taken before operand(), which moves i past the token.
            Kind const kind = operandKind(i);
            if (!operand(i, end, flags))
                return false;
            kinds.operand(kind);
            expectOperand = false;
            groupStart = false;
            continue;
        }
        if (t.kind == Lex::RParen) {
            // Checked before the close is passed on, so neither the folder nor the code gets a ")"
            // without its "(".
            if (--depth < 0)
                return error(t.column, "')' without '('");
            kinds.close(t.column);
            emitMark(MARK_CLOSE, 0);
            ++i;
            continue;
        }
        if (t.kind == Lex::Op) {
            // 0 is not the mark of an entry in the table, so it can stand for "not found".
            char mark = 0;
            for (OpMark const& op : BINARY_OPS) {
                if (op.text == t.text)
                    mark = op.mark;
            }
            if (!mark)
                return error(t.column, "'" + t.text + "' is not an operator of expressions");
            kinds.binary(mark, t.text, t.column);
            emitMark(mark, 0);
            ++i;
            expectOperand = true;
            continue;
        }
        if (m_inCondition && t.kind == Lex::Ident) {
            // "if a = 1 mes 1": the statement was taken for more condition.
            return error(t.column,
                "expected an operator, found '" + t.raw
                    + "'; statements after an if condition on the same line need ':' before them (if "
                      "condition : "
                    + t.raw + " ...), or put them in a '{' block");
        }
        return error(t.column, "expected an operator, ',' or the end of the statement, found '" + t.text + "'");
    }
    // "1 +" and a lone "-" end up here. An empty range does not, and compiles to no tokens at all.
    if (expectOperand && i != begin)
        return error(columnAt(end), "expression ends without a value");
    if (depth > 0)
        return error(columnAt(end), "'(' not closed with ')'");
    Kind const kind = kinds.finish();
    // Set on success only; a caller that got false must not use it.
    if (result)
        *result = kind;
    return true;
}

// ---------------------------------------------------------------------------
// Object file

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Appends four bytes, the lowest first, whatever the byte order of the machine.
    uint8_t b[4];
    storeLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The debug-info section is ours alone (the runtime reads it only for error
// reports): see interp/debug_info.h for its layout.
std::vector<uint8_t> Compiler::debugSection() const
{
    std::vector<uint8_t> out { 'Q', 'D', 'B', 'G' };
    put32(out, 1);
    put32(out, static_cast<uint32_t>(m_file.size()));
    out.insert(out.end(), m_file.begin(), m_file.end());
    // Turns the map around, from name to number into number to name. The numbers have no gaps, so
    // no pointer stays null. The names remain in the map, which must not change meanwhile.
    std::vector<std::string const*> names(m_variables.size());
    for (auto const& [name, index] : m_variables)
        names[index] = &name;
    put32(out, static_cast<uint32_t>(names.size()));
    for (std::string const* name : names) {
        out.insert(out.end(), name->begin(), name->end());
        out.push_back(0);
    }
    // Nameless labels are written as empty texts and not left out, so that the place in the list
    // is the label's number.
    put32(out, static_cast<uint32_t>(m_labels.size()));
    for (LabelInfo const& label : m_labels) {
        out.insert(out.end(), label.name.begin(), label.name.end());
        out.push_back(0);
    }
    put32(out, static_cast<uint32_t>(m_userCommands.size()));
    for (UserCommand const& u : m_userCommands) {
        out.insert(out.end(), u.name.begin(), u.name.end());
        out.push_back(0);
    }
    // In the order the statements were emitted, so the positions rise.
    put32(out, static_cast<uint32_t>(m_lines.size()));
    for (auto const& [position, line] : m_lines) {
        put32(out, position);
        put32(out, line);
    }
    return out;
}

void Compiler::writeObject(std::vector<uint8_t>& object) const
{
    // A copy, so that adding the end word leaves the compiler's own code unchanged.
    std::vector<uint16_t> code = m_code;
    code.push_back(END_WORD);

    std::vector<uint8_t> sections[SEC_COUNT];
    // Written byte by byte, the low one first: 0x1234 becomes 34 12 on every machine.
    for (uint16_t w : code) {
        sections[SEC_CODE].push_back(static_cast<uint8_t>(w));
        sections[SEC_CODE].push_back(static_cast<uint8_t>(w >> 8));
    }
    sections[SEC_DATA].assign(m_data.begin(), m_data.end());
    if (m_debugInfo)
        sections[SEC_DEBUG] = debugSection();
    // Only label 0 (never referred to) means the table is empty.
    if (m_labels.size() > 1) {
        // By now an undefined name or an unclosed repeat has stopped the run, so index 0 is the
        // entry left without a position.
        for (LabelInfo const& l : m_labels)
            put32(sections[SEC_LABELS], static_cast<uint32_t>(l.position < 0 ? 0 : l.position));
    }
    for (std::string const& lib : m_libraries) {
        put32(sections[SEC_LIBRARIES], 1);
        // The rest of the fixed field stays zero. declareLibrary has checked that the name and its
        // NUL fit.
        uint8_t name[LIBRARY_NAME_SIZE] = {};
        std::copy(lib.begin(), lib.end(), name);
        sections[SEC_LIBRARIES].insert(sections[SEC_LIBRARIES].end(), name, name + LIBRARY_NAME_SIZE);
    }
    // Four words for each function, in the order of the numbers that the calls carry.
    for (Function const& f : m_functions) {
        put32(sections[SEC_FUNCTIONS], f.library);
        put32(sections[SEC_FUNCTIONS], f.typeCode);
        put32(sections[SEC_FUNCTIONS], f.nameOffset);
        put32(sections[SEC_FUNCTIONS], 0);
    }
    for (UserCommand const& u : m_userCommands) {
        uint32_t kinds = 0;
        // Four bits for each argument, the first one lowest: the kind of the third argument sits
        // in bits 8 to 11. A kind must therefore stay below 16.
        for (size_t k = 0; k < u.kinds.size(); ++k)
            kinds |= static_cast<uint32_t>(u.kinds[k]) << (4 * k);
        put32(sections[SEC_USERCMDS], 0);
        put32(sections[SEC_USERCMDS], kinds);
        put32(sections[SEC_USERCMDS], 0);
        put32(sections[SEC_USERCMDS], u.body);
    }

    object.assign(OBJ_HEADER_SIZE, 0);
    std::copy(OBJ_MAGIC, OBJ_MAGIC + 4, object.begin());
    storeLE32(&object[OBJ_OFF_VERSION], OBJ_VERSION);
    storeLE32(&object[OBJ_OFF_VARCOUNT], static_cast<uint32_t>(m_variables.size()));
    // Offsets count from the start of the object. Sections follow each other without gaps, and an
    // empty one has size 0 and the offset of the next.
    uint32_t offset = OBJ_HEADER_SIZE;
    for (int s = 0; s < SEC_COUNT; ++s) {
        // The field is addressed anew for each section, because adding bytes below may move the
        // whole vector.
        storeLE32(&object[objSectionOffsetField(s)], offset);
        storeLE32(&object[objSectionSizeField(s)], static_cast<uint32_t>(sections[s].size()));
        offset += static_cast<uint32_t>(sections[s].size());
        object.insert(object.end(), sections[s].begin(), sections[s].end());
    }
    storeLE32(&object[OBJ_OFF_TOTALSIZE], offset);
}

bool Compiler::run(std::string_view source, std::vector<uint8_t>& object)
{
    // The byte order mark would otherwise reach the lexer as part of the first line.
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        source.remove_prefix(3);
    std::vector<Tokens> lines;
    // Reported when the statements reach their line, so diagnostics come
    // in the order of the source.
    std::vector<std::optional<LexError>> lexErrors;
    size_t start = 0;
    // "<=" makes an empty source one empty line, and text after the last newline a line too, even
    // when there is none: "a\n" gives two.
    while (start <= source.size()) {
        size_t nl = source.find('\n', start);
        std::string_view text = source.substr(start, nl == std::string_view::npos ? source.npos : nl - start);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        lines.emplace_back();
        lexErrors.emplace_back();
        LexError lexError;
        if (!lexLine(text, lines.back(), lexError)) {
            lexErrors.back() = lexError;
            // A line that could not be read counts as empty in both passes, so half a line is not
            // taken for a directive or statement. Clearing it also leaves the line numbers right.
            lines.back().clear();
        }
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    // Must cover all lines before the first statement is compiled: whether a word is a command or
    // a variable depends on the finished tables.
    for (size_t n = 0; n < lines.size(); ++n) {
        m_line = static_cast<int>(n) + 1;
        prescanLine(lines[n]);
    }
    // Comes after the pre-scan, when the list is complete, so these names lie at the front of the
    // data section. A script text equal to such a name shares its place.
    for (Function& f : m_functions) {
        addString(f.baseName, f.nameOffset);
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        m_line = static_cast<int>(n) + 1;
        if (lexErrors[n])
            errorAt(m_line, lexErrors[n]->column, lexErrors[n]->message);
        compileLine(lines[n]);
        // With the list of errors full, more lines would add nothing that could be shown.
        if (m_errorCount >= MAX_DIAGNOSTICS)
            break;
    }
    m_line = static_cast<int>(lines.size());
    endFile();
    // Can be decided only after the last line, since a label may stand below its use. The error
    // points at the first mention.
    for (LabelInfo const& l : m_labels) {
        if (!l.name.empty() && l.position < 0)
            errorAt(l.refLine, l.refColumn, "undefined label *" + l.name);
    }
    // When warnings count as errors, one is enough to fail. Either way the object is left as it
    // was.
    if (m_failed || (m_warnings == Warnings::Errors && m_warningCount > 0))
        return false;
    writeObject(object);
    return true;
}

} // namespace

bool compile(std::string_view source, std::string const& fileName, Options const& options, std::vector<uint8_t>& object,
    std::vector<Diagnostic>& diagnostics)
{
    // Emptied first, so that it holds nothing after a failed run. The diagnostics are not emptied;
    // new ones are added behind those already there.
    object.clear();
    // Declared outside the if because source is a view and points into this text until the
    // compiler is done.
    std::string converted;
    if (options.cp932Source) {
        converted = cp932ToUtf8(source);
        source = converted;
    }
    Compiler compiler(fileName, options, diagnostics);
    return compiler.run(source, object);
}

std::string formatDiagnostic(Diagnostic const& d)
{
    // For example "a.txt:3:5: warning: ..."; an error has no such word before its message.
    return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": "
        + (d.severity == Severity::Warning ? "warning: " : "") + d.message;
}

} // namespace qrv::compiler
