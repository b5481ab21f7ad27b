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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "files/cp932.h"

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
    std::string const path = nativePath(scriptName);
    if (path.empty())
        return nullptr;
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        return nullptr;
    // A directory opens for reading on Linux but is never a file to scripts.
    struct stat st { };
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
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

} // namespace qrv::fs
