// Media commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

int cmdMediaload() { return notAvailable(); }
int cmdMediaplay() { return notAvailable(); }
int cmdMcisend() { return notAvailable(); }
int cmdMediastop() { return notAvailable(); }

} // namespace qrv
