// Declarations of every command handler named in the command table.
// A handler reads its parameters with the readers of params.h and returns 0
// or an error number.
#pragma once

#include "interp/errors.h"

namespace qrv {

#define QRV_COMMAND(type, code, name, handler, params) int handler();
#include "interp/commands.def"
#undef QRV_COMMAND

// Answer of a command this build does not provide.
inline int notAvailable()
{
    return ERR_BADCMD;
}

} // namespace qrv
