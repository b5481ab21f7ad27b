// Debug information and statement text, shared by the listing and the error
// reports.
#include "interp/debug_info.h"

#include "base/cp932.h"
#include "base/objfile.h"
#include "base/token.h"
#include "interp/handlers.h"

#include <cstdio>
#include <iterator>
#include <string_view>

namespace qrv {

namespace {

// Turns a debug section into name tables and a map from code positions to source lines, and turns
// token code back into script-like text. readDebugInfo pulls the fields through a DebugReader in
// file order and keeps all of them or none. statementText decodes one token after another, has
// operandText word each, and decides the spacing itself. Names that cannot be found become a
// prefix and a number, so text comes out even without debug information. Everything works on the
// spans passed in, not on the running program.
struct SysvarName {
    int code;
    char const* name;
};

// Each QRV_SYSVAR line of sysvars.def becomes one entry here, with #name turning the identifier
// into its text.
constexpr SysvarName SYSVAR_NAMES[] = {
#define QRV_SYSVAR(code, name) { code, #name },
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

std::string numbered(char const* prefix, int32_t n)
{
    return prefix + std::to_string(n);
}

// Reads the section front to back; every read fails once it runs out.
class DebugReader {
public:
    explicit DebugReader(std::span<uint8_t const> d)
        : m_d(d)
    {
    }
    bool u32(uint32_t& v)
    {
        // m_pos never passes the end, so this subtraction cannot wrap, whereas adding a huge
        // length to m_pos might. The other reads keep to the same rule.
        if (m_d.size() - m_pos < 4)
            return false;
        v = loadLE32(&m_d[m_pos]);
        m_pos += 4;
        return true;
    }
    bool name(std::string& out)
    {
        size_t end = m_pos;
        while (end < m_d.size() && m_d[end] != 0)
            ++end;
        if (end >= m_d.size())
            return false;
        out.assign(reinterpret_cast<char const*>(m_d.data()) + m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }
    bool bytes(uint32_t n, std::string& out)
    {
        if (m_d.size() - m_pos < n)
            return false;
        out.assign(reinterpret_cast<char const*>(m_d.data()) + m_pos, n);
        m_pos += n;
        return true;
    }
    size_t remaining() const { return m_d.size() - m_pos; }

private:
    std::span<uint8_t const> m_d;
    size_t m_pos = 0;
};

// On failure names may be partly filled; the caller then drops the whole record. Empty names keep
// their place so that later indexes still match.
bool readNames(DebugReader& r, std::vector<std::string>& names)
{
    uint32_t count = 0;
    // Every name takes at least its NUL, which bounds the count.
    if (!r.u32(count) || count > r.remaining())
        return false;
    names.resize(count);
    for (std::string& n : names) {
        if (!r.name(n))
            return false;
    }
    return true;
}

// The index and the number shown are separate because user commands are looked up by table
// position but fall back to the raw token value. An empty name counts as missing, so an unnamed
// label 2 reads "L2".
std::string nameOr(std::vector<std::string> const& names, int64_t index, char const* prefix, int32_t number)
{
    if (index >= 0 && static_cast<size_t>(index) < names.size() && !names[static_cast<size_t>(index)].empty())
        return names[static_cast<size_t>(index)];
    return numbered(prefix, number);
}

std::string operandText(Token const& t, CodeView const& view)
{
    static DebugInfo const none;
    DebugInfo const& debug = view.debug ? *view.debug : none;
    switch (t.type) {
    case TK_MARK:
        return markText(t.value);
    case TK_INT:
        return std::to_string(t.value);
    case TK_STR:
        return quotedDataText(view.data, static_cast<uint32_t>(t.value));
    case TK_LABEL:
        return nameOr(debug.labels, t.value, "L", t.value);
    case TK_VAR:
        return nameOr(debug.variables, t.value, "v", t.value);
    case TK_SYSVAR:
        for (SysvarName const& s : SYSVAR_NAMES) {
            if (s.code == t.value)
                return s.name;
        }
        return numbered("sysvar#", t.value);
    case TK_PROGCMD:
    case TK_EXTCMD: {
        std::string_view name = commandName(t.type, t.value);
        return !name.empty() ? std::string(name) : numbered(t.type == TK_PROGCMD ? "progcmd#" : "extcmd#", t.value);
    }
    case TK_DLLFUNC: {
        int64_t index = static_cast<int64_t>(t.value) - TABLE_TOKEN_BASE;
        // The entry must lie wholly inside the table, since four bytes at its offset 8 are read
        // next. The 64-bit index keeps the subtraction above from overflowing.
        if (index >= 0 && static_cast<size_t>(index + 1) * FUNCTION_ENTRY_SIZE <= view.functions.size()) {
            uint32_t offset = loadLE32(&view.functions[static_cast<size_t>(index) * FUNCTION_ENTRY_SIZE + 8]);
            if (offset < view.data.size()) {
                auto const* s = reinterpret_cast<char const*>(view.data.data()) + offset;
                size_t n = 0;
                while (offset + n < view.data.size() && s[n])
                    ++n;
                return std::string(s, n);
            }
        }
        return numbered("func#", t.value);
    }
    case TK_IFCMD:
        return t.value == 0 ? "if" : t.value == 1 ? "else" : numbered("ifcmd#", t.value);
    case TK_USERCMD:
        return nameOr(debug.userCommands, static_cast<int64_t>(t.value) - TABLE_TOKEN_BASE, "usercmd#", t.value);
    case TK_END:
        return "end";
    default:
        return numbered("token#", t.type);
    }
}

} // namespace

DebugInfo readDebugInfo(std::span<uint8_t const> section)
{
    DebugInfo info;
    DebugReader r(section);
    std::string magic;
    uint32_t version = 0, length = 0, count = 0;
    // The order of these calls is the layout of the section, and the first failure stops the
    // chain. Dividing by 8, the size of one line entry, ensures that the reads in the loop below
    // cannot run out, so their results are not checked.
    if (!r.bytes(4, magic) || magic != "QDBG" || !r.u32(version) || version != 1 || !r.u32(length)
        || !r.bytes(length, info.file) || !readNames(r, info.variables) || !readNames(r, info.labels)
        || !readNames(r, info.userCommands) || !r.u32(count) || count > r.remaining() / 8)
        return {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = 0, line = 0;
        r.u32(position);
        r.u32(line);
        info.lines[position] = line;
    }
    info.valid = true;
    return info;
}

uint32_t sourceLineAt(DebugInfo const& debug, uint32_t pos)
{
    // Finds the first statement beyond pos; the one before it holds pos. With statements at 0, 4
    // and 9, position 6 finds 9 and steps back to 4. A position before the first statement, or an
    // empty map, gives 0.
    auto it = debug.lines.upper_bound(pos);
    if (it == debug.lines.begin())
        return 0;
    return std::prev(it)->second;
}

std::string quotedDataText(std::span<uint8_t const> data, uint32_t offset)
{
    if (offset >= data.size())
        return "<string offset " + std::to_string(offset) + " outside the data section>";
    size_t end = offset;
    while (end < data.size() && data[end] != 0)
        ++end;
    // Converted before escaping, because the second byte of a CP932 character can equal a
    // backslash. In UTF-8, bytes below 0x80 are always characters of their own, so the tests below
    // cannot split one.
    std::string text = cp932ToUtf8(std::string_view(reinterpret_cast<char const*>(data.data()) + offset, end - offset));
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    // The scan ran into the end of the section; the text up to there is still shown.
    if (end == data.size())
        out += " <no terminating NUL>";
    return out;
}

std::string markText(int32_t v)
{
    switch (v) {
    case MARK_LE:
        return "<=";
    case MARK_GE:
        return ">=";
    case MARK_SHL:
        return "<<";
    case MARK_SHR:
        return ">>";
    case MARK_NOT:
        return "!=";
    default:
        // Any other printable mark is its own ASCII code: 0x2B gives "+".
        if (v > 0x20 && v < 0x7F)
            return std::string(1, static_cast<char>(v));
        return numbered("mark#", v);
    }
}

std::string statementText(CodeView const& view, uint32_t start)
{
    std::string out;
    size_t const count = view.code.size();
    uint32_t pos = start;
    bool first = true;
    bool glue = false; // the previous token takes no space after it
    bool continueLabel = false;
    while (pos < count) {
        Token t;
        // A token cut off by the end of the code is left out, not decoded from the words behind
        // it.
        if (pos + tokenLength(view.code[pos]) > count)
            break;
        uint32_t next = decodeToken(view.code.data(), pos, t);
        bool const isContinueLabel = continueLabel && t.type == TK_LABEL;
        // The first token is shown whatever its flags, so an end statement reads "end". The label
        // after continue carries the statement flag too, yet belongs to this statement.
        if (!first && (((t.flags & FLAG_STMT) && !isContinueLabel) || t.type == TK_END))
            break;
        bool const isMark = t.type == TK_MARK;
        bool const tight = isMark && (t.value == MARK_DOT || t.value == MARK_CLOSE);
        if (!first) {
            if (t.flags & FLAG_PARAM)
                out += ", ";
            else if (!glue && !tight)
                out += ' ';
        }
        out += operandText(t, view);
        // For `a.5 = 1`, the dot is tight and takes no space before it, and glue then drops the
        // one before 5. A star is glued only to a label, which keeps multiplication spaced.
        glue = isMark
            && (t.value == MARK_DOT || t.value == MARK_OPEN
                || (t.value == MARK_MUL && next < count && tokenType(view.code[next]) == TK_LABEL));
        continueLabel = t.type == TK_PROGCMD && t.value == 43;
        first = false;
        pos = next;
        if (t.type == TK_IFCMD)
            ++pos; // the skip word
    }
    return out;
}

} // namespace qrv
