// Declarations of every command handler named in the command table.
// A handler reads its parameters with the readers of params.h and returns 0
// or an error number.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "base/token.h"

namespace qrv {

#define QRV_COMMAND(type, code, name, handler, params) int handler();
#include "interp/commands.def"
#undef QRV_COMMAND

// The command table's names and codes, for lookups by either.
struct CommandRow {
    int type;
    int32_t code;
    std::string_view name;
};
inline constexpr CommandRow COMMAND_ROWS[] = {
#define QRV_COMMAND(type, code, name, handler, params) { type, code, #name },
#include "interp/commands.def"
#undef QRV_COMMAND
};

// Code of a core command (TK_PROGCMD) by its script name, -1 for none.
constexpr int32_t progCommandCode(std::string_view name)
{
    for (CommandRow const& r : COMMAND_ROWS)
        if (r.type == TK_PROGCMD && r.name == name)
            return r.code;
    return -1;
}

// Script name of a command, empty for a code without a row.
constexpr std::string_view commandName(int type, int32_t code)
{
    for (CommandRow const& r : COMMAND_ROWS)
        if (r.type == type && r.code == code)
            return r.name;
    return {};
}

// Answer of a command this build does not provide.
inline int notAvailable()
{
    return ERR_BADCMD;
}

} // namespace qrv
