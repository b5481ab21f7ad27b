// The script commands, handed to the interpreter's dispatch.
#pragma once

namespace qrv {

// Installs every command's handler; part of the runtime's start-up wiring.
void installCommands();

} // namespace qrv
