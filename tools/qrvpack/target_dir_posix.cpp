// The extraction directory on POSIX systems: a directory descriptor and the
// *at calls, so a directory renamed under us cannot redirect a write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/qrvpack/target_dir.h"

namespace qrvpack {

// Tells files apart by device and inode, and checks, creates and deletes entries of one directory.
// TargetDir::open keeps a descriptor in m_handle that inspect, write and remove resolve names
// against, so it must succeed before they are called; the destructor closes it. System call
// failures, apart from those in remove, come back as false plus a text in error.
bool fileIdOf(std::string const& path, FileId& id, std::string& error)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot check " + path + ": " + std::strerror(errno);
        return false;
    }
    id = FileId { static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino) };
    return true;
}

TargetDir::~TargetDir()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool TargetDir::open(std::string const& path, std::string& error)
{
    m_path = path;
    m_handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_handle < 0)
        error = "cannot open directory " + path + ": " + std::strerror(errno);
    return m_handle >= 0;
}

bool TargetDir::inspect(std::string const& name, EntryKind& kind, FileId& id, std::string& error)
{
    struct stat st { };
    if (::fstatat(static_cast<int>(m_handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Set for failures as well, so kind means something only when the result is true; ENOENT
        // is an answer here, not an error.
        kind = EntryKind::Missing;
        if (errno == ENOENT)
            return true;
        error = "cannot check " + name + ": " + std::strerror(errno);
        return false;
    }
    kind = S_ISLNK(st.st_mode) ? EntryKind::Link : S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
    id = FileId { static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino) };
    return true;
}

bool TargetDir::write(std::string const& name, bool replace, uint8_t const* data, size_t size, std::string& error)
{
    int const dir = static_cast<int>(m_handle);
    // Unlinking takes away the name only: a link's target, or a file's other hard links, keep
    // their contents. A name that is already gone counts as replaced.
    if (replace && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        error = "cannot replace " + name + ": " + std::strerror(errno);
        return false;
    }
    int const fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + name + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    size_t done = 0;
    // A short write just advances done: of 10 bytes, a return of 4 leaves 6 for the next round.
    // Zero counts as failure, or the loop could spin forever.
    while (ok && done < size) {
        ssize_t const n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // close comes first in the expression so that it runs after a failed write too.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        error = "cannot write " + name;
    return ok;
}

void TargetDir::remove(std::string const& name)
{
    ::unlinkat(static_cast<int>(m_handle), name.c_str(), 0);
}

} // namespace qrvpack
