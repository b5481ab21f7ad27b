// The packed-data archive and the file layer.
#include "services/files/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/fs.h"

namespace qrv {

namespace {

struct ArchiveState {
    bool active = false;
    std::string path;
    int64_t startOffset = -1;
    int64_t dataBase = 0;
    uint32_t entryCount = 0;
};

// The one stream open for a consumer. end is the absolute file position that
// reads must not pass (member end, or the disk file's length).
struct Stream {
    std::FILE* file = nullptr;
    int64_t start = 0;
    int64_t end = 0;
};

ArchiveState g_archive;
Stream g_stream;

// A member as found in the directory, cut to the bytes the file holds.
struct Member {
    int64_t start = 0; // absolute position in the host file
    int64_t size = 0;
};

uint32_t le32(uint8_t const* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

bool nameTooLong(char const* name)
{
    return name == nullptr || std::strlen(name) > FILE_NAME_MAX;
}

// Looks name up in the active archive. On success f is the archive file
// (open, position unspecified) and m the member; otherwise f is nullptr.
bool lookup(char const* name, std::FILE*& f, Member& m)
{
    f = nullptr;
    if (!g_archive.active || nameTooLong(name))
        return false;
    std::string const lowered = lowerMemberName(name);
    // No stored name is longer than its field, so a longer request cannot match.
    if (lowered.empty() || lowered.size() > ARCHIVE_NAME_SIZE)
        return false;

    std::FILE* file = fs::open(g_archive.path.c_str(), "rb");
    if (!file)
        return false;
    int64_t const fileLen = fs::fileLength(file);
    int64_t const dirStart = g_archive.startOffset + static_cast<int64_t>(ARCHIVE_HEADER_SIZE);
    // Never trust the entry count beyond the entries the file can hold.
    int64_t const room = fileLen > dirStart ? (fileLen - dirStart) / static_cast<int64_t>(ARCHIVE_ENTRY_SIZE) : 0;
    int64_t const count = std::min<int64_t>(g_archive.entryCount, room);
    if (count == 0 || !fs::seek(file, dirStart)) {
        std::fclose(file);
        return false;
    }
    uint8_t entry[ARCHIVE_ENTRY_SIZE];
    for (int64_t i = 0; i < count; ++i) {
        if (std::fread(entry, 1, sizeof entry, file) != sizeof entry)
            break;
        // A 16-byte name has no NUL in its field.
        auto const len = static_cast<size_t>(std::find(entry, entry + ARCHIVE_NAME_SIZE, 0) - entry);
        if (len != lowered.size() || std::memcmp(entry, lowered.data(), len) != 0)
            continue;
        int64_t const start = g_archive.dataBase + le32(entry + 24);
        int64_t const size = le32(entry + 28);
        m.start = std::min(start, fileLen);
        m.size = std::clamp<int64_t>(fileLen - start, 0, size);
        f = file;
        return true;
    }
    std::fclose(file);
    return false;
}

} // namespace

std::string lowerMemberName(char const* name)
{
    std::string out(name ? name : "");
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

int openArchive(char const* path, int64_t startOffset)
{
    closeRead();
    g_archive = ArchiveState {};
    g_archive.startOffset = startOffset;
    // The host file's path has no length limit here (the runtime's own path
    // may be long); only the text handed to plug-ins is cut to their buffer.
    if (path == nullptr || *path == '\0' || startOffset < 0)
        return -1;
    std::FILE* f = fs::open(path, "rb");
    if (!f)
        return -1;
    uint8_t header[ARCHIVE_HEADER_SIZE];
    bool const ok
        = (startOffset == 0 || fs::seek(f, startOffset)) && std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    if (!ok || std::memcmp(header, "DPMX", 4) != 0)
        return -1;
    g_archive.active = true;
    g_archive.path = path;
    g_archive.dataBase = startOffset + le32(header + 4);
    g_archive.entryCount = le32(header + 8);
    return 0;
}

void closeArchive()
{
    closeRead();
    g_archive = ArchiveState {};
}

bool archiveActive()
{
    return g_archive.active;
}

std::string const& archivePath()
{
    return g_archive.path;
}

std::string archiveInfo()
{
    if (!g_archive.active)
        return ",-1";
    return g_archive.path + "," + std::to_string(g_archive.startOffset);
}

int findMember(char const* name)
{
    closeRead();
    std::FILE* f = nullptr;
    Member m;
    if (!lookup(name, f, m))
        return -1;
    if (!fs::seek(f, m.start)) {
        std::fclose(f);
        return -1;
    }
    g_stream = Stream { f, m.start, m.start + m.size };
    return 0;
}

std::FILE* openRead(char const* name)
{
    closeRead();
    if (nameTooLong(name))
        return nullptr;
    if (findMember(name) == 0)
        return g_stream.file;
    std::FILE* f = fs::open(name, "rb");
    if (!f)
        return nullptr;
    g_stream = Stream { f, 0, std::max<int64_t>(fs::fileLength(f), 0) };
    return f;
}

void closeRead()
{
    if (g_stream.file)
        std::fclose(g_stream.file);
    g_stream = Stream {};
}

int64_t streamSize()
{
    return g_stream.file ? g_stream.end - g_stream.start : -1;
}

size_t readStream(void* buffer, size_t size)
{
    if (!g_stream.file || size == 0)
        return 0;
    int64_t const pos = fs::tell(g_stream.file);
    if (pos < 0 || pos >= g_stream.end)
        return 0;
    size_t const n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), g_stream.end - pos));
    return std::fread(buffer, 1, n, g_stream.file);
}

int32_t readFile(char const* name, void* buffer, uint32_t size, int32_t offset)
{
    if (nameTooLong(name))
        return -1;
    int64_t const skip = std::max<int32_t>(offset, 0);
    int64_t want = std::min<int64_t>(size, INT32_MAX);
    std::FILE* f = nullptr;
    Member m;
    if (lookup(name, f, m)) {
        want = std::min<int64_t>(want, std::max<int64_t>(m.size - skip, 0));
        size_t n = 0;
        if (want > 0 && fs::seek(f, m.start + skip))
            n = std::fread(buffer, 1, static_cast<size_t>(want), f);
        std::fclose(f);
        return static_cast<int32_t>(n);
    }
    f = fs::open(name, "rb");
    if (!f)
        return -1;
    size_t n = 0;
    if (want > 0 && (offset < 0 || fs::seek(f, skip)))
        n = std::fread(buffer, 1, static_cast<size_t>(want), f);
    std::fclose(f);
    return static_cast<int32_t>(n);
}

int64_t fileSize(char const* name)
{
    if (nameTooLong(name))
        return -1;
    std::FILE* f = nullptr;
    Member m;
    if (lookup(name, f, m)) {
        std::fclose(f);
        return m.size;
    }
    f = fs::open(name, "rb");
    if (!f)
        return -1;
    int64_t const size = fs::fileLength(f);
    std::fclose(f);
    return size;
}

bool readWholeFile(char const* name, std::vector<uint8_t>& out, size_t limit)
{
    out.clear();
    if (!openRead(name))
        return false;
    int64_t const size = streamSize();
    bool ok = size >= 0 && static_cast<uint64_t>(size) <= limit;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = readStream(out.data(), out.size()) == out.size();
    }
    closeRead();
    if (!ok)
        out.clear();
    return ok;
}

} // namespace qrv
