// Directory listings on Windows: a directory search with the system's own
// hidden and system attributes, in the order every platform lists in.
#include <windows.h>

#include "os/win32/win32_text.h"
#include "platform/fs.h"

namespace qrv::fs {

bool listDirectory(char const* scriptDir, std::vector<DirEntry>& out)
{
    out.clear();
    std::wstring pattern = scriptDir && *scriptDir ? win32::wideFromCp932(scriptDir) : std::wstring(L".");
    if (pattern.empty())
        return false;
    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty root has no "." either
    do {
        DirEntry entry;
        if (!win32::cp932FromWide(found.cFileName, entry.name))
            continue;
        entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.hidden = (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        entry.system = (found.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
        out.push_back(std::move(entry));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    orderListing(out);
    return true;
}

} // namespace qrv::fs
