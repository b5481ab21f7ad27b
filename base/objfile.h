// Object file layout: the 80-byte header, the eight sections in file order and
// the fixed-size entries of the library, function and user-command tables.
// Shared by the loader, the compiler and the listing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrv {

constexpr char OBJ_MAGIC[4] = { 'Q', 'R', 'V', '2' };
constexpr uint32_t OBJ_VERSION = 0x205; // written by our compiler
constexpr uint32_t OBJ_MIN_VERSION = 0x205; // the loader refuses anything older
constexpr int OBJ_HEADER_SIZE = 80;

// Limits of the runtime that a program must keep: the loader refuses more
// variables, the interpreter more repeat loops open at once (error 9). The
// compiler reports both at compile time.
constexpr uint32_t OBJ_MAX_VARIABLES = 1u << 16;
constexpr int OBJ_MAX_REPEAT_DEPTH = 15;

// Sections in the order they follow the header, back to back.
enum ObjSection : int {
    SEC_CODE = 0,
    SEC_DATA,
    SEC_LABELS,
    SEC_DEBUG,
    SEC_LIBRARIES,
    SEC_FUNCTIONS,
    SEC_USERCMDS,
    SEC_RESERVED,
    SEC_COUNT
};

// Header field byte offsets.
constexpr int OBJ_OFF_MAGIC = 0;
constexpr int OBJ_OFF_VERSION = 4;
constexpr int OBJ_OFF_VARCOUNT = 8;
constexpr int OBJ_OFF_TOTALSIZE = 12;
// Offset and size of section s are the fields at 16 + 8 * s and 20 + 8 * s.
constexpr int objSectionOffsetField(int s)
{
    return 16 + 8 * s;
}
constexpr int objSectionSizeField(int s)
{
    return 20 + 8 * s;
}

constexpr int LABEL_ENTRY_SIZE = 4;
constexpr int LIBRARY_ENTRY_SIZE = 24;
constexpr int LIBRARY_NAME_SIZE = 20; // names are kept to 19 bytes by writers
constexpr int FUNCTION_ENTRY_SIZE = 16;
constexpr int USERCMD_ENTRY_SIZE = 16;
constexpr int RESERVED_ENTRY_SIZE = 24;

// TK_DLLFUNC and TK_USERCMD values are 16 + the table index.
constexpr int TABLE_TOKEN_BASE = 16;

// User-command argument kinds (4 bits per argument, first argument lowest).
enum UserArgKind : uint32_t { UARG_INT = 0, UARG_VAR = 1, UARG_STR = 2 };

inline uint32_t loadLE32(uint8_t const* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The names of the extension libraries an object file declares (CP932, as
// the script wrote them); nothing for a file that is no object file. Sections
// follow the header back to back, whatever the offset fields say.
inline std::vector<std::string> objectLibraryNames(std::span<uint8_t const> file)
{
    std::vector<std::string> names;
    if (file.size() < OBJ_HEADER_SIZE || !std::equal(OBJ_MAGIC, OBJ_MAGIC + 4, file.begin()))
        return names;
    uint64_t at = OBJ_HEADER_SIZE;
    for (int s = 0; s < SEC_LIBRARIES; ++s)
        at += loadLE32(&file[objSectionSizeField(s)]);
    uint64_t const size = loadLE32(&file[objSectionSizeField(SEC_LIBRARIES)]);
    for (uint64_t e = at; e + LIBRARY_ENTRY_SIZE <= at + size && e + LIBRARY_ENTRY_SIZE <= file.size();
         e += LIBRARY_ENTRY_SIZE) {
        char const* name = reinterpret_cast<char const*>(&file[e + 4]);
        names.emplace_back(name, std::find(name, name + LIBRARY_NAME_SIZE, '\0'));
    }
    return names;
}

} // namespace qrv
