#include "audio/AudioHostAllocator.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"
#include "core/MemoryPool.h"
#include "core/ValueCellPool.h"
#include "core/VariableNames.h"
#include "support/CaptureFd.h"
#include "support/ChildWithoutLargeBlocks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace memory_manager_test {

namespace {

#define SKIP_WITHOUT_POOLS() \
    if (MemoryManager::kSystemHeap) GTEST_SKIP() << "RAVLIN_SYSTEM_HEAP build: no pools, no headers"

// Death-test messages go to the console, which writes to standard output.
void StdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

bool AllBytesAre(const void* p, size_t from, size_t to, uint8_t value)
{
    for (size_t i = from; i < to; ++i)
        if (static_cast<const uint8_t*>(p)[i] != value) return false;
    return true;
}

uint8_t PatternByte(uint32_t seed, size_t i) { return static_cast<uint8_t>(seed + i * 13); }

void FillPattern(void* p, size_t size, uint32_t seed)
{
    for (size_t i = 0; i < size; ++i) static_cast<uint8_t*>(p)[i] = PatternByte(seed, i);
}

bool HasPattern(const void* p, size_t size, uint32_t seed)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const uint8_t*>(p)[i] != PatternByte(seed, i)) return false;
    return true;
}

}  // namespace

class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::SetPoolsEnabled(true); }
    void TearDown() override { MemoryManager::SetPoolsEnabled(false); }
};

TEST_F(MemoryManagerTest, SizesGoToTheirPoolOrToTheHeap)
{
    SKIP_WITHOUT_POOLS();
    struct Case {
        size_t size;
        size_t cell;  // 0: heap block
    };
    const Case cases[] = {{0, 8},    {1, 8},       {8, 8},     {9, 16},       {100, 128},    {512, 512},
                          {513, 0},  {16383, 0},   {16384, 16384}, {16385, 0}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        int64_t heapBefore = MemoryManager::BytesInUse();
        void* p = MemoryManager::Alloc(c.size, __FILE__, __LINE__, true);
        ASSERT_NE(p, nullptr);
        // Every size-class cell belongs to one of the allocator's own pools.
        auto* pool = static_cast<MemoryPool*>(MemoryManager::FindPool(p));
        if (c.cell) {
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->CellSize(), c.cell);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.cell, 0u);
            EXPECT_TRUE(AllBytesAre(p, 0, c.cell, 0));
        } else {
            EXPECT_EQ(pool, nullptr);
            EXPECT_EQ(MemoryManager::BytesInUse() - heapBefore, static_cast<int64_t>(c.size));
            EXPECT_TRUE(AllBytesAre(p, 0, c.size, 0));
        }
        int32_t used = pool ? pool->UsedCells() : 0;
        MemoryManager::Free(p);
        if (pool) {
            EXPECT_EQ(pool->UsedCells(), used - 1);
        } else {
            EXPECT_EQ(MemoryManager::BytesInUse(), heapBefore);
        }
    }
    EXPECT_EQ(MemoryManager::AllocOrRaise(0, __FILE__, __LINE__, true), nullptr);
}

TEST_F(MemoryManagerTest, CellsOfANewSlabHoldFillAfterTheirLink)
{
    SKIP_WITHOUT_POOLS();
    for (size_t size : {size_t{16}, size_t{512}, size_t{16384}}) {
        SCOPED_TRACE(size);
        MemoryPool& pool = MemoryPool::ForClass(PoolClassIndex(size));
        // Take every free cell so that the next request makes a slab.
        std::vector<void*> held;
        held.reserve(static_cast<size_t>(pool.FreeCells()) + 1);
        while (pool.FreeCells() > 0) held.push_back(MemoryManager::AllocNoClear(size));
        void* fresh = MemoryManager::AllocNoClear(size);
        EXPECT_TRUE(AllBytesAre(fresh, 8, size, 0x78));
        held.push_back(fresh);
        for (void* p : held) MemoryManager::Free(p);
    }
}

