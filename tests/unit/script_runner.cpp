// Test helper: compile, run headless, collect.
#include "script_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/qrvc/compiler.h"

namespace qrv::test {

namespace fs = std::filesystem;

// Takes a script from source text to collected results: runScript compiles it, writes the object
// as start.ax into a new folder, runs qrvrun there through the shell and reads back what the run
// left. expectCollects adds the test checks. Process id and counter keep folder names apart;
// nothing here deletes the folders, so callers can inspect them through the result.
fs::path freshDir()
{
    static int counter = 0;
    fs::path dir
        = fs::temp_directory_path() / ("qrv-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A missing file reads as an empty string, so a script that never wrote out.txt gives an empty
// out.
std::string readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(fs::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool compileScript(std::string const& source, std::vector<uint8_t>& object, std::string& errors)
{
    std::vector<compiler::Diagnostic> diags;
    // Diagnostics are appended to errors even when compilation succeeds.
    bool ok = compiler::compile(source, "test.qrv", compiler::Options {}, object, diags);
    for (auto const& d : diags)
        errors += compiler::formatDiagnostic(d) + "\n";
    return ok;
}

int runRuntime(fs::path const& dir, std::string const& args, std::map<std::string, std::string> const& env,
    std::string& stderrText)
{
    // Folder and values sit in single quotes, so they must contain none; args stays unquoted for
    // the shell to split.
    std::string cmd = "cd '" + dir.string() + "' && env QRV_PLATFORM=headless";
    for (auto const& [k, v] : env)
        cmd += " " + k + "='" + v + "'";
    cmd += " '" QRV_BIN_DIR "/qrvrun' " + args + " >stdout.txt 2>stderr.txt </dev/null";
    int status = std::system(cmd.c_str());
    stderrText = readFile(dir / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult runScript(std::string const& source, RunOptions const& options)
{
    RunResult r;
    r.dir = freshDir();
    std::string full = source;
    // The script must run through to its last line for the bput to happen, and must leave the
    // names out and outlen__ to this wrapper.
    if (options.collectOutput)
        full = "sdim out, 8000\n" + source + "\ntextlen outlen__, out\nbput \"out.txt\", out, outlen__, 0\n";
    std::vector<uint8_t> object;
    if (!compileScript(full, object, r.compileErrors))
        return r;
    writeFile(r.dir / "start.ax", std::string(object.begin(), object.end()));
    for (auto const& [name, bytes] : options.files)
        writeFile(r.dir / name, bytes);
    auto env = options.env;
    if (options.events) {
        writeFile(r.dir / "events.txt", options.events);
        // The relative name works because the runtime starts inside r.dir.
        env["QRV_EVENTS"] = "events.txt";
    }
    r.exitCode = runRuntime(r.dir, options.args, env, r.stderrText);
    r.out = readFile(r.dir / "out.txt");
    return r;
}

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of raw bytes.
void PrintTo(ScriptCase const& c, std::ostream* os)
{
    *os << c.name;
}

RunResult expectCollects(std::string const& source, RunOptions const& options, char const* out)
{
    RunResult r = runScript(source, options);
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, out) << r.stderrText;
    return r;
}

} // namespace qrv::test
