// File-system, program-start and dialog commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

int cmdLaunch() { return notAvailable(); }
int cmdMakedir() { return notAvailable(); }
int cmdChdir() { return notAvailable(); }
int cmdListfiles() { return notAvailable(); }
int cmdErase() { return notAvailable(); }
int cmdDialog() { return notAvailable(); }

} // namespace qrv
