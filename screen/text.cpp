// Text output on screens.
#include "screen/text.h"

namespace qrv {

int32_t textOutputStep() { return 0; }

} // namespace qrv
