// The pool behind the records of asynchronous events: freed blocks come
// back to the next take, what waits is bounded, and the blocks a thread
// kept return to the shared list when it ends.
#include "core/BlockPool.h"
#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace block_pool_test {

namespace {

TEST(BlockPool, FreedBlocksAreTakenAgainAndWhatWaitsIsBounded)
{
    if (MemoryManager::kSystemHeap || kMemoryPoisoning) GTEST_SKIP() << "this build keeps no block";
    constexpr size_t kKeep = 8;
    BlockPool pool(48, kKeep);
    std::vector<void*> blocks;
    const size_t many = kKeep + kBlockPoolThreadKeep + 3 * kBlockPoolBatch;
    for (size_t i = 0; i < many; ++i) blocks.push_back(pool.Take());
    const std::set<void*> first(blocks.begin(), blocks.end());
    ASSERT_EQ(many, first.size());
    for (void* b : blocks) pool.Give(b);
    EXPECT_LE(pool.Waiting(), kKeep + kBlockPoolThreadKeep);
    EXPECT_GE(pool.Waiting(), kKeep);
    // What waits is taken before anything new is made.
    const size_t waiting = pool.Waiting();
    std::vector<void*> again;
    for (size_t i = 0; i < waiting; ++i) again.push_back(pool.Take());
    for (void* b : again) EXPECT_EQ(1u, first.count(b));
    EXPECT_EQ(0u, pool.Waiting());
    for (void* b : again) ::operator delete(b);
}

TEST(BlockPool, AThreadsBlocksGoBackWhenItEnds)
{
    if (MemoryManager::kSystemHeap || kMemoryPoisoning) GTEST_SKIP() << "this build keeps no block";
    BlockPool pool(32, 1024);
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i) blocks.push_back(pool.Take());
        for (void* b : blocks) pool.Give(b);
    }).join();
    // Nothing waits in this thread's cache: the ten are in the shared list.
    EXPECT_EQ(10u, pool.Waiting());
}

}  // namespace

}  // namespace block_pool_test
