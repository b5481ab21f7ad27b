// Variable storage: the small-block pool, variable records, extents and
// bounded element access.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/saturate.h"
#include "interp/vm.h"

namespace qrv {

namespace {

// Target of references whose storage went away: reads give zeros (until a
// write through such a dead reference), writes stay inside it.
constexpr uint32_t SCRATCH_BYTES = 64;
alignas(16) uint8_t g_scratch[SCRATCH_BYTES];

// Largest buffer a script may ask for; beyond it dim/sdim/membuf fail with
// error 3 instead of exhausting memory.
constexpr uint64_t MAX_VAR_BYTES = uint64_t(1) << 30;

// The map of 16-bit entries, one per block and 0 for a free block, lies directly behind the last
// block. The pool must exist: poolAlloc checks that itself, poolFree through inPool.
uint16_t* poolMap()
{
    return reinterpret_cast<uint16_t*>(vm.prog.pool + POOL_BLOCK_SIZE * POOL_BLOCKS);
}

bool inPool(uint8_t const* p)
{
    return vm.prog.pool && p >= vm.prog.pool && p < vm.prog.pool + POOL_BLOCK_SIZE * POOL_BLOCKS;
}

} // namespace

// ---- small-block pool --------------------------------------------------------------

uint8_t* poolAlloc(uint32_t bytes)
{
    if (!vm.prog.pool)
        return nullptr;
    // Rounds up to whole blocks: 65 bytes give (65 + 63) / 64 = 2, and a request for 0 bytes still
    // takes one block.
    uint32_t n = std::max<uint32_t>(1, (bytes + POOL_BLOCK_SIZE - 1) / POOL_BLOCK_SIZE);
    uint16_t* map = poolMap();
    uint32_t run = 0;
    for (uint32_t i = 0; i < POOL_BLOCKS; ++i) {
        // First fit: run counts the free blocks that end at i and restarts after each used one.
        // With n = 3 and blocks 5 to 7 free, the search stops at i = 7 and first is 5.
        run = map[i] ? 0 : run + 1;
        if (run == n) {
            uint32_t first = i + 1 - n;
            for (uint32_t k = first; k <= i; ++k)
                map[k] = static_cast<uint16_t>(POOL_RUN_FLAG | n);
            uint8_t* p = vm.prog.pool + first * POOL_BLOCK_SIZE;
            // Blocks are reused, so the whole run is cleared, rounded-up tail included, because
            // the extent makes that tail readable.
            std::memset(p, 0, n * POOL_BLOCK_SIZE);
            return p;
        }
    }
    return nullptr;
}

void poolFree(uint8_t* p)
{
    if (!inPool(p))
        return;
    uint32_t first = static_cast<uint32_t>(p - vm.prog.pool) / POOL_BLOCK_SIZE;
    uint16_t* map = poolMap();
    // Strips POOL_RUN_FLAG and leaves the run length: 0x4003 gives 3. p must be the start of its
    // run, since every block of a run holds the same length and counting from a later one would
    // clear entries behind the run.
    uint32_t n = map[first] & 0x3FFF;
    for (uint32_t k = first; k < first + n && k < POOL_BLOCKS; ++k)
        map[k] = 0;
}

// ---- records and extents ------------------------------------------------------------

VarRecord* varAt(int32_t index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= vm.prog.varCount)
        return nullptr;
    return &vm.prog.vars[index];
}

// The result can be assigned to. Records outside the variable table share one static that is
// zeroed on each call, so an extent written for them does not last.
uint32_t& extentOf(VarRecord const* v)
{
    static uint32_t foreign;
    if (vm.prog.vars && v >= vm.prog.vars && v < vm.prog.vars + vm.prog.varCount)
        return vm.prog.varExtents[v - vm.prog.vars];
    foreign = 0;
    return foreign;
}

uint32_t varExtent(VarRecord const* v)
{
    return extentOf(v);
}

uint32_t varByteSize(VarRecord const* v)
{
    if (v->dim1 == 0)
        return 4;
    uint64_t product = 1;
    int32_t const dims[4] = { v->dim1, v->dim2, v->dim3, v->dim4 };
    for (int32_t d : dims) {
        if (d == 0)
            break;
        // A negative dimension becomes a huge unsigned factor and ends in the limit below. The
        // product cannot overflow: it is at most 2^30 before a factor below 2^32.
        product *= static_cast<uint32_t>(d);
        if (product > MAX_VAR_BYTES)
            return static_cast<uint32_t>(MAX_VAR_BYTES);
    }
    return static_cast<uint32_t>(4 * product);
}

// Gives v fresh zero-filled owned storage of bytes (its old storage must be
// released already). Small buffers come from the pool; when the pool is full
// they are allocated separately. Returns false when the size is refused.
bool allocStorage(VarRecord* v, uint64_t bytes, bool separate)
{
    varsChanged();
    if (bytes == 0 || bytes > MAX_VAR_BYTES)
        return false;
    if (!separate && bytes <= POOL_MAX_BYTES) {
        if (uint8_t* p = poolAlloc(static_cast<uint32_t>(bytes))) {
            v->storage = QRV_STORAGE_POOL;
            v->data = p;
            uint32_t blocks = (static_cast<uint32_t>(bytes) + POOL_BLOCK_SIZE - 1) / POOL_BLOCK_SIZE;
            // The extent covers the whole run, not just the request: 100 bytes take two blocks and
            // give 128.
            extentOf(v) = std::max<uint32_t>(1, blocks) * POOL_BLOCK_SIZE;
            return true;
        }
    }
    auto* p = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (!p)
        return false;
    v->storage = QRV_STORAGE_OWNED;
    v->data = p;
    extentOf(v) = static_cast<uint32_t>(bytes);
    return true;
}