// Slabs whose every cell is free give their pages back on request, within
// the budget, and are filled again (fill and all) before a new slab is
// made; their cells still count as free.
TEST_F(MemoryManagerTest, EmptySlabsGiveTheirPagesBackAndAreTakenUpAgain)
{
    SKIP_WITHOUT_POOLS();
    for (size_t size : {size_t{64}, size_t{512}, size_t{16384}}) {
        SCOPED_TRACE(size);
        MemoryPool& pool = MemoryPool::ForClass(PoolClassIndex(size));
        const int32_t perSlab = kPoolClasses[PoolClassIndex(size)].cellsPerSlab;
        std::vector<void*> held;
        while (pool.FreeCells() > pool.IdleCells()) held.push_back(MemoryManager::AllocNoClear(size));
        const int32_t idleBefore = pool.IdleCells();
        // Three slabs' worth, freed: three slabs with every cell free.
        std::vector<void*> cells(static_cast<size_t>(3 * perSlab));
        for (void*& cell : cells) cell = MemoryManager::AllocNoClear(size);
        for (void* cell : cells) MemoryManager::Free(cell);
        MemoryPool::FlushThreadCache();
        const int32_t free = pool.FreeCells();

        EXPECT_EQ(pool.ReleaseEmptySlabs(2), 2);
        EXPECT_EQ(pool.IdleCells() - idleBefore, 2 * perSlab);
        EXPECT_EQ(pool.FreeCells(), free);
        EXPECT_EQ(pool.SharedFreeCells(), free - pool.IdleCells());
        EXPECT_EQ(pool.Validate(), pool.SharedFreeCells());
        EXPECT_EQ(pool.ReleaseEmptySlabs(8), 1);
        EXPECT_EQ(pool.ReleaseEmptySlabs(8), 0);

        // Every listed cell taken: the next one comes from an idle slab.
        while (pool.SharedFreeCells() > 0) held.push_back(MemoryManager::AllocNoClear(size));
        void* fresh = MemoryManager::AllocNoClear(size);
        EXPECT_TRUE(AllBytesAre(fresh, 8, size, 0x78));
        EXPECT_EQ(pool.IdleCells() - idleBefore, 2 * perSlab);
        held.push_back(fresh);
        for (void* p : held) MemoryManager::Free(p);
        MemoryPool::FlushThreadCache();
        EXPECT_EQ(pool.Validate(), pool.SharedFreeCells());
    }
}

