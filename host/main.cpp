// Entry of qrvrun on systems with a C main: the raw command line is rebuilt
// from the arguments (quoting those that hold spaces) in the scripts' code
// page, the backend is chosen, and the runtime runs.
#include <cstdlib>
#include <string>

#include "files/cp932.h"
#include "host/host.h"
#include "platform/fs.h"

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string arg;
        if (!qrv::utf8ToCp932(argv[i], arg))
            arg = argv[i];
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
    std::string startDir = qrv::fs::currentDir();
    return qrv::runRuntime(line, startDir);
}