// Overwrites the record without releasing anything, so v must not own storage on entry. The
// default is 16 integers in 64 bytes; the fallback scratch block has the same size.
void initVar(VarRecord* v)
{
    varsChanged();
    *v = VarRecord {};
    v->type = QRV_VAR_INT;
    v->unit = 1;
    v->dim1 = 16;
    if (!allocStorage(v, 64)) {
        v->storage = QRV_STORAGE_REF;
        v->data = g_scratch;
        extentOf(v) = SCRATCH_BYTES;
    }
}

TextEnd g_textEnd;
uint64_t g_varEpoch = 1;

// Leaves v as a reference to the scratch block with its type and dimensions unchanged, so data
// stays usable and a second release frees nothing.
void releaseVar(VarRecord* v)
{
    forgetTextEnd(); // the address may come back for another buffer
    varsChanged();
    uint32_t extent = extentOf(v);
    if (v->storage == QRV_STORAGE_POOL && inPool(v->data)) {
        // References are redirected before the memory goes. v itself is skipped there, as it still
        // counts as an owner, and is reset below.
        forgetStorage(v->data, extent);
        poolFree(v->data);
    } else if (v->storage == QRV_STORAGE_OWNED && v->data) {
        forgetStorage(v->data, extent);
        std::free(v->data);
    }
    v->storage = QRV_STORAGE_REF;
    v->data = g_scratch;
    extentOf(v) = SCRATCH_BYTES;
}

void forgetStorage(void const* p, size_t size)
{
    if (!p || size == 0)
        return;
    auto const* lo = static_cast<uint8_t const*>(p);
    auto const* hi = lo + size;
    for (uint32_t i = 0; i < vm.prog.varCount; ++i) {
        VarRecord& v = vm.prog.vars[i];
        if (v.storage == QRV_STORAGE_REF && v.data >= lo && v.data < hi) {
            v.data = g_scratch;
            vm.prog.varExtents[i] = SCRATCH_BYTES;
            varsChanged();
        }
    }
    // Frames keep raw argument addresses of their own, so they are redirected as well.
    for (Frame& f : vm.frames) {
        for (int k = 0; k < 2; ++k) {
            if (f.argPtr[k] >= lo && f.argPtr[k] < hi) {
                f.argPtr[k] = g_scratch;
                f.argAvail[k] = SCRATCH_BYTES;
            }
        }
    }
}

void refVar(VarRecord* v, uint8_t* p, uint32_t avail)
{
    // Taken before releaseVar, which overwrites both data and extent. For a record that owns
    // nothing both ends are null and the range test below never matches.
    uint8_t* ownLo = v->storage != QRV_STORAGE_REF ? v->data : nullptr;
    uint8_t* ownHi = ownLo ? ownLo + extentOf(v) : nullptr;
    releaseVar(v); // raises the epoch
    v->storage = QRV_STORAGE_REF;
    // A reference into the storage just released would dangle.
    if (!p || (p >= ownLo && p < ownHi)) {
        p = g_scratch;
        avail = SCRATCH_BYTES;
    }
    v->data = p;
    extentOf(v) = avail;
}

// ---- element access --------------------------------------------------------------------

int32_t varCapacity(VarRecord const* v)
{
    return clampInt32(int64_t(v->dim1) * 4 - 1);
}

VarElem wholeVar(VarRecord* v)
{
    return VarElem { v, v->data, extentOf(v) };
}

uint32_t textRoom(VarElem const& e)
{
    if (!e.var)
        return 0;
    int64_t slot = static_cast<int64_t>(e.var->dim1) * 4;
    // A zero or negative dim1 counts as one 4-byte slot, room for three characters.
    if (slot <= 0)
        slot = 4;
    uint32_t room = static_cast<uint32_t>(std::min<int64_t>(slot, e.avail));
    return room ? room - 1 : 0;
}

void storeText(VarElem const& e, char const* text, size_t length)
{
    if (!e.var || e.avail == 0)
        return;
    size_t n = std::min<size_t>(length, textRoom(e));
    // memmove, because text may overlap the destination. n is at most avail - 1, which leaves a
    // byte for the NUL.
    std::memmove(e.ptr, text, n);
    e.ptr[n] = 0;
}

uint32_t boundedLength(char const* p, uint32_t avail)
{
    auto const* end = static_cast<char const*>(std::memchr(p, 0, avail));
    return end ? static_cast<uint32_t>(end - p) : avail;
}

int32_t textToInt(char const* text, uint32_t maxLength)
{
    uint32_t i = 0;
    // Reads as 0 from maxLength on, which ends every loop below even when the text has no NUL.
    auto at = [&](uint32_t k) { return k < maxLength ? static_cast<unsigned char>(text[k]) : 0; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-')
        negative = at(i++) == '-';
    // Unsigned, so long numbers wrap modulo 2^32 instead of overflowing: "4294967297" gives 1.
    // Parsing stops at the first other character, and no digits give 0.
    uint32_t value = 0;
    while (at(i) >= '0' && at(i) <= '9')
        value = value * 10 + (at(i++) - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

} // namespace qrv