TEST_F(MemoryManagerTest, ReAllocKeepsTheSharedBytesAndZeroesTheRest)
{
    struct Case {
        size_t from, to;
        bool samePointer;  // equal lengths (a heap block's size, a cell's size)
    };
    const Case cases[] = {{600, 600, true},   {32, 32, true},      {24, 100, false},     {100, 40, false},
                          {500, 20000, false}, {20000, 300, false}, {16384, 16385, false}, {3, 16384, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        void* p = MemoryManager::AllocOrRaise(c.from, __FILE__, __LINE__, true);
        FillPattern(p, c.from, 7);
        void* q = MemoryManager::ReAlloc(p, c.to);
        ASSERT_NE(q, nullptr);
        if (c.samePointer && !MemoryManager::kSystemHeap) {
            EXPECT_EQ(q, p);
        }
        size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_TRUE(HasPattern(q, kept, 7));
        EXPECT_TRUE(AllBytesAre(q, kept, c.to, 0));
        MemoryManager::Free(q);
    }

    int64_t before = MemoryManager::BytesInUse();
    void* p = MemoryManager::ReAlloc(nullptr, 2000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytesAre(p, 0, 2000, 0));
    EXPECT_EQ(MemoryManager::ReAlloc(p, 0), nullptr);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
}

// The collector's lists grow by Resize: the shared bytes stay, between pool
// cells and heap blocks either way (a large heap block growing in place or
// moved), an aligned block stays aligned, and heap blocks leave the totals
// as they found them (pool cells keep their slabs).
TEST_F(MemoryManagerTest, ResizeKeepsTheSharedBytesAndTheTotals)
{
    const auto resizes = [](void* p, size_t size, std::initializer_list<size_t> sizes) {
        FillPattern(p, size, 5);
        for (size_t to : sizes) {
            SCOPED_TRACE(testing::Message() << size << " -> " << to);
            void* q = MemoryBlock_Resize(p, to);
            EXPECT_NE(q, nullptr);
            if (!q) return p;
            EXPECT_TRUE(HasPattern(q, std::min(size, to), 5));
            FillPattern(q, to, 5);
            p = q;
            size = to;
        }
        return p;
    };
    MemoryManager::Free(resizes(MemoryBlock_Resize(nullptr, 24), 24, {100, 20000, 300, 40}));
    const int64_t before = MemoryManager::BytesInUse();
    MemoryManager::Free(resizes(MemoryBlock_Resize(nullptr, 20000), 20000, {size_t{1} << 22, size_t{1} << 23, 30000}));
    EXPECT_EQ(MemoryManager::BytesInUse(), before);

    void* aligned = MemoryManager::AllocAligned(5000, 4096, false);
    FillPattern(aligned, 5000, 9);
    void* grown = MemoryBlock_Resize(aligned, 70000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 4096, 0u);
    EXPECT_TRUE(HasPattern(grown, 5000, 9));
    MemoryManager::Free(grown);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
    EXPECT_EQ(MemoryBlock_Resize(nullptr, 0), nullptr);
}

TEST_F(MemoryManagerTest, ReAllocOfAForeignBlockStopsTheProcess)
{
    SKIP_WITHOUT_POOLS();
    alignas(16) char buffer[64] = {};
    EXPECT_DEATH(
        {
            StdoutToStderr();
            MemoryManager::ReAlloc(buffer + 32, 10);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST_F(MemoryManagerTest, HeapBlocksAreFreedWhateverThePoolSwitchSays)
{
    MemoryManager::SetPoolsEnabled(false);
    int64_t before = MemoryManager::BytesInUse();
    void* early = MemoryManager::AllocOrRaise(100, __FILE__, __LINE__, true);
    EXPECT_GE(MemoryManager::BytesInUse() - before, 100);
    MemoryManager::SetPoolsEnabled(true);
    MemoryManager::Free(early);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);

    // A block of the runtime heap itself goes back to it unchanged.
    if (!MemoryManager::kSystemHeap) {
        void* foreign = malloc(64);
        MemoryManager::Free(foreign);
        EXPECT_EQ(MemoryManager::BytesInUse(), before);
    }
}

TEST_F(MemoryManagerTest, AlignedBlocksAreAlignedAndKnownToFreeAndReAlloc)
{
    struct Case {
        size_t size, alignment;
    };
    const Case cases[] = {{1, 32}, {3, 16}, {100, 64}, {5000, 4096}, {16000, 128}, {20000, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.alignment);
        int64_t before = MemoryManager::BytesInUse();
        void* raw = AudioHost_AllocAligned(static_cast<int32_t>(c.alignment), c.size);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % c.alignment, 0u);
        bool heapBlock = MemoryManager::FindPool(raw) == nullptr;
        AudioHost_Free(raw);
        if (heapBlock) {
            EXPECT_EQ(MemoryManager::BytesInUse(), before);
        }

        void* p = MemoryManager::AllocAligned(c.size, c.alignment, true);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        EXPECT_TRUE(AllBytesAre(p, 0, c.size, 0));
        FillPattern(p, c.size, 3);
        void* q = MemoryManager::ReAlloc(p, c.size + 40);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % c.alignment, 0u);
        EXPECT_TRUE(HasPattern(q, c.size, 3));
        EXPECT_TRUE(AllBytesAre(q, c.size, c.size + 40, 0));
        // Still aligned after moving between pool and heap sizes, either way.
        for (size_t size : {c.size * 3 + 600, size_t{16384}, c.size / 2 + 1}) {
            const size_t kept = std::min(size, c.size);
            q = MemoryManager::ReAlloc(q, size);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % c.alignment, 0u) << size;
            EXPECT_TRUE(HasPattern(q, kept, 3)) << size;
            EXPECT_TRUE(AllBytesAre(q, kept, size, 0)) << size;
        }
        MemoryManager::Free(q);
        if (heapBlock) {
            EXPECT_EQ(MemoryManager::BytesInUse(), before);
        }
    }
    EXPECT_EQ(MemoryManager::AllocAligned(10, 24, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(10, 0, false), nullptr);
}

// On the runtime heap a plain block starts wherever malloc put it. One that
// landed on a round address keeps no alignment: were it taken from the
// address, every reallocation would ask the heap for it again (and often
// land on a rounder one), until each step of a growing array took a
// gigabyte. Asked for none, the heap puts some of them elsewhere.
TEST_F(MemoryManagerTest, ReAllocOfAPlainBlockOnARoundAddressKeepsNoAlignment)
{
    if (!MemoryManager::kSystemHeap) GTEST_SKIP() << "only the runtime heap places plain blocks";
    constexpr uintptr_t kRound = uintptr_t{1} << 20;
    void* p = nullptr;
    ASSERT_EQ(posix_memalign(&p, kRound, 64), 0);  // where malloc may put any block
    FillPattern(p, 64, 5);
    int offRound = 0;
    for (size_t size = 80; size <= 800; size += 16) {
        p = MemoryManager::ReAlloc(p, size);
        ASSERT_NE(p, nullptr);
        if (reinterpret_cast<uintptr_t>(p) % kRound != 0) ++offRound;
    }
    EXPECT_TRUE(HasPattern(p, 64, 5));
    EXPECT_GT(offRound, 0) << "all 46 reallocations kept the round address";
    MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, GlobalOperatorsGiveZeroedAlignedUniqueMemory)
{
    void* a = operator new(0);
    void* b = operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    operator delete(a);
    operator delete(b);

    void* plain = operator new(300);
    EXPECT_TRUE(AllBytesAre(plain, 0, 300, 0));
    operator delete(plain, 300);

    struct alignas(256) Wide {
        char bytes[300];
    };
    Wide* one = new Wide;
    Wide* many = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 256, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(many) % 256, 0u);
    EXPECT_TRUE(AllBytesAre(many, 0, sizeof(Wide) * 3, 0));
    memset(many, 0xCD, sizeof(Wide) * 3);
    delete one;
    delete[] many;
    void* nothrowWide = operator new(40, std::align_val_t{4096}, std::nothrow);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nothrowWide) % 4096, 0u);
    operator delete(nothrowWide, std::align_val_t{4096});

    volatile size_t huge = SIZE_MAX - 8;  // keeps the compiler from judging the size
    EXPECT_EQ(operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(MemoryManager::Alloc(huge, __FILE__, __LINE__, false), nullptr);
}

