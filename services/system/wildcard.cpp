// Wildcard matching of directory searches.
#include "services/system/wildcard.h"

#include <string>

#include "base/cp932.h"

namespace qrv {

namespace {

// Matches CP932 file names against wildcard patterns and splits a listing pattern into directory
// and file part. match walks pattern and name side by side and calls itself at wildcards to try
// the alternatives; matchWildcard runs it on the whole pattern first, then for a name without a
// dot on the pattern less its ending. The walks step by charLength, so a trail byte is not taken
// for a letter or a separator.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

size_t charLength(std::string_view s, size_t i)
{
    // A lead byte that ends the text counts as one byte, which keeps the index from passing the
    // end.
    return isCp932Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

bool match(std::string_view p, size_t pi, std::string_view n, size_t ni)
{
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            // Collapse runs of "*"; then try every rest of the name.
            while (pi < p.size() && p[pi] == '*')
                ++pi;
            if (pi == p.size())
                return true;
            // k also takes the value n.size(), so that a rest such as "?" can match nothing; the
            // step of 1 then ends the loop.
            for (size_t k = ni; k <= n.size(); k += (k < n.size() ? charLength(n, k) : 1)) {
                if (match(p, pi, n, k))
                    return true;
            }
            return false;
        }
        if (c == '?') {
            // One character, or none at the end of the name or before a dot.
            if (ni == n.size() || n[ni] == '.') {
                // Matching nothing is tried first, so "a?.txt" finds "a.txt"; if that fails before
                // a dot, "?" takes the dot itself, as in "a?b" and "a.b".
                if (match(p, pi + 1, n, ni))
                    return true;
                if (ni == n.size())
                    return false;
            }
            return match(p, pi + 1, n, ni + charLength(n, ni));
        }
        size_t len = charLength(p, pi);
        if (ni + len > n.size())
            return false;
        if (len == 2 ? (p[pi] != n[ni] || p[pi + 1] != n[ni + 1]) : fold(p[pi]) != fold(n[ni]))
            return false;
        if (len == 2 && !isCp932Lead(static_cast<unsigned char>(n[ni])))
            return false;
        pi += len;
        ni += len;
    }
    return ni == n.size();
}

} // namespace

bool matchWildcard(std::string_view pattern, std::string_view name)
{
    if (pattern.empty())
        return false;
    if (match(pattern, 0, name, 0))
        return true;
    if (name.find('.') != std::string_view::npos)
        return false;
    // "readme.*" fails on "readme" above for want of a dot, then matches here as "readme".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return match(pattern.substr(0, pattern.size() - 2), 0, name, 0);
    if (pattern.back() == '.')
        return match(pattern.substr(0, pattern.size() - 1), 0, name, 0);
    return false;
}

void splitPattern(std::string_view pattern, std::string& directory, std::string& filePattern)
{
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < pattern.size(); i += charLength(pattern, i)) {
        if (pattern[i] == '\\' || pattern[i] == '/')
            cut = i;
    }
    if (cut == std::string_view::npos) {
        directory.clear();
        filePattern.assign(pattern);
        return;
    }
    // A pattern in the root directory keeps its separator as the directory.
    directory.assign(pattern.substr(0, cut == 0 ? 1 : cut));
    filePattern.assign(pattern.substr(cut + 1));
}

} // namespace qrv
