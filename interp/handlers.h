// Declarations of every command handler named in the command table.
// A handler reads its parameters with the readers of params.h and returns 0
// or an error number.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/errors.h"
#include "interp/token.h"

namespace qrv {

#define QRV_COMMAND(type, code, name, handler, params) int handler();
#include "interp/commands.def"
#undef QRV_COMMAND

// Code of a core command (TK_PROGCMD) by its script name, -1 for none.
constexpr int32_t progCommandCode(std::string_view name)
{
    struct Row {
        int type;
        int32_t code;
        std::string_view name;
    };
    constexpr Row rows[] = {
#define QRV_COMMAND(type, code, name, handler, params) { type, code, #name },
#include "interp/commands.def"
#undef QRV_COMMAND
    };
    for (Row const& r : rows)
        if (r.type == TK_PROGCMD && r.name == name)
            return r.code;
    return -1;
}

// Answer of a command this build does not provide.
inline int notAvailable()
{
    return ERR_BADCMD;
}

} // namespace qrv