// The raw allocator and nothrow new report nothing and never raise, even
// when a pool cannot make a slab: the request then falls to the heap, or
// gives null. The child gets no more memory than it has (the address
// checker's child: no block over 2 MB), so no 2 MB slab can be made.
TEST_F(MemoryManagerTest, RawAllocAndNothrowNewNeverRaiseWhenAPoolCannotGrow)
{
    SKIP_WITHOUT_POOLS();
    ChildWithoutLargeBlocks child;
    EXPECT_EXIT(
        {
            VARI_InitTables(0, 0);  // from here a raise throws the script exception
            MemoryPool& pool = MemoryPool::ForClass(PoolClassIndex(512));
            std::vector<void*> held(static_cast<size_t>(pool.FreeCells()));
            for (void*& cell : held) cell = pool.Pop(false);
            child.CapMemory();
            try {
                void* fromNew = operator new(512, std::nothrow);
                void* raw = MemoryManager::Alloc(512, __FILE__, __LINE__, false);
                MemoryManager::Free(fromNew);
                MemoryManager::Free(raw);
            } catch (...) {
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MemoryManagerTest, FailedAllocationPrintsTheReportThenRaises)
{
    // Before a game is loaded the raise is shown as a fatal error and returns.
    VARI_FreeTables();
    CaptureFd out;
    EXPECT_EQ(MemoryManager::AllocOrRaise(SIZE_MAX, __FILE__, __LINE__, true), nullptr);
    const std::string text = out.Finish();
    const size_t report = text.find("Total memory used = ");
    ASSERT_NE(report, std::string::npos) << text;
    EXPECT_GT(text.find("Memory allocation failed: Attempting to allocate 18446744073709551615 bytes"), report)
        << text;
    RValue_Free(&g_ErrorState.lastError);
    g_ErrorState = ErrorState{};
}

namespace {

struct Report {
    const char* names[3];
    int64_t values[3];
    int count = 0;
};

int Collect(void* context, const char* name, int64_t value)
{
    auto* r = static_cast<Report*>(context);
    r->names[r->count] = name;
    r->values[r->count] = value;
    return 100 + r->count++;
}

std::string ExpectedLines(const Report& r)
{
    std::string text;
    for (int i = 0; i < r.count; ++i) {
        const char* label = strcmp(r.names[i], "totalUsed") == 0 ? "Total memory used"
                            : strcmp(r.names[i], "free") == 0    ? "Free memory"
                                                                 : "Peak memory used";
        char line[160];
        snprintf(line, sizeof line, "%s = %lld (0x%08llx) bytes %.2fMB\n", label,
                 static_cast<long long>(r.values[i]), static_cast<unsigned long long>(r.values[i]),
                 static_cast<double>(r.values[i]) / 1024.0 / 1024.0);
        text += line;
    }
    return text;
}

}  // namespace

TEST_F(MemoryManagerTest, ReportShowsOnlyValuesThatAreNotZero)
{
    // Make sure some pool has free cells, then hold every free cell of every
    // pool while reporting, so that "free" is 0.
    MemoryManager::Free(MemoryManager::AllocNoClear(64));
    CaptureFd out;
    int64_t freeCells = 0;
    for (int i = 0; i < kPoolClassCount; ++i) freeCells += MemoryPool::ForClass(i).FreeCells();
    auto** held = static_cast<void**>(malloc(sizeof(void*) * static_cast<size_t>(freeCells + 1)));

    int64_t n = 0;
    for (int i = 0; i < kPoolClassCount; ++i) {
        MemoryPool& pool = MemoryPool::ForClass(i);
        while (pool.FreeCells() > 0) held[n++] = pool.Pop(false);
    }
    // Value cells that earlier tests gave back are free memory too.
    const int64_t valueCells = g_ValueCellPool.FreeBytes() / static_cast<int64_t>(ValueCellPool::kCellSize);
    auto** heldValues = static_cast<RValue**>(malloc(sizeof(RValue*) * static_cast<size_t>(valueCells + 1)));
    for (int64_t i = 0; i < valueCells; ++i) heldValues[i] = ValueCellPool_Alloc();
    Report drained;
    int result = MemoryManager::DumpMemory(Collect, &drained, false);
    for (int64_t i = 0; i < n; ++i) MemoryManager::Free(held[i]);
    free(held);
    for (int64_t i = 0; i < valueCells; ++i) ValueCellPool_Return(heldValues[i]);
    free(heldValues);
    Report refilled;
    MemoryManager::DumpMemory(Collect, &refilled, true);
    std::string text = out.Finish();

    ASSERT_EQ(drained.count, 2);
    EXPECT_STREQ(drained.names[0], "totalUsed");
    EXPECT_STREQ(drained.names[1], "peakUsage");
    EXPECT_GE(drained.values[1], drained.values[0]);
    EXPECT_EQ(result, 101);
    EXPECT_EQ(text, ExpectedLines(drained));  // the quiet report printed nothing
    if (MemoryManager::kSystemHeap) return;
    ASSERT_EQ(refilled.count, 3);
    EXPECT_STREQ(refilled.names[1], "free");
    EXPECT_GT(refilled.values[1], 0);
}

TEST_F(MemoryManagerTest, ValidateStopsOnACorruptFreeList)
{
    SKIP_WITHOUT_POOLS();
    MemoryPool& pool = MemoryPool::ForClass(PoolClassIndex(256));
    MemoryManager::Free(MemoryManager::AllocNoClear(256));
    EXPECT_EQ(pool.Validate(), pool.FreeCells());
    EXPECT_DEATH(
        {
            StdoutToStderr();
            void* cell = MemoryManager::AllocNoClear(256);
            MemoryManager::Free(cell);
            // A write after free that the address checker cannot see, as
            // from code built without it.
            Memory_Unpoison(cell, sizeof(void*));
            *static_cast<void**>(cell) = &pool;
            pool.Validate();
        },
        "corrupt");
}

#ifdef RAVLIN_ADDRESS_SANITIZER

// Only cells handed out and the caller's part of a heap block are
// addressable, so a use after free in a pool, a double free and a write over
// a header stop the program as they would with the runtime heap.
TEST_F(MemoryManagerTest, FreeCellsAndHeadersArePoisoned)
{
    auto* cell = static_cast<char*>(MemoryManager::AllocNoClear(64));
    ASSERT_NE(MemoryManager::FindPool(cell), nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(cell, 64), nullptr);
    MemoryManager::Free(cell);
    for (size_t i = 0; i < 64; i += 8) EXPECT_TRUE(__asan_address_is_poisoned(cell + i)) << i;

    auto* block = static_cast<char*>(MemoryManager::AllocNoClear(1000));
    auto* aligned = static_cast<char*>(MemoryManager::AllocAligned(100, 256, false));
    EXPECT_EQ(__asan_region_is_poisoned(block, 1000), nullptr);
    EXPECT_EQ(__asan_region_is_poisoned(aligned, 100), nullptr);
    for (size_t i = 1; i <= MemoryManager::kHeaderSize; ++i) {
        EXPECT_TRUE(__asan_address_is_poisoned(block - i)) << i;
        EXPECT_TRUE(__asan_address_is_poisoned(aligned - i)) << i;
    }

    EXPECT_DEATH(
        {
            volatile char* p = static_cast<char*>(MemoryManager::AllocNoClear(64));
            MemoryManager::Free(const_cast<char*>(p));
            p[10] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* p = MemoryManager::AllocNoClear(200);
            MemoryManager::Free(p);
            MemoryManager::Free(p);
        },
        "use-after-poison");
    EXPECT_DEATH(static_cast<volatile char*>(block)[-20] = 0, "use-after-poison");
    MemoryManager::Free(block);
    MemoryManager::Free(aligned);
}

#endif

namespace {

// A block in flight between threads: who made it, how big, what it holds.
struct Parcel {
    void* p;
    size_t size;
    uint32_t seed;
};

constexpr size_t kStressSizes[] = {1, 8, 24, 64, 200, 512, 513, 4000, 16384, 20000};
constexpr int kSlots = 64;

struct Exchange {
    std::atomic<Parcel*> slots[kSlots] = {};
    std::atomic<int> faults{0};
};

uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Checks a parcel made by any thread, sometimes resizes it, then frees it
// in one of the ways the program does.
void Retire(Exchange& ex, Parcel* parcel, uint32_t random)
{
    if (!HasPattern(parcel->p, parcel->size, parcel->seed)) ex.faults.fetch_add(1);
    if (random % 4 == 0) {
        size_t size = kStressSizes[(random >> 4) % std::size(kStressSizes)];
        void* grown = MemoryManager::ReAlloc(parcel->p, size);
        size_t kept = size < parcel->size ? size : parcel->size;
        if (!HasPattern(grown, kept, parcel->seed)) ex.faults.fetch_add(1);
        parcel->p = grown;
    }
    if (random % 3 == 0) {
        StripeGuard guard;
        MemoryManager::LockStripe(&guard, parcel->p, true);
        MemoryManager::Free(parcel->p, true);
        MemoryManager::UnlockStripe(&guard);
    } else {
        MemoryManager::Free(parcel->p);
    }
    delete parcel;
}

void Churn(Exchange& ex, uint32_t threadSeed, int rounds)
{
    uint32_t state = threadSeed * 2654435761u + 1;
    for (int i = 0; i < rounds; ++i) {
        uint32_t r = NextRandom(state);
        auto* parcel = new Parcel{nullptr, kStressSizes[r % std::size(kStressSizes)], r};
        parcel->p = MemoryManager::AllocOrRaise(parcel->size, __FILE__, __LINE__, (r & 16) != 0);
        FillPattern(parcel->p, parcel->size, parcel->seed);
        Parcel* previous = ex.slots[(r >> 8) % kSlots].exchange(parcel);
        if (previous) Retire(ex, previous, NextRandom(state));
    }
}

}  // namespace

TEST_F(MemoryManagerTest, ThreadsAllocateAndFreeEachOthersBlocks)
{
    int32_t usedBefore[kPoolClassCount];
    for (int i = 0; i < kPoolClassCount; ++i) usedBefore[i] = MemoryPool::ForClass(i).UsedCells();

    Exchange ex;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) threads.emplace_back(Churn, std::ref(ex), t + 1, 20000);
    for (std::thread& t : threads) t.join();
    threads.clear();
    threads.shrink_to_fit();
    uint32_t state = 99;
    for (auto& slot : ex.slots)
        if (Parcel* parcel = slot.exchange(nullptr)) Retire(ex, parcel, NextRandom(state));

    EXPECT_EQ(ex.faults.load(), 0);
    if (MemoryManager::kSystemHeap) return;
    for (int i = 0; i < kPoolClassCount; ++i) {
        MemoryPool& pool = MemoryPool::ForClass(i);
        EXPECT_EQ(pool.Validate(), pool.FreeCells());
        EXPECT_EQ(pool.UsedCells(), usedBefore[i]) << "class " << pool.CellSize();
    }
}

// A thread keeps the cells it frees in its own cache; when it ends they
// must go back to the shared list, or they would be lost to every other
// thread (and the free count would include cells nobody can reach).
TEST_F(MemoryManagerTest, AThreadsCachedCellsReturnToTheSharedListWhenItEnds)
{
    SKIP_WITHOUT_POOLS();
    for (size_t size : {8, 64, 512, 16384}) {
        SCOPED_TRACE(size);
        MemoryPool& pool = MemoryPool::ForClass(PoolClassIndex(size));
        const int32_t usedBefore = pool.UsedCells();
        void* fromWorker = nullptr;
        std::thread worker([&] {
            void* cells[3];
            for (void*& cell : cells) cell = MemoryManager::AllocNoClear(size);
            for (void* cell : cells) MemoryManager::Free(cell);
            fromWorker = cells[0];
            EXPECT_GT(pool.FreeCells(), pool.SharedFreeCells());  // some wait in this thread's cache
        });
        worker.join();
        EXPECT_EQ(pool.UsedCells(), usedBefore);
        // Validate walks the shared list and this thread's cache only.
        EXPECT_EQ(pool.Validate(), pool.FreeCells());
        // The worker's cells are reachable from here again.
        MemoryPool::FlushThreadCache();
        EXPECT_EQ(pool.SharedFreeCells(), pool.FreeCells());
        std::vector<void*> taken;
        bool found = false;
        for (int32_t i = 0; i < pool.SharedFreeCells() && !found && i < 100000; ++i) {
            taken.push_back(pool.Pop(false));
            found = taken.back() == fromWorker;
        }
        for (void* cell : taken) MemoryManager::Free(cell);
        EXPECT_TRUE(found);
    }
}

#undef SKIP_WITHOUT_POOLS

}  // namespace memory_manager_test
