// The extraction directory on Windows. The directory stays open (without
// delete sharing) while members are written, so it cannot be renamed or
// replaced meanwhile. Paths and member names are UTF-8, as the command line
// (platform::programArguments) and the member names' conversion give them.
#include <windows.h>

#include <algorithm>

#include "os/win32/win32_text.h"
#include "tools/qrvpack/target_dir.h"

namespace qrvpack {

namespace {

using qrv::win32::wideFromUtf8;

// Opens, inspects and fills an extraction directory through wide-character Win32 calls, with UTF-8
// names converted on the way. entryInfo does the lookup for both fileIdOf and TargetDir::inspect,
// and idOf packs its result into a FileId. TargetDir::open stores the directory handle and the
// path; the other methods build each entry's full path from m_path, so open has to succeed first.
// Failure texts end in systemError, which reads the thread's last error and so must run before
// another call changes it.
std::string systemError()
{
    char buf[256];
    DWORD const n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
        0, buf, sizeof buf, nullptr);
    std::string text(buf, n);
    // System messages usually end in a full stop and a line break, so "Access is denied.\r\n"
    // becomes "Access is denied" and fits at the end of a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

// An entry opened without following a link, for its attributes and identity.
bool entryInfo(std::wstring const& path, BY_HANDLE_FILE_INFORMATION& info, bool& missing)
{
    missing = false;
    // Access 0 is enough to query attributes and does not ask to read the contents. Backup
    // semantics are needed to open directories, and the reparse point flag opens a link itself
    // instead of its target.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD const e = GetLastError();
        // Only these two codes mean that nothing is there; after any other failure missing stays
        // false and callers report an error.
        missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return false;
    }
    bool const ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

FileId idOf(BY_HANDLE_FILE_INFORMATION const& info)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return FileId { info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow };
}

} // namespace

bool fileIdOf(std::string const& path, FileId& id, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION info {};
    bool missing = false;
    if (!entryInfo(wideFromUtf8(path), info, missing)) {
        error = "cannot check " + path + ": " + systemError();
        return false;
    }
    id = idOf(info);
    return true;
}

TargetDir::~TargetDir()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool TargetDir::open(std::string const& path, std::string& error)
{
    std::wstring const wide = wideFromUtf8(path);
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info {};
    // CreateFileW opens plain files with these flags too, so the attribute check is what turns
    // them away. m_handle is assigned only after all checks pass, so a failed open leaves nothing
    // for the destructor to close.
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)
        || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "cannot open directory " + path + (h == INVALID_HANDLE_VALUE ? ": " + systemError() : "");
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return false;
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    m_path = path;
    return true;
}

bool TargetDir::inspect(std::string const& name, EntryKind& kind, FileId& id, std::string& error)
{
    BY_HANDLE_FILE_INFORMATION info {};
    bool missing = false;
    kind = EntryKind::Missing;
    if (!entryInfo(wideFromUtf8(m_path) + L'\\' + wideFromUtf8(name), info, missing)) {
        if (missing)
            return true;
        error = "cannot check " + name + ": " + systemError();
        return false;
    }
    DWORD const a = info.dwFileAttributes;
    // The reparse test has to come first: a junction or directory link carries the directory
    // attribute as well and would otherwise be reported as Other.
    kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link
        : (a & FILE_ATTRIBUTE_DIRECTORY)      ? EntryKind::Other
                                              : EntryKind::File;
    id = idOf(info);
    return true;
}

bool TargetDir::write(std::string const& name, bool replace, uint8_t const* data, size_t size, std::string& error)
{
    std::wstring const path = wideFromUtf8(m_path) + L'\\' + wideFromUtf8(name);
    // DeleteFileW removes a symbolic link rather than its target and refuses directories, which
    // ends the write here with an error.
    if (replace && !DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = "cannot replace " + name + ": " + systemError();
        return false;
    }
    // CREATE_NEW fails on anything already there, a link included.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot create " + name + ": " + systemError();
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < size) {
        // WriteFile takes a 32-bit count, so each call is capped at 1 GiB: 2.5 GiB goes out as 1,
        // 1 and 0.5. With size 0 the loop is skipped and an empty file remains.
        DWORD const chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
        DWORD n = 0;
        ok = WriteFile(h, data + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    ok = CloseHandle(h) && ok;
    if (!ok)
        error = "cannot write " + name;
    return ok;
}

void TargetDir::remove(std::string const& name)
{
    DeleteFileW((wideFromUtf8(m_path) + L'\\' + wideFromUtf8(name)).c_str());
}

} // namespace qrvpack
