// Test helper: compile, run headless, collect.
#include "tests/support/script_runner.h"

#ifdef _WIN32
#include <windows.h>

#include "os/win32/win32_text.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/qrvc/compiler.h"

namespace qrv::test {

namespace fs = std::filesystem;

namespace {

unsigned long processId()
{
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

} // namespace

// The run folders of this test process, removed when it ends (unless
// QRV_KEEP_TEST_DIRS is set, to look at what a run left behind).
struct RunFolders {
    std::vector<fs::path> dirs;
    ~RunFolders()
    {
        if (std::getenv("QRV_KEEP_TEST_DIRS"))
            return;
        std::error_code ec;
        for (auto const& d : dirs)
            fs::remove_all(d, ec);
    }
};

fs::path freshDir()
{
    static RunFolders folders;
    static int counter = 0;
    fs::path dir
        = fs::temp_directory_path() / ("qrv-test-" + std::to_string(processId()) + "-" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    folders.dirs.push_back(dir);
    return dir;
}

std::string readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The C runtime of Windows writes console streams in text mode, "\r\n" for
// each line end; the tests compare the lines themselves.
std::string consoleText(std::string text)
{
#ifdef _WIN32
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            text[out++] = text[i];
    text.resize(out);
#endif
    return text;
}

std::string withoutRuntimeNotes(std::string const& text)
{
    std::string out;
    std::istringstream in(consoleText(text));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("qrvrun: "))
            out += line + '\n';
    }
    return out;
}

void writeFile(fs::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool compileScript(std::string const& source, std::vector<uint8_t>& object, std::string& errors)
{
    std::vector<compiler::Diagnostic> diags;
    bool ok = compiler::compile(source, "test.qrv", compiler::Options {}, object, diags);
    for (auto const& d : diags)
        errors += compiler::formatDiagnostic(d) + "\n";
    return ok;
}

#ifdef _WIN32

namespace {

// One argument as the C runtime of the child splits its command line.
std::string quoteArgument(std::string const& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string q = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        q.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, '\\');
    return q + "\"";
}

HANDLE openForChild(fs::path const& path, bool write)
{
    SECURITY_ATTRIBUTES sa { sizeof sa, nullptr, TRUE };
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int runProgram(std::vector<std::string> const& argv, fs::path const& dir, std::map<std::string, std::string> const& env,
    fs::path const& out, fs::path const& err)
{
    if (argv.empty())
        return -1;
    std::string line;
    for (auto const& a : argv)
        line += (line.empty() ? "" : " ") + quoteArgument(a);
    // The program by its full path: a path written with "/" (the build's
    // folders under Wine) is taken on the current drive, not searched for.
    std::error_code ec;
    std::wstring const program = fs::absolute(fs::path(argv[0]), ec).make_preferred().wstring();
    // The child's environment: ours with the extra variables set. Names
    // ignore case on Windows, so "Path" and "PATH" are one variable.
    struct NoCase {
        bool operator()(std::string const& a, std::string const& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
    };
    std::map<std::string, std::string, NoCase> vars;
    if (char* block = GetEnvironmentStringsA()) {
        for (char* p = block; *p; p += std::strlen(p) + 1) {
            std::string entry = p;
            size_t eq = entry.find('=', 1);
            if (eq != std::string::npos)
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsA(block);
    }
    for (auto const& [k, v] : env)
        vars[k] = v;
    std::string block;
    for (auto const& [k, v] : vars)
        block += k + "=" + v + '\0';
    block += '\0';
    if (ec)
        return -1;
    // The arguments are UTF-8 and reach the child as wide text, so names
    // outside the ANSI code page arrive whole.
    std::wstring const commandLine = win32::wideFromUtf8(line);
    PROCESS_INFORMATION pi {};
    DWORD failure = 0;
    // Wine, busy with other test processes, now and then fails to start
    // one; a few tries tell that apart from a program that cannot start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt)
            Sleep(200);
        STARTUPINFOW si {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = openForChild("NUL", false);
        si.hStdOutput = openForChild(out, true);
        si.hStdError = openForChild(err, true);
        std::wstring mutableLine = commandLine;
        bool const handlesOpen = si.hStdInput != INVALID_HANDLE_VALUE && si.hStdOutput != INVALID_HANDLE_VALUE
            && si.hStdError != INVALID_HANDLE_VALUE;
        BOOL const started = handlesOpen
            && CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, block.data(),
                dir.wstring().c_str(), &si, &pi);
        failure = started ? 0 : GetLastError();
        for (HANDLE h : { si.hStdInput, si.hStdOutput, si.hStdError }) {
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
        if (started)
            break;
    }
    if (failure) {
        // Said where the test shows the child's errors.
        std::ofstream(err, std::ios::app)
            << "runProgram: could not start " << argv[0] << ": Windows error " << failure << "\n";
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return int(code);
}

#else

int runProgram(std::vector<std::string> const& argv, fs::path const& dir, std::map<std::string, std::string> const& env,
    fs::path const& out, fs::path const& err)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (auto const& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(127);
        for (auto const& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

fs::path binPath(std::string const& program)
{
    return fs::path(QRV_BIN_DIR) / (program + QRV_EXE_SUFFIX);
}

std::string searchPathWithBinDir()
{
    // A full path: under Wine the build's "/" paths name the current drive.
    std::error_code ec;
    std::string const bin = fs::absolute(fs::path(QRV_BIN_DIR), ec).make_preferred().string();
    char const* path = std::getenv("PATH");
#ifdef _WIN32
    char const separator = ';';
#else
    char const separator = ':';
#endif
    return path && *path ? bin + separator + path : bin;
}

int runRuntime(fs::path const& dir, std::vector<std::string> const& args, std::map<std::string, std::string> const& env,
    std::string& stderrText, std::vector<std::string> const& launcher)
{
    std::vector<std::string> argv = launcher;
    argv.push_back(binPath("qrvrun").string());
    argv.insert(argv.end(), args.begin(), args.end());
    auto all = env;
    all.emplace("QRV_PLATFORM", "headless");
    int code = runProgram(argv, dir, all, dir / "stdout.txt", dir / "stderr.txt");
    stderrText = consoleText(readFile(dir / "stderr.txt"));
    return code;
}

RunResult runScript(std::string const& source, RunOptions const& options)
{
    RunResult r;
    r.dir = freshDir();
    std::string full = source;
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
        env["QRV_EVENTS"] = "events.txt";
    }
    r.exitCode = runRuntime(r.dir, options.args, env, r.stderrText, options.launcher);
    r.out = readFile(r.dir / "out.txt");
    return r;
}

#ifndef _WIN32
std::vector<std::string> fileSizeLimited()
{
    // $0 is the program, "$@" its arguments.
    return { "/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"" };
}
#endif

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
