// The small-block pool and variable storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "interp/vm.h"

namespace qrv {
namespace {

// Gives the global machine a pool and a table of two variables for each
// test, and takes both away again however the test ends.
class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        vm.prog.pool = static_cast<uint8_t*>(std::calloc(1, POOL_TOTAL_BYTES));
        vm.prog.vars = vars;
        vm.prog.varExtents = extents;
        vm.prog.varCount = 2;
    }
    void TearDown() override
    {
        for (VarRecord& v : vars)
            releaseVar(&v);
        vm.prog.vars = nullptr;
        vm.prog.varExtents = nullptr;
        vm.prog.varCount = 0;
        std::free(vm.prog.pool);
        vm.prog.pool = nullptr;
    }

    VarRecord vars[2] = {};
    uint32_t extents[2] = {};
};

TEST_F(Pool, FirstFitAndExactReuse)
{
    std::vector<uint8_t*> singles;
    uint8_t* run = nullptr;
    for (int i = 0; i < POOL_BLOCKS - 3; ++i) {
        if (i == 500)
            run = poolAlloc(3 * POOL_BLOCK_SIZE);
        singles.push_back(poolAlloc(1));
        ASSERT_NE(singles.back(), nullptr) << i;
    }
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(poolAlloc(1), nullptr); // full
    run[0] = 0x55;
    poolFree(run);
    EXPECT_EQ(poolAlloc(2 * POOL_BLOCK_SIZE + 1), run); // exactly those three blocks, zeroed
    EXPECT_EQ(run[0], 0);
    EXPECT_EQ(poolAlloc(1), nullptr);
}

TEST_F(Pool, BlocksAreAlignedAndSized)
{
    uint8_t* a = poolAlloc(1020);
    uint8_t* b = poolAlloc(64);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((a - vm.prog.pool) % POOL_BLOCK_SIZE, 0);
    EXPECT_EQ(b - a, 16 * POOL_BLOCK_SIZE); // 1020 bytes take 16 blocks
}

TEST_F(Pool, FullPoolFallsBackToSeparateBuffers)
{
    while (poolAlloc(64)) { }
    VarRecord& v = vars[0];
    ASSERT_TRUE(allocStorage(&v, 100));
    EXPECT_EQ(v.storage, QRV_STORAGE_OWNED);
    EXPECT_EQ(varExtent(&v), 100u);
}

// A separate buffer is asked for even where the pool has room (membuf), and
// each kind of storage goes back where it came from.
TEST_F(Pool, SeparateStorageLeavesThePoolAlone)
{
    VarRecord& v = vars[0];
    ASSERT_TRUE(allocStorage(&v, 64, true));
    EXPECT_EQ(v.storage, QRV_STORAGE_OWNED);
    EXPECT_FALSE(v.data >= vm.prog.pool && v.data < vm.prog.pool + POOL_TOTAL_BYTES);
    releaseVar(&v);
    ASSERT_TRUE(allocStorage(&v, 64));
    EXPECT_EQ(v.storage, QRV_STORAGE_POOL);
    EXPECT_EQ(v.data, vm.prog.pool);
    releaseVar(&v);
    EXPECT_EQ(poolAlloc(64), vm.prog.pool); // the block is free again
}

// The end of the last text appended to is forgotten by a fast store that
// touches any of its bytes and by freeing any storage; stores elsewhere keep it.
TEST_F(Pool, TextEndForgottenByStoresIntoItsRange)
{
    ASSERT_TRUE(allocStorage(&vars[0], 64));
    uint8_t* p = vars[0].data;
    auto remember = [&] { g_textEnd = { p + 8, 16, 3, false }; };
    struct {
        long offset; // of the four bytes stored, from the element
        bool forgets;
    } const cases[] = { { -4, false }, { -3, true }, { 0, true }, { 15, true }, { 16, false }, { 40, false } };
    for (auto const& c : cases) {
        remember();
        noteFastStore(p + 8 + c.offset);
        EXPECT_EQ(g_textEnd.avail == 0, c.forgets) << c.offset;
    }
    remember();
    releaseVar(&vars[1]);
    EXPECT_EQ(g_textEnd.avail, 0u);
    forgetTextEnd();
    noteFastStore(p); // nothing known: nothing to forget
    EXPECT_EQ(g_textEnd.avail, 0u);
}

TEST(VarSize, ProductUpToFirstZero)
{
    VarRecord v {};
    v.dim1 = 10;
    v.dim3 = 5; // dim2 = 0 ends the list
    EXPECT_EQ(varByteSize(&v), 40u);
    v.dim1 = 0;
    EXPECT_EQ(varByteSize(&v), 4u);
    v.dim1 = 3;
    v.dim2 = 5;
    v.dim3 = 0;
    EXPECT_EQ(varByteSize(&v), 60u);
}

} // namespace
} // namespace qrv
