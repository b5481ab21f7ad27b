// The directory qrvpack extracts into, through the system's own calls.
// Member names come from the archive and are hostile: entries are judged
// before anything is written, nothing is ever written through a link, and
// new files are created exclusively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrvpack {

// Identity of an existing file (device or volume, and inode or file index).
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(FileId const&) const = default;
};

enum class EntryKind { Missing, File, Link, Other };

// Identity of a file named by a native path; false when it cannot be read.
bool fileIdOf(std::string const& path, FileId& id, std::string& error);

class TargetDir {
public:
    TargetDir() = default;
    TargetDir(TargetDir const&) = delete;
    TargetDir& operator=(TargetDir const&) = delete;
    ~TargetDir();

    bool open(std::string const& path, std::string& error);
    // What a name (native, no separators) is in the directory; id for a File.
    bool inspect(std::string const& name, EntryKind& kind, FileId& id, std::string& error);
    // Removes an existing entry first when replace is set (so a hard link is
    // never written through), then creates the file exclusively.
    bool write(std::string const& name, bool replace, uint8_t const* data, size_t size, std::string& error);
    void remove(std::string const& name);

private:
    std::string m_path;
    intptr_t m_handle = -1;
};

} // namespace qrvpack
