// File-system access for script names on Windows.
//
// The system already follows the scripts' rule (case ignored, "\" and "/"
// both separate), so a name passes through unchanged in meaning. It goes to
// the wide calls after a CP932 conversion with the runtime's own table: a
// name means the same file whatever the system's ANSI code page. Native paths
// (nativePath, executablePath) are UTF-8.
#include "platform/fs.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>

#include "os/win32/win32_text.h"

namespace qrv::fs {

namespace {

using win32::cp932FromWide;
using win32::utf8FromWide;
using win32::wideFromCp932;
using win32::wideFromUtf8;

std::wstring widePath(char const* scriptName)
{
    return scriptName ? wideFromCp932(scriptName) : std::wstring();
}

DWORD attributesOf(char const* scriptName)
{
    std::wstring const path = widePath(scriptName);
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
}

std::string cp932OrUtf8(std::wstring const& native)
{
    std::string out;
    return cp932FromWide(native, out) ? out : utf8FromWide(native);
}

std::wstring moduleFileName()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD const n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        if (buf.size() > 32768)
            return {};
        buf.resize(buf.size() * 2);
    }
}

// Volume and file index of an existing file or directory.
bool fileIdentity(char const* scriptName, BY_HANDLE_FILE_INFORMATION& info)
{
    std::wstring const path = widePath(scriptName);
    if (path.empty())
        return false;
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool const ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

} // namespace

std::string nativePath(char const* scriptName)
{
    return scriptName ? utf8FromWide(widePath(scriptName)) : std::string();
}

std::FILE* open(char const* scriptName, char const* mode)
{
    std::wstring const path = widePath(scriptName);
    if (path.empty() || !mode)
        return nullptr;
    DWORD const attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return _wfopen(path.c_str(), wideFromUtf8(mode).c_str());
}

int64_t fileLength(std::FILE* f)
{
    if (!f)
        return -1;
    struct _stati64 st { };
    if (_fstati64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFREG))
        return st.st_size;
    return -1;
}

std::string currentDir()
{
    DWORD const n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::wstring buf(n, L'\0');
    DWORD const got = GetCurrentDirectoryW(n, buf.data());
    if (got == 0 || got >= n)
        return {};
    buf.resize(got);
    return cp932OrUtf8(buf);
}

bool changeDir(char const* scriptName)
{
    std::wstring const path = widePath(scriptName);
    return !path.empty() && SetCurrentDirectoryW(path.c_str());
}

bool makeDir(char const* scriptName)
{
    std::wstring const path = widePath(scriptName);
    return !path.empty() && CreateDirectoryW(path.c_str(), nullptr);
}

bool removeFile(char const* scriptName)
{
    std::wstring const path = widePath(scriptName);
    return !path.empty() && DeleteFileW(path.c_str());
}

bool exists(char const* scriptName)
{
    return attributesOf(scriptName) != INVALID_FILE_ATTRIBUTES;
}

std::string executablePath()
{
    return utf8FromWide(moduleFileName());
}

std::string executableDir()
{
    std::wstring const path = moduleFileName();
    size_t const slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return ".";
    // "C:\" keeps its separator: "C:" alone names the drive's current directory.
    return cp932OrUtf8(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
}

std::string executablePathText()
{
    std::string out;
    return cp932FromWide(moduleFileName(), out) ? out : std::string();
}

bool seek(std::FILE* f, int64_t position)
{
    return f && position >= 0 && _fseeki64(f, position, SEEK_SET) == 0;
}

int64_t tell(std::FILE* f)
{
    return f ? _ftelli64(f) : -1;
}

bool sameFile(char const* scriptNameA, char const* scriptNameB)
{
    BY_HANDLE_FILE_INFORMATION a {}, b {};
    return fileIdentity(scriptNameA, a) && fileIdentity(scriptNameB, b)
        && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

std::FILE* openNative(std::string const& nativePath, char const* mode)
{
    return mode ? _wfopen(wideFromUtf8(nativePath).c_str(), wideFromUtf8(mode).c_str()) : nullptr;
}

// Windows runs a file by its name, not by a mode bit: nothing to change.
bool setExecutable(std::string const& nativePath)
{
    return GetFileAttributesW(wideFromUtf8(nativePath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows has no signal for it: the write fails.
void failOversizedWrites() { }

WholeFileWriter::WholeFileWriter(std::string nativeTarget)
    : target_(std::move(nativeTarget))
{
    std::wstring const target = wideFromUtf8(target_);
    if (target.empty())
        return;
    DWORD const attributes = GetFileAttributesW(target.c_str());
    bool const exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (exists && (attributes & FILE_ATTRIBUTE_DEVICE)) {
        file_ = _wfopen(target.c_str(), L"wb");
        return;
    }
    size_t const slash = target.find_last_of(L"\\/");
    // The folder part with its separator ("" for the current folder).
    std::wstring const dir = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    static std::atomic<unsigned> serial { 0 };
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring temp;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + L".qrvtmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        // A writable file in a folder that takes no new ones.
        if (exists && GetLastError() == ERROR_ACCESS_DENIED)
            file_ = _wfopen(target.c_str(), L"wb");
        return;
    }
    int const fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(temp.c_str());
        return;
    }
    file_ = _fdopen(fd, "wb");
    if (!file_) {
        _close(fd);
        DeleteFileW(temp.c_str());
        return;
    }
    temp_ = utf8FromWide(temp);
}

WholeFileWriter::~WholeFileWriter()
{
    if (file_)
        std::fclose(file_);
    if (!temp_.empty())
        DeleteFileW(wideFromUtf8(temp_).c_str());
}

bool WholeFileWriter::commit()
{
    if (!file_)
        return false;
    // Space a full disk refuses may only show when the data reaches it.
    bool ok = !failed_ && std::fflush(file_) == 0
        && (temp_.empty() || FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)))));
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (temp_.empty())
        return ok;
    std::wstring const temp = wideFromUtf8(temp_);
    temp_.clear();
    // Replaces the old file in one step, or leaves it as it was.
    ok = ok
        && MoveFileExW(temp.c_str(), wideFromUtf8(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileW(temp.c_str());
    return ok;
}

} // namespace qrv::fs
