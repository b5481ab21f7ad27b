// Directory listings on POSIX systems, shaped like a Windows directory
// search: "." and ".." included, names starting with a dot count as hidden
// (the POSIX convention); no entry has the system attribute.
#include <dirent.h>
#include <sys/stat.h>

#include "base/cp932.h"
#include "platform/fs.h"

namespace qrv::fs {

bool listDirectory(char const* scriptDir, std::vector<DirEntry>& out)
{
    out.clear();
    std::string dir = scriptDir && *scriptDir ? nativePath(scriptDir) : std::string(".");
    if (dir.empty())
        return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    while (dirent* e = ::readdir(d)) {
        std::string native = e->d_name;
        DirEntry entry;
        if (!utf8ToCp932(native, entry.name))
            continue;
        struct stat st { };
        std::string full = dir + "/" + native;
        entry.directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entry.hidden = native[0] == '.' && native != "." && native != "..";
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    orderListing(out);
    return true;
}

} // namespace qrv::fs
