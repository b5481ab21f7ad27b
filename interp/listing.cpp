// Object-file listing: every section of an object file in readable form.
#include "interp/listing.h"

#include "base/objfile.h"
#include "base/token.h"
#include "interp/debug_info.h"
#include "interp/handlers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace qrv {

namespace {

// Turns the bytes of an object file into one text report. listObject() checks the header, copies
// the sections into an Image, prints the tables and then decodes the code words token by token,
// with one output line per statement. The helpers before it turn single tokens and labels into
// text, with names from the debug info where it has them and numbers otherwise. statementStarts()
// runs over the code before anything is printed from it, so that label and skip targets can be
// checked against its result.
struct NamedCode {
    int type;
    int code;
    char const* name;
};

constexpr NamedCode SYSVAR_NAMES[] = {
#define QRV_SYSVAR(code, name) { TK_SYSVAR, code, #name },
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

constexpr char const* SECTION_NAMES[SEC_COUNT]
    = { "code", "data", "labels", "debug", "libraries", "functions", "user commands", "reserved" };

// The result is cut at 255 characters. Text of open length, such as debug names and quoted
// strings, is therefore appended with + by the callers instead of being passed in as an argument.
std::string format(char const* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

char const* findName(NamedCode const* table, size_t count, int type, int code)
{
    for (size_t i = 0; i < count; ++i) {
        if (table[i].type == type && table[i].code == code)
            return table[i].name;
    }
    return nullptr;
}

// A section the file ends before stays an empty vector, which the code below treats like a table
// that is not there.
struct Image {
    std::vector<uint8_t> sections[SEC_COUNT];
    DebugInfo debug;
};

// Index 5 gives its debug name, or L5 when the debug info has no entry or an empty one for it.
// Indexes outside the list, negative ones included, take the numbered form too.
std::string labelName(int32_t index, DebugInfo const& debug)
{
    if (index >= 0 && static_cast<size_t>(index) < debug.labels.size() && !debug.labels[index].empty())
        return debug.labels[index];
    return format("L%d", index);
}

std::string labelText(int32_t index, std::vector<uint8_t> const& labels, DebugInfo const& debug)
{
    std::string s = labelName(index, debug);
    // The index comes from the code and may be anything, so all four bytes of the entry must lie
    // inside the section before they are read.
    if (index >= 0 && static_cast<size_t>(index) * LABEL_ENTRY_SIZE + 4 <= labels.size())
        s += format("(@%d)", static_cast<int32_t>(loadLE32(&labels[static_cast<size_t>(index) * LABEL_ENTRY_SIZE])));
    else
        s += "(<no such label>)";
    return s;
}

std::string tokenText(Token const& t, Image const& img)
{
    switch (t.type) {
    case TK_MARK:
        return markText(t.value);
    case TK_INT:
        return std::to_string(t.value);
    case TK_STR:
        return quotedDataText(img.sections[SEC_DATA], static_cast<uint32_t>(t.value));
    case TK_LABEL:
        return labelText(t.value, img.sections[SEC_LABELS], img.debug);
    case TK_VAR:
        if (t.value >= 0 && static_cast<size_t>(t.value) < img.debug.variables.size())
            return img.debug.variables[t.value];
        return format("v%d", t.value);
    case TK_SYSVAR: {
        char const* name = findName(SYSVAR_NAMES, std::size(SYSVAR_NAMES), TK_SYSVAR, t.value);
        return name ? std::string(name) : format("sysvar#%d", t.value);
    }
    case TK_PROGCMD:
    case TK_EXTCMD: {
        std::string_view name = commandName(t.type, t.value);
        return !name.empty() ? std::string(name)
                             : format("%s#%d", t.type == TK_PROGCMD ? "progcmd" : "extcmd", t.value);
    }
    case TK_DLLFUNC: {
        std::vector<uint8_t> const& f = img.sections[SEC_FUNCTIONS];
        // Token values count table rows from TABLE_TOKEN_BASE, so the base plus 2 means row 2. The
        // subtraction is done in 64 bits because a very negative value would overflow in 32.
        int64_t index = static_cast<int64_t>(t.value) - TABLE_TOKEN_BASE;
        // Testing index + 1 asks for the whole row, so the name offset at byte 8 can be read
        // without a check of its own.
        if (index >= 0 && static_cast<size_t>(index + 1) * FUNCTION_ENTRY_SIZE <= f.size()) {
            uint32_t nameOffset = loadLE32(&f[static_cast<size_t>(index) * FUNCTION_ENTRY_SIZE + 8]);
            return format("func#%d ", t.value) + quotedDataText(img.sections[SEC_DATA], nameOffset);
        }
        return format("func#%d <outside the function table>", t.value);
    }
    case TK_IFCMD:
        return t.value == 0 ? "if" : t.value == 1 ? "else" : format("ifcmd#%d", t.value);
    case TK_USERCMD: {
        int64_t index = static_cast<int64_t>(t.value) - TABLE_TOKEN_BASE;
        // The table and the debug names are checked apart, since either may be shorter than the
        // other: a row can have a name and still be reported as outside the table.
        bool inTable
            = index >= 0 && static_cast<size_t>(index + 1) * USERCMD_ENTRY_SIZE <= img.sections[SEC_USERCMDS].size();
        std::string name = format("usercmd#%d", t.value);
        if (index >= 0 && static_cast<size_t>(index) < img.debug.userCommands.size())
            name += " " + img.debug.userCommands[static_cast<size_t>(index)];
        return name + (inTable ? "" : " <outside the user-command table>");
    }
    case TK_END:
        return "end";
    default:
        return format("<type %d value %d>", t.type, t.value);
    }
}

// Code-word offsets where statements start, found the way the runtime reads
// the code: the label after continue and the word after if/else start nothing.
std::set<int64_t> statementStarts(std::vector<uint16_t> const& code, size_t count)
{
    std::set<int64_t> starts;
    size_t pos = 0;
    bool continueLabel = false;
    while (pos < count) {
        Token t;
        size_t start = pos;
        // The length is known from the first word, so a token that would pass the end is dropped
        // before it is decoded. With 10 words, a token of length 2 at word 9 gives 11 and ends the
        // scan.
        if (start + tokenLength(code[pos]) > count)
            break;
        pos = decodeToken(code.data(), static_cast<uint32_t>(pos), t);
        if ((t.flags & FLAG_STMT) && !(continueLabel && t.type == TK_LABEL))
            starts.insert(static_cast<int64_t>(start));
        // Set only after the test above has used the value left by the previous token, so it
        // covers just the one token that follows continue.
        continueLabel = t.type == TK_PROGCMD && t.value == 43;
        // The word after if/else is a plain skip count. Left in place, it would be decoded as a
        // token and shift every start after it.
        if (t.type == TK_IFCMD)
            ++pos;
    }
    return starts;
}

} // namespace

std::string listObject(std::span<uint8_t const> file, std::string& error)
{
    error.clear();
    if (file.size() < static_cast<size_t>(OBJ_HEADER_SIZE)) {
        error = "file too short for an object-file header (" + std::to_string(file.size()) + " bytes)";
        return {};
    }
    if (!std::equal(OBJ_MAGIC, OBJ_MAGIC + 4, file.begin())) {
        error = "not an object file (no QRV2 magic)";
        return {};
    }
    std::string out;
    uint32_t version = loadLE32(&file[OBJ_OFF_VERSION]);
    out += format("object file: version 0x%X%s, %u variables, total size field %u, file size %zu\n", version,
        version < OBJ_MIN_VERSION ? " (too old: the runtime refuses it)" : "", loadLE32(&file[OBJ_OFF_VARCOUNT]),
        loadLE32(&file[OBJ_OFF_TOTALSIZE]), file.size());

    // Sections follow the header back to back; the offset fields are only
    // checked, as the runtime ignores them too.
    Image img;
    // Running file position of the next section. It never passes the end of the file, because it
    // grows by take, which is at most what is left.
    size_t at = OBJ_HEADER_SIZE;
    out += "section        offset      size\n";
    for (int s = 0; s < SEC_COUNT; ++s) {
        uint32_t offsetField = loadLE32(&file[objSectionOffsetField(s)]);
        uint32_t size = loadLE32(&file[objSectionSizeField(s)]);
        out += format("%-13s %7zu %9u", SECTION_NAMES[s], at, size);
        if (offsetField != at)
            out += format("  (offset field says %u)", offsetField);
        size_t available = at < file.size() ? file.size() - at : 0;
        // A section of 40 bytes with only 25 left in the file gives take 25 and a note that the
        // file ends 15 bytes early.
        size_t take = size < available ? size : available;
        if (take < size)
            out += format("  (file ends %zu bytes early; the rest reads as zero)", size - take);
        out += '\n';
        // Sizes come from the file: list no more than it holds.
        img.sections[s].assign(file.begin() + static_cast<std::ptrdiff_t>(at < file.size() ? at : file.size()),
            file.begin() + static_cast<std::ptrdiff_t>(at < file.size() ? at + take : file.size()));
        at += take;
        // Nothing can follow a section that was cut short, so the later ones get no row and stay
        // empty.
        if (take < size)
            break;
    }
    if (at < file.size())
        out += format("%zu bytes after the last section\n", file.size() - at);

    // Has to come before the tables and the code are printed, as labelName() and tokenText() look
    // names up in it.
    img.debug = readDebugInfo(img.sections[SEC_DEBUG]);
    if (img.debug.valid)
        out += "debug info: source " + img.debug.file + "\n";
    else if (!img.sections[SEC_DEBUG].empty())
        out += "debug info: not in a form this listing knows\n";

    std::vector<uint8_t> const& codeBytes = img.sections[SEC_CODE];
    size_t count = codeBytes.size() / 2;
    // Two zero words of padding let decodeToken run past a truncated last token.
    std::vector<uint16_t> code(count + 2, 0);
    for (size_t i = 0; i < count; ++i)
        code[i] = loadWord(&codeBytes[2 * i]);
    std::set<int64_t> starts = statementStarts(code, count);
    // Only offsets where a statement token begins pass. A target equal to count, just behind the
    // last word, gets the note as well.
    auto notAStart = [&](int64_t pos) { return starts.contains(pos) ? "" : " (not a statement start)"; };

    std::vector<uint8_t> const& labels = img.sections[SEC_LABELS];
    std::multimap<int32_t, size_t> labelsAt;
    if (!labels.empty()) {
        out += "labels:\n";
        // Entry 0 is left out here, and so gets no marker line in the code part either. The bound
        // drops a last entry with fewer than four bytes.
        for (size_t i = 1; i * LABEL_ENTRY_SIZE + 4 <= labels.size(); ++i) {
            int32_t pos = static_cast<int32_t>(loadLE32(&labels[i * LABEL_ENTRY_SIZE]));
            out += "  *" + labelName(static_cast<int32_t>(i), img.debug) + format(" -> @%d", pos) + notAStart(pos)
                + "\n";
            // Several labels may share one position. The multimap keeps them all, in index order,
            // for emitLabels().
            labelsAt.emplace(pos, i);
        }
    }
    std::vector<uint8_t> const& libs = img.sections[SEC_LIBRARIES];
    if (!libs.empty()) {
        out += "libraries:\n";
        for (size_t i = 0; (i + 1) * LIBRARY_ENTRY_SIZE <= libs.size(); ++i) {
            // The extra zero byte ends a name that fills its whole field.
            char name[LIBRARY_NAME_SIZE + 1] = {};
            std::copy_n(&libs[i * LIBRARY_ENTRY_SIZE + 4], LIBRARY_NAME_SIZE, name);
            out += format("  %zu %s\n", i, name);
        }
    }
    std::vector<uint8_t> const& funcs = img.sections[SEC_FUNCTIONS];
    if (!funcs.empty()) {
        out += "functions:\n";
        for (size_t i = 0; (i + 1) * FUNCTION_ENTRY_SIZE <= funcs.size(); ++i) {
            uint8_t const* e = &funcs[i * FUNCTION_ENTRY_SIZE];
            out += format("  func#%zu library %u type 0x%X name ", i + TABLE_TOKEN_BASE, loadLE32(e), loadLE32(e + 4))
                + quotedDataText(img.sections[SEC_DATA], loadLE32(e + 8)) + '\n';
        }
    }
    std::vector<uint8_t> const& ucmds = img.sections[SEC_USERCMDS];
    if (!ucmds.empty()) {
        out += "user commands:\n";
        for (size_t i = 0; (i + 1) * USERCMD_ENTRY_SIZE <= ucmds.size(); ++i) {
            uint8_t const* e = &ucmds[i * USERCMD_ENTRY_SIZE];
            // Each argument kind takes four bits, the first argument in the lowest. 0x21 gives 1
            // and then 2, listed as "var, str"; a kind of 3 or more prints as "?".
            uint32_t kinds = loadLE32(e + 4);
            static char const* const KIND[] = { "int", "var", "str" };
            out += format("  usercmd#%zu args %s, %s body @%u\n", i + TABLE_TOKEN_BASE,
                (kinds & 15) < 3 ? KIND[kinds & 15] : "?", ((kinds >> 4) & 15) < 3 ? KIND[(kinds >> 4) & 15] : "?",
                loadLE32(e + 12));
        }
    }

    out += format("code: %zu words\n", count);
    if (codeBytes.size() % 2)
        out += "  (odd code size: the last byte is not a word)\n";
    // Collects the text of the current statement. It reaches out only through flush(), so anything
    // written to out directly, such as a label line, needs a flush() first to keep the order.
    std::string line;
    auto flush = [&] {
        if (!line.empty())
            out += line + '\n';
        line.clear();
    };
    // Holds token numbers, with TABLE_TOKEN_BASE already added, so emitLabels() takes the base off
    // again to index the debug names.
    std::multimap<int32_t, size_t> bodiesAt;
    for (size_t i = 0; (i + 1) * USERCMD_ENTRY_SIZE <= ucmds.size(); ++i)
        bodiesAt.emplace(static_cast<int32_t>(loadLE32(&ucmds[i * USERCMD_ENTRY_SIZE + 12])), i + TABLE_TOKEN_BASE);
    // Called for statement starts and for the end of the code only. A label that points into the
    // middle of a statement shows up in the label table but gets no line here.
    auto emitLabels = [&](int32_t pos) {
        auto [b, e] = labelsAt.equal_range(pos);
        for (auto it = b; it != e; ++it)
            out += "*" + labelName(static_cast<int32_t>(it->second), img.debug) + ":\n";
        auto [bb, be] = bodiesAt.equal_range(pos);
        for (auto it = bb; it != be; ++it)
            out += format("usercmd#%zu:", it->second)
                + (it->second - TABLE_TOKEN_BASE < img.debug.userCommands.size()
                        ? " " + img.debug.userCommands[it->second - TABLE_TOKEN_BASE]
                        : std::string())
                + "\n";
    };
    size_t pos = 0;
    // This loop splits statements by the same rules as statementStarts(). Change both together, or
    // the start notes will contradict the lines printed.
    bool continueLabel = false;
    bool afterStar = false;
    while (pos < count) {
        Token t;
        size_t start = pos;
        int length = tokenLength(code[pos]);
        if (start + length > count) {
            flush();
            out += format("%6zu: <token cut off by the end of the code>\n", start);
            break;
        }
        pos = decodeToken(code.data(), static_cast<uint32_t>(pos), t);
        bool isContinueLabel = continueLabel && t.type == TK_LABEL;
        continueLabel = false;
        if ((t.flags & FLAG_STMT) && !isContinueLabel) {
            flush();
            emitLabels(static_cast<int32_t>(start));
            line = format("%6zu: ", start);
            if (auto it = img.debug.lines.find(static_cast<uint32_t>(start)); it != img.debug.lines.end())
                line = format("%6zu: [line %u] ", start, it->second);
        } else if (line.empty()) {
            // Reached only when the very first token lacks FLAG_STMT, since every later token
            // finds text in line.
            line = format("%6zu: <no statement start> ", start);
        } else if (!(afterStar && t.type == TK_LABEL && t.flags == 0)) {
            // A parameter flag gives a comma, other tokens a space. A plain label right after a
            // star gets neither, so the two read as one label parameter.
            line += (t.flags & FLAG_PARAM) ? ", " : " ";
        }
        afterStar = t.type == TK_MARK && t.value == MARK_MUL;
        line += tokenText(t, img);
        if (t.type == TK_IFCMD) {
            // The break leaves the unfinished statement in line; the flush() after the loop still
            // prints it.
            if (pos >= count) {
                line += " <skip word missing>";
                break;
            }
            uint16_t skip = code[pos];
            // The skip counts from the word after the skip word itself: a skip of 4 stored at word
            // 10 leads to 10 + 1 + 4 = 15.
            line += format(" [skip %u -> @%zu", skip, pos + 1 + skip) + notAStart(static_cast<int64_t>(pos + 1 + skip))
                + "]";
            ++pos;
        }
        // Comes after the reset further up, so the flag lives for exactly one more token.
        if (t.type == TK_PROGCMD && t.value == 43)
            continueLabel = true;
    }
    flush();
    // Labels and bodies placed just behind the last word have no statement to stand before, so
    // they are printed here.
    emitLabels(static_cast<int32_t>(count));
    return out;
}

} // namespace qrv
