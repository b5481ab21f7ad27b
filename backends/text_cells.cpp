// The system text renderer of builds without FreeType: the base class's cell
// font, which measures 8 x 16 cells and draws nothing.
#include "platform/platform.h"

namespace qrv::platform {

std::unique_ptr<TextService> createOsTextService()
{
    return std::make_unique<TextService>();
}

void shareOsFontLibrary() { }

} // namespace qrv::platform
