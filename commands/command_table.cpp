// The handlers of every command, by token code, from the command table.
#include "commands/command_table.h"

#include "base/token.h"
#include "interp/dispatch.h"
#include "interp/handlers.h"

namespace qrv {

namespace {

// Each line of commands.def expands to one assignment, its type picking the table and its code the
// slot. If two lines share type and code, the later one wins.
constexpr CommandTable buildTable()
{
    CommandTable t;
#define QRV_COMMAND(type, code, name, handler, params)                                                                 \
    if constexpr (type == TK_PROGCMD)                                                                                  \
        t.prog[code] = handler;                                                                                        \
    else                                                                                                               \
        t.ext[code] = handler;
#include "interp/commands.def"
#undef QRV_COMMAND
    return t;
}

// Being constexpr, the table is built at compile time and lives as long as the program.
constexpr CommandTable kCommands = buildTable();

} // namespace

void installCommands()
{
    installCommandTable(kCommands);
}

} // namespace qrv
