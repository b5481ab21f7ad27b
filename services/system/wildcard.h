// Matching of file names against the wildcard patterns of a directory search.
#pragma once

#include <string_view>

namespace qrv {

// True when name (CP932) matches pattern, the way the Windows directory
// search matches long names: ASCII letters match without regard to case;
// "*" matches any run of characters, also none; "?" matches one character
// (a double-byte character counts as one), or none at the end of the name
// or just before a "."; a pattern ending in ".*" or "." also matches a name
// without any "." by its part before that ending ("*.*" matches every name,
// "*." the names without an extension).
bool matchWildcard(std::string_view pattern, std::string_view name);

// Splits a listing pattern into its directory part (without the last
// separator, "\" or "/"; empty for the current directory) and the file
// pattern after it. A trail byte 0x5C of a double-byte character is no
// separator.
void splitPattern(std::string_view pattern, std::string& directory, std::string& filePattern);

} // namespace qrv
