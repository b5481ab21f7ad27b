// The trace file of QRV_TRACE: what a script asked of the platform that the
// headless backend cannot show (media commands, program starts, dialogs,
// display changes), one line per request, so tests and users can see it.
#include <cstdio>
#include <cstdlib>

#include "backends/headless/headless_actions.h"

namespace qrv::platform::headless {

namespace {

std::FILE* traceFile()
{
    static bool opened = false;
    static std::FILE* file = nullptr;
    if (!opened) {
        opened = true;
        char const* path = std::getenv("QRV_TRACE");
        if (path && *path) {
            // The file is written from the start of each run.
            file = std::fopen(path, "wb");
            if (!file)
                std::fprintf(stderr, "qrvrun: cannot write the trace file %s\n", path);
        }
    }
    return file;
}

} // namespace

bool traceOn()
{
    return traceFile() != nullptr;
}

void trace(char const* format, ...)
{
    std::FILE* f = traceFile();
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fflush(f);
}

} // namespace qrv::platform::headless
