// Program start on POSIX systems: fork and exec without a shell.
//
// A command line is split into arguments as Windows programs split theirs
// (splitCommandLine) and converted from CP932 to UTF-8. The program is found
// as a script name (with the file-name rule) when it holds a directory
// separator, else along PATH. "open" hands a file to xdg-open, "print" to lp.
// Started programs run detached: an intermediate child starts them and
// exits at once, so nothing is left to reap, and a pipe closed on exec tells
// whether the exec itself succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "platform/fs.h"
#include "platform/platform.h"

namespace qrv::platform {

namespace {

bool isRunnable(std::string const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The native path of the program named by a (CP932) argument, or "".
std::string findProgram(std::string const& name)
{
    if (name.empty())
        return {};
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        std::string path = fs::nativePath(name.c_str());
        return isRunnable(path) ? path : std::string();
    }
    std::string utf8 = cp932ToUtf8(name);
    char const* env = std::getenv("PATH");
    std::string paths = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = paths.find(':', start);
        std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + utf8;
        if (isRunnable(candidate))
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

// Runs path with args (UTF-8) detached; false when it could not be started.
bool spawnDetached(std::string const& path, std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::execv(path.c_str(), argv.data());
            int error = errno;
            ssize_t ignored = ::write(fds[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        if (grandchild < 0) {
            int error = errno;
            ssize_t ignored = ::write(fds[1], &error, sizeof error);
            (void)ignored;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    return got == 0;
}

class PosixProcess final : public ProcessService {
public:
    bool startProgram(char const* commandLine, int32_t) override
    {
        std::vector<std::string> args = splitCommandLine(commandLine);
        if (args.empty())
            return false;
        std::string path = findProgram(args[0]);
        if (path.empty())
            return false;
        for (auto& a : args)
            a = cp932ToUtf8(a);
        return spawnDetached(path, args);
    }

    bool openDocument(char const* verb, char const* file, int32_t) override
    {
        std::string tool = std::string(verb) == "print" ? "lp" : "xdg-open";
        std::string path = findProgram(tool);
        if (path.empty())
            return false;
        return spawnDetached(path, { tool, fs::nativePath(file) });
    }

    bool programExists(char const* commandLine) override
    {
        std::vector<std::string> args = splitCommandLine(commandLine);
        return !args.empty() && !findProgram(args[0]).empty();
    }
};

} // namespace

std::unique_ptr<ProcessService> createOsProcessService()
{
    return std::make_unique<PosixProcess>();
}

} // namespace qrv::platform
