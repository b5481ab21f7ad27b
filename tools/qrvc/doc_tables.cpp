// The command and system variable tables of the language reference.
#include "tools/qrvc/compiler.h"

#include <string_view>

namespace qrv::compiler {

namespace {

// One command as the reference prints it. type picks the word in the kind column, code is printed
// as a number, and params may be an empty string but not null, because docTables() builds a
// std::string from it.
struct DocRow {
    int type;
    int code;
    char const* name;
    char const* params;
};

// The macro leaves out handler, so this file needs no declaration of the functions the table
// names. Rows keep the order of the included table.
constexpr DocRow DOC_COMMANDS[] = {
#define QRV_COMMAND(type, code, name, handler, params) { type, code, #name, params },
#include "interp/commands.def"
#undef QRV_COMMAND
};

struct DocSysvar {
    int code;
    char const* name;
};

constexpr DocSysvar DOC_SYSVARS[] = {
#define QRV_SYSVAR(code, name) { code, #name },
#include "interp/sysvars.def"
#undef QRV_SYSVAR
};

struct DocText {
    char const* name;
    char const* text;
};

// Kept apart from the command table, which many files include: the
// descriptions are for the reference only.
constexpr DocText COMMAND_TEXTS[] = {
#define QRV_COMMAND_DOC(name, text) { #name, text },
#define QRV_SYSVAR_DOC(name, text)
#include "tools/qrvc/command_docs.def"
#undef QRV_SYSVAR_DOC
#undef QRV_COMMAND_DOC
};

constexpr DocText SYSVAR_TEXTS[] = {
#define QRV_COMMAND_DOC(name, text)
#define QRV_SYSVAR_DOC(name, text) { #name, text },
#include "tools/qrvc/command_docs.def"
#undef QRV_SYSVAR_DOC
#undef QRV_COMMAND_DOC
};

// Linear search that returns the first entry with this name. A name without an entry yields a dash
// instead of failing, so a command or variable that lacks a description, or whose description is
// filed under a misspelt name, still gets its row.
template<size_t N> std::string textOf(DocText const (&texts)[N], std::string_view name)
{
    for (DocText const& t : texts) {
        // name is a string_view, so this compares the characters and not the two pointers.
        if (name == t.name)
            return t.text;
    }
    return "—";
}

} // namespace

std::string docTables()
{
    std::string out;
    out += "| command | kind | code | parameters | what it does |\n";
    out += "|---|---|---|---|---|\n";
    for (DocRow const& row : DOC_COMMANDS) {
        std::string params = row.params;
        out += std::string("| `") + row.name + "` | " + (row.type == 8 ? "core" : "extended") + " | "
            + std::to_string(row.code) + " | " + (params.empty() ? "—" : "`" + params + "`") + " | "
            + textOf(COMMAND_TEXTS, row.name) + " |\n";
    }
    out += "\n";
    out += "| system variable | code | kind | what it holds |\n";
    out += "|---|---|---|---|\n";
    for (DocSysvar const& row : DOC_SYSVARS) {
        // The code alone decides the kind: 95 prints as integer, 96 as text.
        out += std::string("| `") + row.name + "` | " + std::to_string(row.code) + " | "
            + (row.code < 96 ? "integer" : "text") + " | " + textOf(SYSVAR_TEXTS, row.name) + " |\n";
    }
    return out;
}

} // namespace qrv::compiler
