// The command and system variable tables of the language reference.
#include "tools/qrvc/compiler.h"

namespace qrv::compiler {

namespace {

struct DocRow {
    int type;
    int code;
    char const* name;
    char const* params;
};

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

} // namespace

std::string docTables()
{
    std::string out;
    out += "| command | kind | code | parameters |\n";
    out += "|---|---|---|---|\n";
    for (DocRow const& row : DOC_COMMANDS) {
        std::string params = row.params;
        out += std::string("| `") + row.name + "` | " + (row.type == 8 ? "core" : "extended") + " | "
            + std::to_string(row.code) + " | " + (params.empty() ? "—" : "`" + params + "`") + " |\n";
    }
    out += "\n";
    out += "| system variable | code | kind |\n";
    out += "|---|---|---|\n";
    for (DocSysvar const& row : DOC_SYSVARS) {
        out += std::string("| `") + row.name + "` | " + std::to_string(row.code) + " | "
            + (row.code < 96 ? "integer" : "text") + " |\n";
    }
    return out;
}

} // namespace qrv::compiler
