// Program arguments on POSIX systems: the bytes the system passed.
#include "platform/native_text.h"

namespace qrv::platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void useUtf8Console() { }

} // namespace qrv::platform
