// qrvc: compiles a script into an object file, or lists an object file.
//
//   qrvc [-o out.ax] [--cp932] [-g] [-w | -Werror] source.qrv
//                                             compile (default output: source name with .ax;
//                                             -g adds variable names and source lines)
//   qrvc --list [--cp932] [-o out.ax] file     list an object file, or compile a script and
//                                             list the result (written only with -o)
//   qrvc --doc-tables                         print the command tables of the language reference
//
// Warnings (statements that compile but always fail when run) go to stderr
// beside a successful compile; -Werror makes them fail it, -w drops them.
// docs/compiler.md describes the options and the warnings.
#include "interp/listing.h"
#include "platform/native_text.h"
#include "tools/qrvc/compiler.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qrv::platform::pathFromNative;

constexpr char const* USAGE = "usage: qrvc [-o out.ax] [--cp932] [-g] [-w | -Werror] [--list] source.qrv\n"
                              "       qrvc --list file.ax\n"
                              "       qrvc --doc-tables\n"
                              "       qrvc --help | --version\n"
                              "\n"
                              "  -o out.ax     object file to write (default: the source's name with .ax)\n"
                              "  --cp932       the source is CP932 (default: UTF-8)\n"
                              "  -g            add debug information (names and source lines)\n"
                              "  -w            do not report warnings\n"
                              "  -Werror       treat warnings as errors: report them and write nothing\n"
                              "  --list        list the token code of an object file or of the compiled source\n"
                              "  --doc-tables  print the command tables of the language reference\n"
                              "\n"
                              "Warnings mark statements that compile but always fail when run, such as\n"
                              "a text given to an integer parameter (docs/compiler.md).\n";

int usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

bool readFile(std::string const& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(pathFromNative(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target first, so a failed write never leaves a cut-off
// object file under the real name.
bool writeFile(std::string const& path, std::vector<uint8_t> const& bytes)
{
    std::filesystem::path const target = pathFromNative(path);
    std::filesystem::path const temp = pathFromNative(path + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qrv::platform::useUtf8Console();
    std::vector<std::string> const args = qrv::platform::programArguments(argc, argv);
    std::string output;
    std::string input;
    bool list = false;
    bool silent = false;
    bool warningsAreErrors = false;
    qrv::compiler::Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string const& arg = args[i];
        if (arg == "-o") {
            if (++i >= args.size())
                return usage();
            output = args[i];
        } else if (arg == "--cp932") {
            options.cp932Source = true;
        } else if (arg == "-g") {
            options.debugInfo = true;
        } else if (arg == "-w") {
            silent = true;
        } else if (arg == "-Werror") {
            warningsAreErrors = true;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--doc-tables") {
            std::fputs(qrv::compiler::docTables().c_str(), stdout);
            return 0;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("qrvc %s\n", QRV_VERSION);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "qrvc: unknown option %s\n", arg.c_str());
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else {
            std::fprintf(stderr, "qrvc: only one source file may be given\n");
            return usage();
        }
    }
    if (input.empty())
        return usage();
    // -w wins: with nothing reported there is nothing to fail on.
    options.warnings = silent ? qrv::compiler::Warnings::Off
        : warningsAreErrors   ? qrv::compiler::Warnings::Errors
                              : qrv::compiler::Warnings::Show;

    std::vector<uint8_t> source;
    if (!readFile(input, source)) {
        std::fprintf(stderr, "qrvc: cannot read %s\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> object;
    bool isObject = source.size() >= 4 && source[0] == 'Q' && source[1] == 'R' && source[2] == 'V' && source[3] == '2';
    if (list && isObject) {
        object = std::move(source);
    } else {
        std::vector<qrv::compiler::Diagnostic> diagnostics;
        std::string_view text(reinterpret_cast<char const*>(source.data()), source.size());
        bool const ok = qrv::compiler::compile(text, input, options, object, diagnostics);
        bool onlyWarnings = true;
        for (auto const& d : diagnostics) {
            std::fprintf(stderr, "%s\n", qrv::compiler::formatDiagnostic(d).c_str());
            onlyWarnings = onlyWarnings && d.severity == qrv::compiler::Severity::Warning;
        }
        if (!ok) {
            if (onlyWarnings)
                std::fprintf(stderr, "qrvc: %s: warnings are errors with -Werror; nothing written\n", input.c_str());
            return 1;
        }
        if (output.empty() && !list) {
            std::filesystem::path p = pathFromNative(input);
            p.replace_extension(".ax");
            output = qrv::platform::nativeFromPath(p);
        }
        if (!output.empty() && !writeFile(output, object)) {
            std::fprintf(stderr, "qrvc: cannot write %s\n", output.c_str());
            return 1;
        }
    }
    if (list) {
        std::string error;
        std::string text = qrv::listObject(object, error);
        if (!error.empty()) {
            std::fprintf(stderr, "qrvc: %s: %s\n", input.c_str(), error.c_str());
            return 1;
        }
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}
