// Entry of qrvrun on systems with a C main: the raw command line is rebuilt
// from the arguments (quoting those that hold spaces) in the scripts' code
// page, the backend is chosen, and the runtime runs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "base/cp932.h"
#include "host/host.h"
#include "platform/fs.h"
#include "platform/native_text.h"
#include "platform/platform.h"
#include "services/picture/readers.h"
#include "tools/qrvc/compiler.h"

namespace {

void printUsage()
{
    std::printf("usage: qrvrun [*][@]name.ax [text for the script]\n"
                "       qrvrun name.qrv [text for the script]\n"
                "\n"
                "Runs the object file name.ax (start.ax when none is named) from the packed-data\n"
                "archive data.dpm, from an archive bound to the runtime, or from disk. Script\n"
                "source (name.qrv) is compiled first, with debug information for error reports.\n"
                "  *   full screen\n"
                "  @   accepted and ignored (older launchers put it before the name)\n"
                "  text after the name reaches the script as argline\n"
                "\n"
                "Environment:\n"
                "  QRV_PLATFORM   backend to run on:");
    for (auto const& b : qrv::platform::backendList())
        std::printf(" %s", b.name);
    std::printf(" (default: the first that can run)\n"
                "  QRV_DUMP, QRV_EVENTS, QRV_TRACE, QRV_DISPLAY   headless settings (README)\n");
}

// Script source named on the command line runs straight away: compiled with
// debug information into a temporary object file.
bool compileSource(char const* name, std::string& objectPath, std::string& errors)
{
    std::string const native = qrv::fs::nativePath(name);
    std::ifstream in(native, std::ios::binary);
    if (!in) {
        errors = native + ": cannot read the script\n";
        return false;
    }
    std::stringstream source;
    source << in.rdbuf();
    qrv::compiler::Options options;
    options.debugInfo = true;
    options.warnings = qrv::compiler::Warnings::Show; // what would fail later is said before it runs
    std::vector<uint8_t> object;
    std::vector<qrv::compiler::Diagnostic> diagnostics;
    bool const ok = qrv::compiler::compile(source.str(), qrv::cp932ToUtf8(name), options, object, diagnostics);
    for (auto const& d : diagnostics)
        errors += qrv::compiler::formatDiagnostic(d) + "\n";
    if (!ok)
        return false;
    std::fputs(errors.c_str(), stderr); // the warnings
    errors.clear();
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        dir = ".";
    // Runs at the same moment must not share a name (the headless clock is
    // the same in every run).
    std::random_device random;
    std::filesystem::path const path
        = dir / ("qrvrun-" + std::to_string(random()) + "-" + std::to_string(random()) + ".ax");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(object.data()), static_cast<std::streamsize>(object.size()));
    out.close();
    if (!out) {
        errors += path.string() + ": cannot write the compiled program\n";
        return false;
    }
    objectPath = path.string();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qrv::fs::failOversizedWrites();
    qrv::platform::useUtf8Console();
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
    qrv::setSourceCompiler(compileSource);
    std::string startDir = qrv::fs::currentDir();
    int const code = qrv::runRuntime(line, startDir);
#ifdef __EMSCRIPTEN__
    // A main that waited (Asyncify) returns to no caller: the page learns
    // of the end only from an exit.
    emscripten_force_exit(code);
#endif
    return code;
}
