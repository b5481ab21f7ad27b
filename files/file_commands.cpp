// Whole-file commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

int cmdBload() { return notAvailable(); }
int cmdBput() { return notAvailable(); }
int cmdCopyfile() { return notAvailable(); }
int cmdFilesize() { return notAvailable(); }

} // namespace qrv
