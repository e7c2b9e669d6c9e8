/*
 * Checks the arena behind TempString_Alloc and TempValue_Alloc through the pointers it returns and
 * the figures of TempString_GetStats. The tests follow a frame: allocations spill into overflow
 * blocks, and TempString_FrameReset replaces these with one base block of the last size. They also
 * cover giving back the newest allocation and sharing between threads. The arena is global, so the
 * fixture shuts it down before and after a test.
 */
#include "vm/TempText.h"

#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace temp_text_test {

namespace {

class Arena : public testing::Test {
protected:
    void SetUp() override { TempString_Shutdown(); }
    void TearDown() override { TempString_Shutdown(); }
};

TEST_F(Arena, BlocksGrowByHalfAndTheBaseTakesTheLastSize)
{
    // Block sizes in order of appearance. 100 asks for 150, then 225, 337 and 505, half again each
    // time and rounded down; they hold 1, 2, 3 and 4 of the ten pieces.
    std::vector<int32_t> sizes;
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(TempString_Alloc(100), nullptr);
        const int32_t last = TempString_GetStats().lastBlockSize;
        if (sizes.empty() || sizes.back() != last) sizes.push_back(last);
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{150, 225, 337, 505}));
    EXPECT_EQ(TempString_GetStats().overflowBlocks, 4);

    TempString_FrameReset();
    TempStringStats s = TempString_GetStats();
    EXPECT_EQ(s.baseSize, 505);
    EXPECT_EQ(s.roomLeft, 505);
    EXPECT_EQ(s.overflowBlocks, 0);

    // A frame of the same need now fits the base block.
    for (int i = 0; i < 5; ++i) ASSERT_NE(TempString_Alloc(100), nullptr);
    EXPECT_EQ(TempString_GetStats().overflowBlocks, 0);
    // A request larger than half again the last block sizes by the request.
    TempString_Alloc(1000);
    // Half again 505 is 757, too small for 1000, so the block becomes 1000 * 1.5 = 1500.
    EXPECT_EQ(TempString_GetStats().lastBlockSize, 1500);
}

TEST_F(Arena, TheLastAllocationCanBeGivenBack)
{
    TempString_Alloc(100);
    // Leaves a base block of 150, so that a and b come from one block and lie side by side.
    TempString_FrameReset();
    char* a = TempString_Alloc(10);
    char* b = TempString_Alloc(20);
    ASSERT_EQ(b, a + 10);
    const int32_t room = TempString_GetStats().roomLeft;
    TempString_GiveBack(a);  // not the last one: nothing happens
    EXPECT_EQ(TempString_GetStats().roomLeft, room);
    TempString_GiveBack(b);
    EXPECT_EQ(TempString_GetStats().roomLeft, room + 20);
    EXPECT_EQ(TempString_Alloc(5), b);
    EXPECT_EQ(TempString_Alloc(-1), nullptr);
}

TEST_F(Arena, CellsAreAlignedAndThreadsShareTheArena)
{
    // Three bytes leave the position unaligned, so the cell has to be moved up.
    TempString_Alloc(3);
    RValue* cell = TempValue_Alloc();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 0u);

    std::vector<std::thread> threads;
    std::vector<char*> texts(4 * 200);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&texts, t] {
            for (int i = 0; i < 200; ++i) {
                char* p = TempString_Alloc(8);
                memset(p, 'a' + t, 8);
                // Threads write separate index ranges, so the vector needs no lock.
                texts[static_cast<size_t>(t * 200 + i)] = p;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(std::string(texts[static_cast<size_t>(t * 200 + i)], 8), std::string(8, static_cast<char>('a' + t)));
}

}  // namespace

}  // namespace temp_text_test
