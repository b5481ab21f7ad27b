// The order of a directory listing, the same on every system.
#include <algorithm>

#include "platform/fs.h"

namespace qrv::fs {

namespace {

std::string folded(std::string const& s)
{
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

bool isDotEntry(DirEntry const& e)
{
    return e.name == "." || e.name == "..";
}

} // namespace

void orderListing(std::vector<DirEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](DirEntry const& a, DirEntry const& b) {
        // "." sorts first and ".." second, told apart by length; two equal entries compare false,
        // which a strict ordering needs.
        if (isDotEntry(a) || isDotEntry(b))
            return isDotEntry(a) && (!isDotEntry(b) || a.name.size() < b.name.size());
        // Names that differ only in ASCII case fall back to byte order, so "README" comes before
        // "readme" on every system.
        std::string fa = folded(a.name), fb = folded(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
}

} // namespace qrv::fs
