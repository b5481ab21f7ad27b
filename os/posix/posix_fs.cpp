// File-system access for script names on POSIX systems.
//
// A script name is CP932 text from a case-insensitive file system with "\"
// separators. It is converted to UTF-8 first (a trail byte of a double-byte
// character may be 0x5C, so "\" is only turned into "/" after the conversion),
// then used as it stands when that exact path exists. Otherwise each
// component is looked up in its directory without regard to ASCII case; where
// several entries match, the one that sorts first byte-wise is taken so the
// choice never depends on directory order. A component that matches nothing
// is kept as written (that is how names of new files come through).
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/cp932.h"

namespace qrv::fs {

namespace {

bool existsNative(std::string const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

bool findIgnoringCase(std::string const& dir, std::string const& name, std::string& found)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (equalsIgnoringAsciiCase(entry, name) && (!any || entry < std::string_view(found))) {
            found.assign(entry);
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

std::string joinPath(std::string const& dir, std::string const& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + '/' + name;
}

std::string toCp932OrNative(std::string const& native)
{
    std::string out;
    return utf8ToCp932(native, out) ? out : native;
}

// open(2) flags for an fopen mode ("rb", "wb", "r+b", "ab", ...).
int openFlags(char const* mode)
{
    bool const update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return update ? O_RDWR : O_RDONLY;
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return -1;
    }
}

// Opens a file that scripts may use: a regular file or a device. A
// directory is never a file to scripts, and a pipe or socket would block
// the runtime (opening a FIFO waits for its other end), so the open does
// not wait and those are refused after it.
std::FILE* openFile(std::string const& path, char const* mode)
{
    int const flags = mode ? openFlags(mode) : -1;
    if (path.empty() || flags < 0)
        return nullptr;
    int const fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st { };
    bool const usable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    if (!usable || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (!f)
        ::close(fd);
    return f;
}

} // namespace

std::string nativePath(char const* scriptName)
{
    if (!scriptName)
        return {};
    std::string path = cp932ToUtf8(scriptName);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.empty() || existsNative(path))
        return path;

    std::string out = path[0] == '/' ? "/" : "";
    bool resolving = true;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string const comp = path.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty())
            continue;
        std::string candidate = joinPath(out, comp);
        if (resolving && comp != "." && comp != ".." && !existsNative(candidate)) {
            std::string found;
            if (findIgnoringCase(out, comp, found))
                candidate = joinPath(out, found);
            else
                resolving = false; // nothing below a missing directory can match
        }
        out = std::move(candidate);
    }
    if (path.back() == '/' && !out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::FILE* open(char const* scriptName, char const* mode)
{
    return openFile(nativePath(scriptName), mode);
}

int64_t fileLength(std::FILE* f)
{
    if (!f)
        return -1;
    struct stat st { };
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_size;
    off_t const here = ::ftello(f);
    if (here < 0 || ::fseeko(f, 0, SEEK_END) != 0)
        return -1;
    off_t const end = ::ftello(f);
    ::fseeko(f, here, SEEK_SET);
    return end;
}

std::string currentDir()
{
    std::vector<char> buf(512);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return toCp932OrNative(buf.data());
}

bool changeDir(char const* scriptName)
{
    std::string const path = nativePath(scriptName);
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

bool makeDir(char const* scriptName)
{
    std::string const path = nativePath(scriptName);
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool removeFile(char const* scriptName)
{
    std::string const path = nativePath(scriptName);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool exists(char const* scriptName)
{
    std::string const path = nativePath(scriptName);
    return !path.empty() && existsNative(path);
}

std::string executablePath()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t const n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

// The root directory keeps its "/" (an empty text would mean the current
// directory); a path without any separator gives ".".
std::string executableDir()
{
    std::string const path = executablePath();
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return toCp932OrNative(path.substr(0, slash));
}

std::string executablePathText()
{
    std::string out;
    return utf8ToCp932(executablePath(), out) ? out : std::string();
}

bool seek(std::FILE* f, int64_t position)
{
    return f && position >= 0 && ::fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t tell(std::FILE* f)
{
    return f ? static_cast<int64_t>(::ftello(f)) : -1;
}

bool sameFile(char const* scriptNameA, char const* scriptNameB)
{
    struct stat a { };
    struct stat b { };
    std::string const pa = nativePath(scriptNameA);
    std::string const pb = nativePath(scriptNameB);
    if (pa.empty() || pb.empty() || ::stat(pa.c_str(), &a) != 0 || ::stat(pb.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* openNative(std::string const& nativePath, char const* mode)
{
    return std::fopen(nativePath.c_str(), mode);
}

bool setExecutable(std::string const& nativePath)
{
    struct stat st { };
    if (::stat(nativePath.c_str(), &st) != 0)
        return false;
    mode_t const mode = st.st_mode | ((st.st_mode & 0444) >> 2);
    return ::chmod(nativePath.c_str(), mode) == 0;
}

void failOversizedWrites()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

WholeFileWriter::WholeFileWriter(std::string nativeTarget)
    : target_(std::move(nativeTarget))
{
    if (target_.empty())
        return;
    struct stat st { };
    bool const exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        file_ = openFile(target_, "wb");
        return;
    }
    struct stat link { };
    if (exists && ::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    size_t const slash = target_.rfind('/');
    std::string const dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    // A replaced file keeps its permissions; a new one gets what the umask
    // leaves of 0666, as with fopen.
    mode_t const mode = exists ? (st.st_mode & 07777) : 0666;
    static std::atomic<unsigned> serial { 0 };
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = joinPath(dir, ".qrvtmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        bool const noNewFiles = errno == EACCES || errno == EPERM;
        temp_.clear();
        // A writable file in a directory that takes no new ones.
        if (noNewFiles && exists)
            file_ = openFile(target_, "wb");
        return;
    }
    if (exists)
        ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

WholeFileWriter::~WholeFileWriter()
{
    if (file_)
        std::fclose(file_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool WholeFileWriter::commit()
{
    if (!file_)
        return false;
    // Space a full disk refuses may only show when the data reaches it.
    bool ok = !failed_ && std::fflush(file_) == 0 && (temp_.empty() || ::fsync(::fileno(file_)) == 0);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (temp_.empty())
        return ok;
    ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

} // namespace qrv::fs
