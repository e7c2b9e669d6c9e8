#include "vm/StackPool.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "os/Locks.h"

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
    Link* chunks = nullptr;
    Link* freeList = nullptr;
    int32_t inUse = 0;
    int32_t freeCount = 0;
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
    for (const Link* c = g_pool.chunks; c; c = c->next) {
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
    link->next = g_pool.chunks;
    g_pool.chunks = link;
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

}  // namespace

uint8_t* VMStackPool_Acquire()
{
    g_pool.lock.LockExclusive();
    if (!g_pool.freeList && !AddChunk()) {
        g_pool.lock.UnlockExclusive();
        MemoryManager::RaiseAllocFailure(kChunkSize);
        return nullptr;
    }
    Link* block = g_pool.freeList;
    g_pool.freeList = block->next;
    --g_pool.freeCount;
    ++g_pool.inUse;
    g_pool.lock.UnlockExclusive();
    return reinterpret_cast<uint8_t*>(block);
}

bool VMStackPool_Release(uint8_t* block)
{
    os::ExclusiveGuard guard(g_pool.lock);
    if (!block || !InAnyChunk(block)) return false;
    auto* link = reinterpret_cast<Link*>(block);
    link->next = g_pool.freeList;
    g_pool.freeList = link;
    ++g_pool.freeCount;
    --g_pool.inUse;
    return true;
}

int32_t VMStackPool_BlockSize() { return static_cast<int32_t>(kBlockSize); }

int32_t VMStackPool_Validate()
{
    os::ExclusiveGuard guard(g_pool.lock);
    int32_t count = 0;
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
    return {g_pool.inUse, g_pool.freeCount, g_pool.chunkCount};
}
