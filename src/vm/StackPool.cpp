#include "vm/StackPool.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/MemoryManager.h"
#include "os/Locks.h"

#include <atomic>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 32768;
constexpr int32_t kBlocksPerChunk = 31;
constexpr size_t kChunkHeader = 16;
constexpr size_t kChunkSize = 1081360;  // header + room for 31 aligned blocks
constexpr uint8_t kFillByte = 0x78;

// Chunks link through their first word, free blocks through theirs.
struct Link {
    Link* next;
};

struct Pool {
    // Chunks are only ever added at the head (under the lock): a block's
    // chunk can be looked up without it.
    std::atomic<Link*> chunks{nullptr};
    Link* freeList = nullptr;
    // One free block outside the list, handed over without the lock: a
    // code run takes and gives back a block, thousands of times a frame.
    std::atomic<Link*> spare{nullptr};
    int32_t freeCount = 0;  // in the list; every other block is in use or a spare
    int32_t chunkCount = 0;
    os::SRWLock lock;
};

Pool g_pool;

bool InChunk(const Link* chunk, const void* block)
{
    const auto start = reinterpret_cast<uintptr_t>(chunk) + kChunkHeader;
    const auto at = reinterpret_cast<uintptr_t>(block);
    return at >= start && at < start + kBlockSize * 32;
}

bool InAnyChunk(const void* block)
{
    for (const Link* c = g_pool.chunks.load(std::memory_order_acquire); c; c = c->next) {
        if (InChunk(c, block)) return true;
    }
    return false;
}

// Under the lock. False when memory ran out (the caller raises outside it).
bool AddChunk()
{
    auto* chunk = static_cast<uint8_t*>(MemoryManager::Alloc(kChunkSize, __FILE__, __LINE__, true));
    if (!chunk) return false;
    memset(chunk + kChunkHeader, kFillByte, kChunkSize - kChunkHeader);
    auto* link = reinterpret_cast<Link*>(chunk);
    link->next = g_pool.chunks.load(std::memory_order_relaxed);
    g_pool.chunks.store(link, std::memory_order_release);
    ++g_pool.chunkCount;
    uintptr_t block = (reinterpret_cast<uintptr_t>(chunk) + kChunkHeader + kBlockSize) & ~(kBlockSize - 1);
    for (int32_t i = 0; i < kBlocksPerChunk; ++i, block += kBlockSize) {
        auto* free = reinterpret_cast<Link*>(block);
        free->next = g_pool.freeList;
        g_pool.freeList = free;
    }
    g_pool.freeCount += kBlocksPerChunk;
    return true;
}

Link* MainSpare() { return reinterpret_cast<Link*>(g_VMStackPoolMain.spare.load(std::memory_order_acquire)); }

}  // namespace

VMStackPoolMainSpare g_VMStackPoolMain;

uint8_t* VMStackPool_AcquireShared()
{
    if (Link* spare = g_pool.spare.exchange(nullptr, std::memory_order_acquire)) {
        return reinterpret_cast<uint8_t*>(spare);
    }
    g_pool.lock.LockExclusive();
    if (!g_pool.freeList && !AddChunk()) {
        g_pool.lock.UnlockExclusive();
        MemoryManager::RaiseAllocFailure(kChunkSize);
        return nullptr;
    }
    Link* block = g_pool.freeList;
    g_pool.freeList = block->next;
    --g_pool.freeCount;
    g_pool.lock.UnlockExclusive();
    return reinterpret_cast<uint8_t*>(block);
}

namespace {

// A block known to lie in a chunk, from any thread: the shared spare, else the list.
void ReleaseShared(Link* link)
{
    Link* none = nullptr;
    if (g_pool.spare.compare_exchange_strong(none, link, std::memory_order_release)) return;
    os::ExclusiveGuard guard(g_pool.lock);
    link->next = g_pool.freeList;
    g_pool.freeList = link;
    ++g_pool.freeCount;
}

// On the main thread: the main spare when it is free.
bool KeepAsMainSpare(Link* link)
{
    if (g_VMStackPoolMain.spare.load(std::memory_order_relaxed)) return false;
    g_VMStackPoolMain.spare.store(reinterpret_cast<uint8_t*>(link), std::memory_order_relaxed);
    return true;
}

}  // namespace

bool VMStackPool_ReleaseShared(uint8_t* block)
{
    auto* link = reinterpret_cast<Link*>(block);
    const bool lent = block && block == g_VMStackPoolMain.lent.load(std::memory_order_relaxed);
    if (!lent && (!block || !InAnyChunk(block))) return false;
    if (!Thread_IsMainThread() || !KeepAsMainSpare(link)) ReleaseShared(link);
    return true;
}

int32_t VMStackPool_BlockSize() { return static_cast<int32_t>(kBlockSize); }

int32_t VMStackPool_Validate()
{
    os::ExclusiveGuard guard(g_pool.lock);
    int32_t count = 0;
    for (const Link* spare : {g_pool.spare.load(std::memory_order_acquire), MainSpare()}) {
        if (spare && !InAnyChunk(spare)) {
            g_DebugConsole.Output("VMStackPool: spare block %p lies in no chunk\n", static_cast<const void*>(spare));
            abort();
        }
        count += spare ? 1 : 0;
    }
    for (const Link* b = g_pool.freeList; b; b = b->next, ++count) {
        if (!InAnyChunk(b)) {
            g_DebugConsole.Output("VMStackPool: free block %p lies in no chunk\n", static_cast<const void*>(b));
            abort();
        }
    }
    return count;
}

VMStackPoolCounts VMStackPool_Counts()
{
    os::ExclusiveGuard guard(g_pool.lock);
    const int32_t free = g_pool.freeCount + (g_pool.spare.load(std::memory_order_acquire) ? 1 : 0) +
                         (MainSpare() ? 1 : 0);
    return {g_pool.chunkCount * kBlocksPerChunk - free, free, g_pool.chunkCount};
}
