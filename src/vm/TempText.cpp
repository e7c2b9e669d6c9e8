/*
 * Hands out bytes by moving a position forward through the current block, which is the base block
 * or the newest overflow block. A request that does not fit starts a new overflow block. The frame
 * reset frees those blocks and makes the base as large as the newest of them. One lock guards the
 * shared state, and the bookkeeping stays a position, the room left and the last allocation.
 */
#include "vm/TempText.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "os/Locks.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

// An overflow block: the link to the previous one, then the data.
struct OverflowBlock {
    OverflowBlock* previous;
    char data[];
};
// NextBlockSize takes this header off its limit, and a pointer of 8 bytes leaves no padding before
// the data.
static_assert(sizeof(OverflowBlock) == 8);

struct Arena {
    char* base = nullptr;
    int32_t baseSize = 0;
    OverflowBlock* overflow = nullptr;
    char* position = nullptr;
    int32_t roomLeft = 0;
    int32_t lastBlockSize = 0;
    char* lastAllocation = nullptr;
};

constinit os::CriticalSection g_lock{os::CriticalSection::kDefaultSpinCount};
constinit Arena g_arena;

// Each new block is half as large again as the one before, or as the
// request, so a frame that outgrows the base needs few blocks.
int32_t NextBlockSize(int32_t request)
{
    // Worked in 64 bits so that 3 / 2 cannot overflow. From an empty arena a request of 100 gives
    // 150, and a following request of 200 gives 225.
    int64_t size = static_cast<int64_t>(g_arena.lastBlockSize) * 3 / 2;
    if (size < request) size = static_cast<int64_t>(request) * 3 / 2;
    constexpr int64_t kMax = INT32_MAX - static_cast<int64_t>(sizeof(OverflowBlock));
    return static_cast<int32_t>(size > kMax ? kMax : size);
}

bool AddOverflowBlock(int32_t request)
{
    const int32_t size = NextBlockSize(request);
    // Only true when the size was capped and the request is larger than the cap.
    if (size < request) return false;
    auto* block = static_cast<OverflowBlock*>(
        MemoryManager::AllocOrRaise(sizeof(OverflowBlock) + static_cast<size_t>(size), __FILE__, __LINE__, false));
    if (!block) return false;
    block->previous = g_arena.overflow;
    g_arena.overflow = block;
    g_arena.lastBlockSize = size;
    // Whatever room the earlier block had left goes unused until the frame reset.
    g_arena.position = block->data;
    g_arena.roomLeft = size;
    return true;
}

void FreeOverflowBlocks()
{
    for (OverflowBlock* block = g_arena.overflow; block;) {
        OverflowBlock* previous = block->previous;
        MemoryManager::Free(block);
        block = previous;
    }
    g_arena.overflow = nullptr;
}

}  // namespace

char* TempString_Alloc(int32_t n)
{
    if (n < 0) return nullptr;
    os::CriticalGuard guard(g_lock);
    if (g_arena.roomLeft < n && !AddOverflowBlock(n)) return nullptr;
    char* start = g_arena.position;
    g_arena.lastAllocation = start;
    g_arena.position += n;
    g_arena.roomLeft -= n;
    return start;
}

RValue* TempValue_Alloc()
{
    constexpr int32_t kAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
    // The 15 spare bytes cover the worst shift when kAlign is 16: an address ending in 0x05 is
    // rounded up to 0x10.
    char* raw = TempString_Alloc(static_cast<int32_t>(sizeof(RValue)) + kAlign - 1);
    if (!raw) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    return reinterpret_cast<RValue*>(aligned);
}

void TempString_GiveBack(const void* block)
{
    os::CriticalGuard guard(g_lock);
    if (!block || block != g_arena.lastAllocation) return;
    // Works only one step back: lastAllocation is cleared below, so a second call finds nothing to
    // match.
    g_arena.roomLeft += static_cast<int32_t>(g_arena.position - g_arena.lastAllocation);
    g_arena.position = g_arena.lastAllocation;
    g_arena.lastAllocation = nullptr;
}

void TempString_Lock() { g_lock.Enter(); }
void TempString_Unlock() { g_lock.Leave(); }

void TempString_FrameReset()
{
    os::CriticalGuard guard(g_lock);
    FreeOverflowBlocks();
    // The sizes differ once the arena has grown, or when the base could not be allocated at an
    // earlier reset, which is then tried again.
    if (g_arena.lastBlockSize != g_arena.baseSize) {
        // The old content is dead, so a fresh block beats a reallocation
        // that would copy it.
        MemoryManager::Free(g_arena.base);
        g_arena.base = static_cast<char*>(
            MemoryManager::AllocOrRaise(static_cast<size_t>(g_arena.lastBlockSize), __FILE__, __LINE__, false));
        g_arena.baseSize = g_arena.base ? g_arena.lastBlockSize : 0;
    }
    g_arena.position = g_arena.base;
    g_arena.roomLeft = g_arena.baseSize;
    // A pointer left here would let a late give-back move the position to memory of the previous
    // frame.
    g_arena.lastAllocation = nullptr;
}

void TempString_Shutdown()
{
    os::CriticalGuard guard(g_lock);
    FreeOverflowBlocks();
    MemoryManager::Free(g_arena.base);
    g_arena = Arena{};
}

TempStringStats TempString_GetStats()
{
    os::CriticalGuard guard(g_lock);
    TempStringStats stats{g_arena.baseSize, g_arena.lastBlockSize, g_arena.roomLeft, 0};
    for (const OverflowBlock* b = g_arena.overflow; b; b = b->previous) ++stats.overflowBlocks;
    return stats;
}
