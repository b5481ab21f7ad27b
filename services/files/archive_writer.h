// Building and reading packed-data archives in memory (for the packer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

struct ArchiveMember {
    std::string name; // member name as stored: CP932, lower case, 1 to 16 bytes
    std::vector<uint8_t> data;
};

// Checks that a member name (CP932) is one plain file name that is safe to
// create on Linux and Windows alike. Fails with a message when the name is
// empty, longer than 16 bytes, "." or "..", ends in a dot or a space (Windows
// drops those, so two names could meet in one file), or holds a control byte,
// "/", "\\" or ":" (members have no directories, drives or streams; a lookup
// names exactly the stored text).
bool checkMemberName(std::string const& name, std::string& error);

// Fails with a message when two of the names name the same member as the
// runtime looks them up (ASCII case ignored): only the first would be read.
bool checkUniqueNames(std::vector<std::string> const& names, std::string& error);

// The member name for a file name given in CP932: checked as above, then
// ASCII A-Z lowered (every byte, as lookups lower them).
bool memberNameFor(std::string const& fileName, std::string& name, std::string& error);

// Writes the archive: header, directory in the given order, data back to
// back. Fails with a message on a bad or duplicate name or when the archive
// would exceed what its 32-bit offsets can address.
bool buildArchive(std::vector<ArchiveMember> const& members, std::vector<uint8_t>& out, std::string& error);

// One directory entry as read back from an archive image.
struct ArchiveEntry {
    std::string name;
    uint64_t offset = 0; // from the start of the image
    uint64_t size = 0;
};

// Reads the directory of the archive at the start of image. Entries whose
// bytes lie outside the image are reported as errors, as are counts beyond
// the image.
bool readArchiveDirectory(uint8_t const* image, size_t size, std::vector<ArchiveEntry>& entries, std::string& error);

} // namespace qrv
