// Picture loading and BMP writing commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

int cmdPicload() { return notAvailable(); }
int cmdBmpwrite() { return notAvailable(); }

} // namespace qrv
