// Variable storage: the small-block pool, variable records and bounded
// element access.
//
// Every variable has, besides its VarRecord, the number of bytes that really
// lie behind its data pointer (its extent). Dimensions may claim more than
// that (references keep their old dimensions, memmap sizes are nominal), so
// all element reads and writes are limited by the extent, never by the
// dimensions alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/qrvplugin.h"

namespace qrv {

constexpr int POOL_BLOCK_SIZE = 64;
constexpr int POOL_BLOCKS = 1024;
constexpr int POOL_MAP_BYTES = POOL_BLOCKS * 2;
constexpr int POOL_TOTAL_BYTES = POOL_BLOCK_SIZE * POOL_BLOCKS + POOL_MAP_BYTES; // 67584
constexpr uint16_t POOL_RUN_FLAG = 0x4000;
constexpr uint32_t POOL_MAX_BYTES = 1020; // larger buffers are allocated separately

// An addressed element: its variable, address and the bytes readable and
// writable from that address to the end of the real buffer.
struct VarElem {
    VarRecord* var = nullptr;
    uint8_t* ptr = nullptr;
    uint32_t avail = 0;
    explicit operator bool() const { return var != nullptr; }
};

// Total size in bytes as the dimensions count it (4 x product up to the first 0).
uint32_t varByteSize(VarRecord const* v);

// Bytes really available from v->data (the extent); 0 for foreign records.
uint32_t varExtent(VarRecord const* v);

// Raised by every change to a variable's kind, buffer, extent or
// dimensions (never by a change of its contents), so that code which
// checked a variable once can tell whether it still holds: the fast forms
// check their operands once per epoch. Whatever writes a VarRecord's
// fields or an extent calls varsChanged(). 64 bits: it never wraps.
extern uint64_t g_varEpoch;
inline void varsChanged()
{
    ++g_varEpoch;
}

// Makes the current type of a variable integer or string (no reallocation).
inline void setVarType(VarRecord* v, int type)
{
    if (v->type != type) {
        v->type = static_cast<int16_t>(type);
        varsChanged();
    }
}

// dim1 x 4 - 1: the longest text one string slot of v holds.
int32_t varCapacity(VarRecord const* v);

// Bounded element access; inlined always, the run loop of the fast forms
// being too large for the compiler to inline them by itself.
[[gnu::always_inline]] inline int32_t loadInt(VarElem const& e)
{
    if (e.avail < 4)
        return 0;
    int32_t value;
    std::memcpy(&value, e.ptr, 4);
    return value;
}

[[gnu::always_inline]] inline void storeInt(VarElem const& e, int32_t value)
{
    if (e.avail >= 4)
        std::memcpy(e.ptr, &value, 4);
}
// Copies text (cut to fit both the string slot and the extent) with its NUL.
void storeText(VarElem const& e, char const* text, size_t length);
// Longest text that fits at e: min(slot, extent) - 1 (0 when nothing fits).
uint32_t textRoom(VarElem const& e);
// The whole variable of an element, from its first byte.
VarElem wholeVar(VarRecord* v);

// Where the text last appended to by += ends, so that the next append to
// it need not look for its end (avail 0: nothing known). It is kept only
// while nothing else may have written there: the append sets fresh, and the
// fast forms' loop forgets the end when it starts after anything but an
// append (any handler may have written anywhere) and on each of its own
// stores into the range; freeing any storage forgets it too.
struct TextEnd {
    uint8_t* ptr = nullptr; // the element appended to
    uint32_t avail = 0; // its bytes to the end of the buffer
    uint32_t used = 0; // its text's length: ptr[used] is its first 0 byte
    bool fresh = false; // an append ran since the fast forms' loop last started
};
extern TextEnd g_textEnd;

inline void forgetTextEnd()
{
    g_textEnd.avail = 0;
}

// Before a fast form stores four bytes at p.
inline void noteFastStore(uint8_t const* p)
{
    auto from = reinterpret_cast<uintptr_t>(g_textEnd.ptr);
    if (reinterpret_cast<uintptr_t>(p) + 3 - from < uintptr_t(g_textEnd.avail) + 3) [[unlikely]]
        forgetTextEnd();
}

// Makes v refer to memory it does not own: storage 1, data = p, extent =
// avail bytes. The old storage is released first.
void refVar(VarRecord* v, uint8_t* p, uint32_t avail);

// Called by every owner of memory that variables may refer to (screen
// buffers, records) before it frees it: references into [p, p + size) are
// turned into references to a small zeroed scratch block.
void forgetStorage(void const* p, size_t size);

} // namespace qrv
