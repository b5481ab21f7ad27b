// Building and reading packed-data archives in memory.
#include "services/files/archive_writer.h"

#include <cstring>
#include <set>

#include "base/cp932.h"
#include "services/files/archive.h"

namespace qrv {

namespace {

// Builds a packed-data archive as one byte vector and reads the directory of such an image back,
// without opening files or keeping state between calls. buildArchive passes each name through
// memberNameFor, which runs checkMemberName and lowers the result, then runs checkUniqueNames over
// the whole set, and only then writes. readArchiveDirectory goes the other way and checks the
// entry count and member ranges against the image size. The public functions return false with a
// message in error when they refuse their input.
void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t le32(uint8_t const* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

bool checkMemberName(std::string const& name, std::string& error)
{
    std::string const shown = "member name \"" + cp932ToUtf8(name) + "\"";
    if (name.empty()) {
        error = "empty member name";
        return false;
    }
    if (name.size() > ARCHIVE_NAME_SIZE) {
        error = shown + " is longer than 16 bytes";
        return false;
    }
    if (name == "." || name == "..") {
        error = shown + " names a directory";
        return false;
    }
    if (name.back() == '.' || name.back() == ' ') {
        error = shown + " ends in a dot or a space";
        return false;
    }
    // The trail byte of a double-byte character may be 0x5C; only whole
    // characters count as separators.
    for (size_t i = 0; i < name.size(); ++i) {
        auto const c = static_cast<unsigned char>(name[i]);
        // A lead byte takes its trail byte with it. One at the very end of the name has no partner
        // and goes through the checks below alone.
        if (isCp932Lead(c) && i + 1 < name.size()) {
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            error = shown + " holds a control character";
            return false;
        } else if (c == '/' || c == '\\' || c == ':') {
            error = shown + " holds a directory separator or a drive or stream colon";
            return false;
        }
    }
    return true;
}

bool checkUniqueNames(std::vector<std::string> const& names, std::string& error)
{
    std::set<std::string> seen;
    for (auto const& n : names) {
        std::string const lowered = lowerMemberName(n.c_str());
        // insert reports false for a value already in the set, so A.txt and a.txt collide here
        // once both are lowered.
        if (!seen.insert(lowered).second) {
            error = "two members are named \"" + cp932ToUtf8(lowered)
                + "\" (names differing only in case are one member)";
            return false;
        }
    }
    return true;
}

bool memberNameFor(std::string const& fileName, std::string& name, std::string& error)
{
    if (!checkMemberName(fileName, error))
        return false;
    name = lowerMemberName(fileName.c_str());
    return true;
}

// All checks run before out is filled, so a refused member list leaves it empty. Two members of 5
// and 3 bytes give a data start of 16 + 2 x 32 = 80, data offsets 0 and 5, and 88 bytes in all.
bool buildArchive(std::vector<ArchiveMember> const& members, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    uint64_t const dataStart = ARCHIVE_HEADER_SIZE + ARCHIVE_ENTRY_SIZE * static_cast<uint64_t>(members.size());
    uint64_t total = dataStart;
    std::vector<std::string> names;
    for (auto const& m : members) {
        std::string lowered;
        if (!memberNameFor(m.name, lowered, error))
            return false;
        if (lowered != m.name) {
            error = "member name \"" + m.name + "\" is not in lower case";
            return false;
        }
        names.push_back(m.name);
        total += m.data.size();
    }
    if (!checkUniqueNames(names, error))
        return false;
    // total is a 64-bit sum, and passing this test means the 32-bit casts below lose nothing.
    if (total > UINT32_MAX) {
        error = "archive larger than 4 GiB";
        return false;
    }

    // The zero fill supplies the NUL padding of short names and the header and directory fields
    // that are not written below.
    out.assign(static_cast<size_t>(total), 0);
    std::memcpy(out.data(), "DPMX", 4);
    putLe32(out, 4, static_cast<uint32_t>(dataStart));
    putLe32(out, 8, static_cast<uint32_t>(members.size()));
    size_t entry = ARCHIVE_HEADER_SIZE;
    uint64_t dataOffset = 0;
    for (auto const& m : members) {
        std::memcpy(out.data() + entry, m.name.data(), m.name.size());
        putLe32(out, entry + 24, static_cast<uint32_t>(dataOffset));
        putLe32(out, entry + 28, static_cast<uint32_t>(m.data.size()));
        // An empty vector may have a null data(), which memcpy must not be given; the member still
        // gets its entry, with size 0.
        if (!m.data.empty())
            std::memcpy(out.data() + dataStart + dataOffset, m.data.data(), m.data.size());
        dataOffset += m.data.size();
        entry += ARCHIVE_ENTRY_SIZE;
    }
    return true;
}

// On failure entries keeps the members read before the bad one, so callers must go by the return
// value.
bool readArchiveDirectory(uint8_t const* image, size_t size, std::vector<ArchiveEntry>& entries, std::string& error)
{
    entries.clear();
    if (size < ARCHIVE_HEADER_SIZE || std::memcmp(image, "DPMX", 4) != 0) {
        error = "not a packed-data archive (no DPMX header)";
        return false;
    }
    uint64_t const dataBase = le32(image + 4);
    uint64_t const count = le32(image + 8);
    // The header test above keeps the subtraction from wrapping, and dividing avoids multiplying
    // the count: 100 bytes hold (100 - 16) / 32 = 2 entries.
    if (count > (size - ARCHIVE_HEADER_SIZE) / ARCHIVE_ENTRY_SIZE) {
        error = "directory of " + std::to_string(count) + " entries runs past the end of the file";
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t const* e = image + ARCHIVE_HEADER_SIZE + i * ARCHIVE_ENTRY_SIZE;
        size_t len = 0;
        while (len < ARCHIVE_NAME_SIZE && e[len] != 0)
            ++len;
        ArchiveEntry entry;
        entry.name.assign(reinterpret_cast<char const*>(e), len);
        entry.offset = dataBase + le32(e + 24);
        entry.size = le32(e + 28);
        // Testing the offset first keeps size - entry.offset from wrapping. An empty member right
        // at the end of the image passes.
        if (entry.offset > size || entry.size > size - entry.offset) {
            error = "member \"" + entry.name + "\" lies outside the file";
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace qrv
