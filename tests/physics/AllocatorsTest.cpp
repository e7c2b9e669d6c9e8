// The engine's memory: b2Alloc on the memory manager, the block allocator's
// size classes, reuse and chunk table, and the stack allocator's arena,
// heap overflow and contract checks.
#include "physics/engine/BlockAllocator.h"
#include "physics/engine/Settings.h"
#include "physics/engine/StackAllocator.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace allocators_test {

using namespace physics;

namespace {

// Checks every byte, since a single stray one breaks the promise of zeroed memory; a size of 0
// counts as all zero.
bool AllZero(const void* p, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}

TEST(PhysicsAlloc, ZeroFilledNullForZeroAndFailureRaises)
{
    EXPECT_EQ(nullptr, b2Alloc(0));
    void* p = b2Alloc(1000);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(AllZero(p, 1000));
    b2Free(p);
    // The size is signed, and -1 widened to an unsigned 64-bit number is the 18446744073709551615
    // in the message.
    const std::string raised = RaisedBy([] { b2Alloc(-1); });
    EXPECT_NE(std::string::npos, raised.find("Memory allocation failed: Attempting to allocate 18446744073709551615 bytes"))
        << raised;
}

TEST(BlockAllocator, SizeClasses)
{
    // Two requests share a block when a freed one of the first size comes
    // back for the second.
    const struct {
        int32_t first, second;
        // True when both sizes round up to the same class: 17 and 32 both use 32-byte blocks,
        // while 16 and 17 fall on either side of a class edge.
        bool shared;
    } cases[] = {
        {1, 16, true}, {16, 1, true}, {17, 32, true}, {16, 17, false}, {33, 64, true},
        {513, 640, true}, {512, 513, false}, {640, 640, true},
    };
    for (const auto& c : cases) {
        // A new allocator for each case, so that the only freed block is the one from the first
        // request.
        b2BlockAllocator allocator;
        void* a = allocator.Allocate(c.first);
        allocator.Free(a, c.first);
        void* b = allocator.Allocate(c.second);
        EXPECT_EQ(c.shared, a == b) << c.first << " then " << c.second;
        allocator.Free(b, c.second);
    }
    const std::pair<int32_t, int32_t> sizes[] = {{1, 16}, {16, 16}, {17, 32}, {96, 96}, {97, 128}, {640, 640}};
    // Shows the rounding itself: 96 fits its class exactly, and one byte more moves up to 128.
    for (auto [request, block] : sizes)
        EXPECT_EQ(block, b2BlockAllocator::SizeOfClass(b2BlockAllocator::SizeClassOf(request))) << request;
}

TEST(BlockAllocator, LargeRequestsBypassThePoolAndZeroSizeIsNull)
{
    b2BlockAllocator allocator;
    EXPECT_EQ(nullptr, allocator.Allocate(0));
    // One byte above the largest class of 640, so no chunk is opened for it. The same size has to
    // be passed when freeing, as it tells which way the block was obtained.
    void* large = allocator.Allocate(641);
    EXPECT_EQ(0, allocator.ChunkCount());
    EXPECT_TRUE(AllZero(large, 641));
    allocator.Free(large, 641);
    // Null with size 0 is what an empty request returned, so giving it back must do nothing.
    allocator.Free(nullptr, 0);
}

TEST(BlockAllocator, FreshBlocksAreZeroAndReusedOnesKeepTheirBytes)
{
    b2BlockAllocator allocator;
    // A 96-byte chunk holds 170 blocks; every one starts zeroed.
    std::vector<void*> blocks;
    for (int i = 0; i < 170; ++i) blocks.push_back(allocator.Allocate(96));
    EXPECT_EQ(1, allocator.ChunkCount());
    EXPECT_TRUE(AllZero(blocks[169], 96));
    std::memset(blocks[5], 0xAB, 96);
    allocator.Free(blocks[5], 96);
    // All 170 blocks of the chunk have been handed out, so the one just freed is the only one
    // available and must come back.
    void* again = allocator.Allocate(96);
    ASSERT_EQ(blocks[5], again);
    // The last byte still holds the fill, so a reused block is not cleared; callers must not count
    // on zeroes after the first use.
    EXPECT_EQ(0xAB, static_cast<unsigned char*>(again)[95]);
    // The comma makes the allocation happen before the count is read. With 170 blocks live, this
    // one needs a second chunk.
    EXPECT_EQ(2, (allocator.Allocate(96), allocator.ChunkCount()));
}

TEST(BlockAllocator, TheChunkTableGrowsBy128)
{
    b2BlockAllocator allocator;
    // 640-byte blocks: 25 to a chunk.
    for (int i = 0; i < 128 * 25; ++i) allocator.Allocate(640);
    // 3200 blocks fill 128 chunks exactly. The table is then full but has not grown; only the next
    // block, which needs chunk 129, adds another 128 places.
    EXPECT_EQ(128, allocator.ChunkCount());
    EXPECT_EQ(128, allocator.ChunkSpace());
    allocator.Allocate(640);
    EXPECT_EQ(129, allocator.ChunkCount());
    EXPECT_EQ(256, allocator.ChunkSpace());
}

// Each test gets a new allocator, so the peak, the kept overflow block and the entry count all
// start from nothing.
class StackAllocatorTest : public testing::Test {
protected:
    std::unique_ptr<b2StackAllocator> stack = std::make_unique<b2StackAllocator>();
    char* Allocate(int32_t size) { return static_cast<char*>(stack->Allocate(size)); }
};

TEST_F(StackAllocatorTest, ExactlyTheFreeArenaComesFromTheArena)
{
    // An empty block takes an entry but no bytes, which gives the address where the arena starts.
    char* base = Allocate(0);
    EXPECT_EQ(1, stack->GetEntryCount());
    char* all = Allocate(b2_stackSize);
    EXPECT_EQ(base, all);
    EXPECT_EQ(b2_stackSize, stack->GetArenaUse());
    stack->Free(all);
    // A block that does not fit goes to the heap whole, never split: arena use stays 0 and the
    // address lies outside the arena.
    char* over = Allocate(b2_stackSize + 1);
    EXPECT_EQ(0, stack->GetArenaUse());
    EXPECT_TRUE(over < base || over >= base + b2_stackSize);
    EXPECT_TRUE(AllZero(over, b2_stackSize + 1));
    stack->Free(over);
    stack->Free(base);
    EXPECT_EQ(0, stack->GetEntryCount());
}

TEST_F(StackAllocatorTest, HeapAndArenaBlocksInterleaveAndThePeakFollowsTheTotal)
{
    // Twice the same sequence: the same arena addresses both times.
    std::vector<char*> first;
    for (int round = 0; round < 2; ++round) {
        char* a = Allocate(100000);
        // Too large for what 100000 leaves of the arena, so it goes to the heap; the 1000 after it
        // still fits. It follows directly on the first block, so a heap block leaves no gap in the
        // arena.
        char* heap = Allocate(5000);
        char* b = Allocate(1000);
        EXPECT_EQ(a + 100000, b);
        EXPECT_EQ(101000, stack->GetArenaUse());
        // Arena and heap together: 100000 + 5000 + 1000. The arena figure above leaves out the
        // 5000.
        EXPECT_EQ(106000, stack->GetAllocation());
        EXPECT_EQ(106000, stack->GetMaxAllocation());
        if (round == 0) first = {a, b};
        EXPECT_EQ(first, (std::vector<char*>{a, b}));
        stack->Free(b);
        stack->Free(heap);
        EXPECT_EQ(100000, stack->GetArenaUse());
        stack->Free(a);
        EXPECT_EQ(0, stack->GetArenaUse());
        EXPECT_EQ(0, stack->GetAllocation());
    }
    char* small = Allocate(10);
    // The peak is not lowered when blocks are freed, nor by a smaller load later.
    EXPECT_EQ(106000, stack->GetMaxAllocation());
    stack->Free(small);
}

// The same step's blocks again and again, as a large island's steps ask
// for them: the overflow block is kept and grown to the step's whole
// overflow while none of it is live, so that warm steps make no heap call.
TEST_F(StackAllocatorTest, TheOverflowIsKeptBetweenStepsAndWarmStepsMakeNoHeapCall)
{
    // One step, freed in reverse order. The first block leaves 100 bytes of arena: 3003 overflows,
    // 60 still fits, and 5000 or more overflows again.
    const auto step = [&](int32_t extra) {
        char* arena = Allocate(b2_stackSize - 100);
        char* odd = Allocate(3003);
        char* small = Allocate(60);
        char* big = Allocate(5000 + extra);
        EXPECT_EQ(arena + b2_stackSize - 100, small) << "what fits stays in the arena";
        EXPECT_TRUE(odd + 3003 <= big || big + 5000 + extra <= odd) << "overflow blocks overlap";
        // 3003 is not a multiple of 16, so the space it takes is rounded up to 3008 before the
        // next block begins.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(big) % 16) << "an overflow block after an odd one is aligned";
        std::memset(odd, 1, 3003);
        std::memset(big, 2, 5000 + extra);
        stack->Free(big);
        stack->Free(small);
        stack->Free(odd);
        stack->Free(arena);
    };
    // The first step meets an allocator without an overflow block; by the end of the second it
    // must have one large enough for the whole step, so counting starts after both.
    step(0);
    step(0);
    const int64_t warm = b2AllocCallCount();
    for (int i = 0; i < 5; ++i) step(0);
    EXPECT_EQ(warm, b2AllocCallCount());
    // The rounded sizes of both overflow blocks, 8016 bytes in all.
    EXPECT_GE(stack->GetOverflowCapacity(), 3008 + 5008);
    // A step that needs more regrows it once.
    step(20000);
    step(20000);
    const int64_t grown = b2AllocCallCount();
    step(20000);
    // A smaller step after the large one must reuse the larger block as well, without a heap call.
    step(0);
    EXPECT_EQ(grown, b2AllocCallCount());
    EXPECT_EQ(0, stack->GetAllocation());
}

// Rounds that use little of a large overflow block give it back, and the
// next large round grows a new one.
TEST_F(StackAllocatorTest, AnOverflowBlockLittleUsedGoesBackToTheHeap)
{
    const auto round = [&](int32_t overflow) {
        // Fills the arena completely, so that all of the second block counts as overflow.
        char* arena = Allocate(b2_stackSize);
        char* over = Allocate(overflow);
        stack->Free(over);
        stack->Free(arena);
    };
    round(400000);
    round(400000);
    ASSERT_GE(stack->GetOverflowCapacity(), 400000);
    // 99000 is just under a quarter of 400000 and counts as little use. One round fewer than the
    // limit must leave the block in place; the next one releases it.
    for (int i = 0; i < b2_overflowQuietRounds - 1; ++i) round(99000);
    EXPECT_GE(stack->GetOverflowCapacity(), 400000) << "kept while rounds are few";
    round(99000);
    EXPECT_EQ(0, stack->GetOverflowCapacity());
    round(5000);
    round(5000);
    EXPECT_GE(stack->GetOverflowCapacity(), 5008);
    // The new block is sized for 5000, rounded to 5008. Remembering the earlier 99000 or 400000
    // would make it far too large.
    EXPECT_LT(stack->GetOverflowCapacity(), 99000) << "sized by the rounds since it went";
    round(400000);
    EXPECT_EQ(0, stack->GetAllocation());
}

using StackAllocatorDeathTest = StackAllocatorTest;

TEST_F(StackAllocatorDeathTest, BreachesStopWithADiagnostic)
{
    // In this style each death check runs the test again in a new process. What the dying
    // statements allocate never reaches this process, so its stack is still empty for the checks
    // further down.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            for (int i = 0; i <= b2_maxStackEntries; ++i) Allocate(8);
        },
        "more than 32 live blocks");
    EXPECT_DEATH(
        {
            char* a = Allocate(8);
            Allocate(8);
            stack->Free(a);
        },
        "freed out of order");
    EXPECT_DEATH(stack->Free(nullptr), "freed with none live");
    // Exactly 32 live blocks are fine.
    std::vector<char*> blocks;
    for (int i = 0; i < b2_maxStackEntries; ++i) blocks.push_back(Allocate(8));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack->Free(*it);
    EXPECT_EQ(0, stack->GetEntryCount());
}

}  // namespace

}  // namespace allocators_test
