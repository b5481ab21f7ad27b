// Entry of qrvrun on systems with a C main: the raw command line is rebuilt
// from the arguments (quoting those that hold spaces) in the scripts' code
// page, the backend is chosen, and the runtime runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/cp932.h"
#include "host/host.h"
#include "picture/readers.h"
#include "platform/fs.h"
#include "platform/native_text.h"
#include "platform/platform.h"

namespace {

void printUsage()
{
    std::printf("usage: qrvrun [*][@]name.ax [text for the script]\n"
                "\n"
                "Runs the object file name.ax (start.ax when none is named) from the packed-data\n"
                "archive data.dpm, from an archive bound to the runtime, or from disk.\n"
                "  *   full screen\n"
                "  text after the name reaches the script as argline\n"
                "\n"
                "Environment:\n"
                "  QRV_PLATFORM   backend to run on:");
    for (auto const& b : qrv::platform::backendList())
        std::printf(" %s", b.name);
    std::printf(" (default: the first that can run)\n"
                "  QRV_DUMP, QRV_EVENTS, QRV_TRACE, QRV_DISPLAY   headless settings (README)\n");
}

} // namespace

int main(int argc, char** argv)
{
    qrv::fs::failOversizedWrites();
    std::vector<std::string> const args = qrv::platform::programArguments(argc, argv);
    if (args.size() == 2 && args[1] == "--help") {
        printUsage();
        return 0;
    }
    if (args.size() == 2 && args[1] == "--version") {
        std::printf("qrvrun %s\n", QRV_VERSION);
        return 0;
    }
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg;
        if (!qrv::utf8ToCp932(args[i], arg))
            arg = args[i];
        if (i)
            line += ' ';
        if (arg.find(' ') != std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    auto backend = qrv::platform::createBackend(std::getenv("QRV_PLATFORM"));
    if (!backend)
        return 2;
    qrv::platform::setBackend(std::move(backend));
    qrv::picture::installPictureReaders();
    std::string startDir = qrv::fs::currentDir();
    return qrv::runRuntime(line, startDir);
}
