// Reasons of failed file operations. Asked only after a failure, so the
// questions may cost a few system calls.
#include "services/files/file_errors.h"

#include "base/cp932.h"
#include "base/error_notes.h"
#include "base/errors.h"
#include "platform/fs.h"
#include "services/files/archive.h"

#include <vector>

namespace qrv {

namespace {

std::string quoted(char const* name)
{
    return "\"" + cp932ToUtf8(name) + "\"";
}

bool isFolder(char const* name)
{
    // The listing is only a test: the entries are dropped and success alone means folder.
    std::vector<fs::DirEntry> entries;
    return fs::listDirectory(name, entries);
}

// The folder part of a name ("" when it has none).
std::string folderOf(char const* name)
{
    std::string s = name;
    // The separator itself is left out, so a cut at 4 keeps the first four bytes. An empty result
    // makes whyUnwritable skip its folder check.
    size_t const cut = lastSeparator(s);
    return cut == std::string::npos ? std::string() : s.substr(0, cut);
}

} // namespace

std::string whyUnreadable(char const* name)
{
    // The archive is asked before the disk, so a found member is reported as one even if a folder
    // has its name. closeRead follows on both outcomes, ahead of every return.
    bool const member = findMember(name) == 0;
    closeRead();
    if (member)
        return quoted(name) + " in the archive cannot be read";
    if (isFolder(name))
        return quoted(name) + " is a folder";
    if (!fs::exists(name))
        return quoted(name) + " does not exist (looked in " + quoted(fs::currentDir().c_str())
            + (archiveActive() ? " and in the archive" : "") + ")";
    return quoted(name) + " cannot be read";
}

std::string whyUnwritable(char const* name)
{
    if (isFolder(name))
        return quoted(name) + " is a folder";
    // The closing message is what remains once a folder of that name and a missing parent folder
    // are ruled out.
    std::string const folder = folderOf(name);
    if (!folder.empty() && !fs::exists(folder.c_str()))
        return "the folder " + quoted(folder.c_str()) + " does not exist";
    return quoted(name) + " cannot be written (read-only, or the disk is full)";
}

int fileReadError(char const* name)
{
    // Returning the noted code lets a caller report and fail in one statement.
    noteError(ERR_FILE, whyUnreadable(name));
    return ERR_FILE;
}

int fileWriteError(char const* name)
{
    noteError(ERR_FILE, whyUnwritable(name));
    return ERR_FILE;
}

} // namespace qrv
