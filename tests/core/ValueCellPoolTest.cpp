#include "core/ValueCellPool.h"

#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <csignal>

namespace value_cell_pool_test {

namespace {

// Blocks are never freed, so test pools stay reachable, as the global one is.
ValueCellPool& FreshPool()
{
    static ValueCellPool* pools[16];
    static int count;
    return *(pools[count++ % 16] = new ValueCellPool);
}

TEST(ValueCellPool, FirstAllocationMakesOneBlock)
{
    ValueCellPool& pool = FreshPool();
    RValue* cell = pool.Alloc();
    ASSERT_NE(cell, nullptr);
    ValueCellPool::Stats s = pool.GetStats();
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.poolListCount, 65534);
    EXPECT_EQ(s.handedOut, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 0u);
    EXPECT_EQ(pool.Validate(), 65534);
    EXPECT_EQ(pool.CellSize(), 16u);
}

TEST(ValueCellPool, TheAllocatorsFreeHandsACellBackToItsPool)
{
    if (MemoryManager::kSystemHeap) GTEST_SKIP() << "the system heap build has no pool lookup";
    ValueCellPool& pool = FreshPool();
    RValue* cell = pool.Alloc();
    EXPECT_EQ(MemoryManager::FindPool(cell), &pool);
    MemoryManager::Free(cell);
    ValueCellPool::Stats s = pool.GetStats();
    EXPECT_EQ(s.poolListCount, 65535);
    EXPECT_EQ(s.handedOut, 0);
    EXPECT_EQ(pool.FreeBytes(), 65535 * 16);
}

TEST(ValueCellPool, ReturnedCellsComeBackFirstWithoutThePoolList)
{
    ValueCellPool& pool = FreshPool();
    RValue* a = pool.Alloc();
    RValue* b = pool.Alloc();
    pool.Return(a);
    pool.Return(b);
    EXPECT_EQ(pool.GetStats().freeListCount, 2);
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.Alloc(), a);
    ValueCellPool::Stats s = pool.GetStats();
    EXPECT_EQ(s.freeListCount, 0);
    EXPECT_EQ(s.handedOut, 2);

    // A chain goes back whole.
    RValue* c = pool.Alloc();
    ValueCell_SetNext(a, b);
    ValueCell_SetNext(b, c);
    ValueCell_SetNext(c, nullptr);
    pool.ReturnChain(a);
    EXPECT_EQ(pool.GetStats().freeListCount, 3);
    EXPECT_EQ(pool.Alloc(), a);
}

// A chain going back tells each cell the one kFetchAhead places further
// down the list (its last ones the cell the list had on top), so that taking
// cells fetches ahead; the cells still come back in the chain's order.
TEST(ValueCellPool, AReturnedChainPointsEachCellAFewPlacesOn)
{
    ValueCellPool& pool = FreshPool();
    constexpr int kCells = 20;
    RValue* below = pool.Alloc();
    RValue* cells[kCells];
    for (RValue*& c : cells) c = pool.Alloc();
    pool.Return(below);
    for (int i = 0; i < kCells; ++i) ValueCell_SetNext(cells[i], i + 1 < kCells ? cells[i + 1] : nullptr);
    pool.ReturnChain(cells[0]);
    for (int i = 0; i < kCells; ++i) {
        Memory_Unpoison(cells[i], sizeof(RValue));
        const int ahead = i + ValueCellPool::kFetchAhead;
        EXPECT_EQ(ValueCell_GetAhead(cells[i]), ahead < kCells ? cells[ahead] : below) << i;
    }
    for (RValue* c : cells) EXPECT_EQ(pool.Alloc(), c);
    EXPECT_EQ(pool.Alloc(), below);
}

TEST(ValueCellPool, FreeCellTakesOnlyItsOwnCells)
{
    ValueCellPool& pool = FreshPool();
    RValue* cell = pool.Alloc();
    alignas(16) static char foreign[16];
    EXPECT_FALSE(pool.FreeCell(foreign));
    EXPECT_TRUE(pool.FreeCell(cell));
    ValueCellPool::Stats s = pool.GetStats();
    EXPECT_EQ(s.poolListCount, 65535);
    EXPECT_EQ(s.handedOut, 0);
    EXPECT_EQ(pool.Validate(), 65535);
}

TEST(ValueCellPool, ExhaustingABlockAddsAnother)
{
    ValueCellPool& pool = FreshPool();
    for (int i = 0; i < ValueCellPool::kCellsPerBlock + 1; ++i) ASSERT_NE(pool.Alloc(), nullptr);
    ValueCellPool::Stats s = pool.GetStats();
    EXPECT_EQ(s.blocks, 2);
    EXPECT_EQ(s.poolListCount, 65534);
    EXPECT_EQ(s.handedOut, 65536);
}

TEST(ValueCellPoolDeathTest, ValidateStopsOnAForeignCell)
{
    ValueCellPool& pool = FreshPool();
    pool.Alloc();
    alignas(16) static char foreign[16];
    // Smuggle a foreign cell onto the pool list through a cell of the pool.
    RValue* cell = pool.Alloc();
    ASSERT_TRUE(pool.FreeCell(cell));
    Memory_Unpoison(cell, sizeof *cell);  // a stray write the address checker cannot see
    ValueCell_SetNext(cell, foreign);
    ValueCell_SetNext(foreign, nullptr);
    EXPECT_EXIT(pool.Validate(), testing::KilledBySignal(SIGABRT), "");
}

#ifdef RAVLIN_ADDRESS_SANITIZER

// Cells on either free list, and cells never handed out, are unaddressable.
TEST(ValueCellPool, FreeCellsArePoisoned)
{
    ValueCellPool& pool = FreshPool();
    RValue* returned = pool.Alloc();
    RValue* freed = pool.Alloc();
    RValue* chained = pool.Alloc();
    EXPECT_EQ(__asan_region_is_poisoned(returned, 16), nullptr);
    EXPECT_TRUE(__asan_address_is_poisoned(chained - 1)) << "the next cell, not yet handed out";
    pool.Return(returned);
    EXPECT_TRUE(pool.FreeCell(freed));
    ValueCell_SetNext(chained, nullptr);
    pool.ReturnChain(chained);
    for (RValue* cell : {returned, freed, chained}) {
        EXPECT_TRUE(__asan_address_is_poisoned(cell));
        EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<char*>(cell) + 8));
    }
    EXPECT_EQ(pool.Validate(), 65533) << "the pool list walks its poisoned links";
    RValue* again = pool.Alloc();
    EXPECT_EQ(__asan_region_is_poisoned(again, 16), nullptr);
    EXPECT_DEATH(static_cast<volatile RValue*>(returned)->kind = RV_NUMBER, "use-after-poison");
}

#endif

}  // namespace

}  // namespace value_cell_pool_test
