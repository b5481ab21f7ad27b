// Screen, drawing, colour, image-copy and device commands.
// Handlers not built yet answer error 1, like a command code that does not exist.
#include "interp/handlers.h"

namespace qrv {

// Gives each command here an entry point that takes no parameters and hands the result of
// notAvailable() straight back to its caller. The handlers themselves read no arguments, use no
// screen record and keep no state between calls, so they depend neither on each other nor on the
// order in which they run.
int cmdMes() { return notAvailable(); }
int cmdTitle() { return notAvailable(); }
int cmdPos() { return notAvailable(); }
int cmdNoop() { return notAvailable(); }
int cmdWipe() { return notAvailable(); }
int cmdFont() { return notAvailable(); }
int cmdStockfont() { return notAvailable(); }
int cmdColor() { return notAvailable(); }
int cmdColorindex() { return notAvailable(); }
int cmdPalentry() { return notAvailable(); }
int cmdRedraw() { return notAvailable(); }
int cmdWinsize() { return notAvailable(); }
int cmdGsel() { return notAvailable(); }
int cmdGcopy() { return notAvailable(); }
int cmdGstretch() { return notAvailable(); }
int cmdGmode() { return notAvailable(); }
int cmdTypedelay() { return notAvailable(); }
int cmdKeystate() { return notAvailable(); }
int cmdBuffer() { return notAvailable(); }
int cmdScreen() { return notAvailable(); }
int cmdBarescreen() { return notAvailable(); }
int cmdDispmode() { return notAvailable(); }
int cmdBoxf() { return notAvailable(); }
int cmdGetdot() { return notAvailable(); }
int cmdPutdot() { return notAvailable(); }
int cmdPalshade() { return notAvailable(); }
int cmdPalread() { return notAvailable(); }
int cmdClockpart() { return notAvailable(); }
int cmdPalfrom() { return notAvailable(); }
int cmdSeedrand() { return notAvailable(); }
int cmdDrawline() { return notAvailable(); }
int cmdKeybits() { return notAvailable(); }
int cmdGinfo() { return notAvailable(); }
int cmdCursorpos() { return notAvailable(); }

} // namespace qrv
