// Test helper: compiles a script, runs it with qrvrun on the headless
// backend in a fresh directory and collects what it left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qrv::test {

struct RunOptions {
    std::map<std::string, std::string> files; // extra files written into the directory first
    std::map<std::string, std::string> env; // extra environment (QRV_EVENTS, QRV_DUMP, ...)
    std::vector<std::string> args { "start.ax" }; // arguments after the program name
    bool collectOutput = true; // wrap the script with the "out" collector
    char const* events = nullptr; // event file text, given to the run as QRV_EVENTS
    std::vector<std::string> launcher; // a program (and its arguments) that starts qrvrun, see fileSizeLimited
};

struct RunResult {
    int exitCode = -1;
    std::string out; // text the script appended to the variable out (see runScript)
    std::string stderrText;
    std::filesystem::path dir;
    std::string compileErrors;
};

// A fresh, empty directory for one test run.
std::filesystem::path freshDir();

// Compiles source; on success returns the object file.
bool compileScript(std::string const& source, std::vector<uint8_t>& object, std::string& errors);

// Compiles source (with collectOutput: prefixed by "sdim out, 8000" and
// followed by lines that write out's text to out.txt) into start.ax, writes
// the extra files, runs qrvrun headless and reads back out.txt and stderr.
RunResult runScript(std::string const& source, RunOptions const& options = {});

// Runs a program without a shell: argv[0] is its path, the child starts in
// dir with env added to the environment, no input, and its standard output
// and error written to the files out and err. Returns its exit status, -1
// when it could not be run or did not exit normally.
int runProgram(std::vector<std::string> const& argv, std::filesystem::path const& dir,
    std::map<std::string, std::string> const& env, std::filesystem::path const& out, std::filesystem::path const& err);

// A program of the build (qrvrun, qrvc, qrvpack), with the platform's suffix.
std::filesystem::path binPath(std::string const& program);

// The program's search path with the build's bin directory first, for a
// child that must find qrv_test_child (tests/child) by its name.
std::string searchPathWithBinDir();

// The koru plug-in library of the build (koru.so, KORU.DLL).
inline std::filesystem::path koruPath()
{
    return std::filesystem::path(QRV_BIN_DIR) / QRV_PLUGIN_FILE;
}

// Runs qrvrun headless in dir with the arguments; returns the exit code.
// A launcher, when given, is started instead with qrvrun's path and
// arguments after its own.
int runRuntime(std::filesystem::path const& dir, std::vector<std::string> const& args,
    std::map<std::string, std::string> const& env, std::string& stderrText,
    std::vector<std::string> const& launcher = {});

#ifndef _WIN32
// A launcher that runs its program with a file-size limit of about 32 KiB
// (the shell's ulimit; 64 KiB where a shell counts in KiB): a write past it
// fails as on a full disk.
std::vector<std::string> fileSizeLimited();
#endif

// One table row of a script test: the source, the text it must collect in
// out, and an optional event file.
struct ScriptCase {
    char const* name;
    char const* source;
    char const* out;
    char const* events = nullptr;
};

void PrintTo(ScriptCase const& c, std::ostream* os);

// Runs source and checks that it compiled, ended with status 0 and collected
// out; returns the run for further checks.
RunResult expectCollects(std::string const& source, RunOptions const& options, char const* out);

// What a run wrote to stderr without the runtime's own explanations (the
// lines starting "qrvrun: "), for checking the message box texts alone.
std::string withoutRuntimeNotes(std::string const& text);

std::string readFile(std::filesystem::path const& path);
// What a program wrote to a console stream, with the line ends of Windows'
// text mode ("\r\n") read as "\n".
std::string consoleText(std::string text);
void writeFile(std::filesystem::path const& path, std::string const& bytes);

} // namespace qrv::test
