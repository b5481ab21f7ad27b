// Directory listings on POSIX systems, shaped like a Windows directory
// search: "." and ".." included, names starting with a dot count as hidden
// (the POSIX convention); no entry has the system attribute.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "files/cp932.h"
#include "platform/fs.h"

namespace qrv::fs {

namespace {

// Reads a directory in one pass and returns its entries in an order that does not depend on
// readdir. listDirectory maps the script name with nativePath, converts entry names back to CP932,
// sets "." and ".." aside, sorts the others with folded as the first key, then puts the dot
// entries in front.
std::string folded(std::string const& s)
{
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

} // namespace

bool listDirectory(char const* scriptDir, std::vector<DirEntry>& out)
{
    // Cleared before any check, so a failed call leaves an empty list.
    out.clear();
    std::string dir = scriptDir && *scriptDir ? nativePath(scriptDir) : std::string(".");
    if (dir.empty())
        return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<DirEntry> rest;
    bool haveDot = false, haveDotDot = false;
    while (dirent* e = ::readdir(d)) {
        std::string native = e->d_name;
        DirEntry entry;
        // A name with no CP932 form is left out, since a script could not spell it.
        if (!utf8ToCp932(native, entry.name))
            continue;
        struct stat st { };
        std::string full = dir + "/" + native;
        // stat follows symbolic links: a link to a directory counts as one, a dangling link as a
        // file.
        entry.directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (native == ".") {
            haveDot = true;
            continue;
        }
        if (native == "..") {
            haveDotDot = true;
            continue;
        }
        entry.hidden = native[0] == '.';
        rest.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(rest.begin(), rest.end(), [](DirEntry const& a, DirEntry const& b) {
        std::string fa = folded(a.name), fb = folded(b.name);
        // Names differing in case alone fall back to byte order, so "A" precedes "a".
        return fa != fb ? fa < fb : a.name < b.name;
    });
    if (haveDot)
        out.push_back(DirEntry { ".", true, false, false });
    if (haveDotDot)
        out.push_back(DirEntry { "..", true, false, false });
    out.insert(out.end(), rest.begin(), rest.end());
    return true;
}

} // namespace qrv::fs
