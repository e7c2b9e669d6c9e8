#include "core/BlockPool.h"

#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"

#include <algorithm>
#include <new>
#include <thread>

namespace {

// With the system heap (thread checker, fuzzer) and in the address checker
// build nothing waits: every block goes straight to the allocator, so those
// tools see each one (a use after free, a leak at exit).
constexpr bool kKeepsBlocks = !MemoryManager::kSystemHeap && !kMemoryPoisoning;

struct ThreadBlocks {
    void* head;
    uint32_t count;
};

enum CacheState : uint8_t { kCacheNew, kCacheLive, kCacheGone };

struct ThreadCaches {
    ThreadBlocks pools[kBlockPoolsWithThreadCaches];
    CacheState state;
};

constinit thread_local ThreadCaches t_caches = {};

std::atomic<BlockPool*> g_pools[kBlockPoolsWithThreadCaches] = {};
std::atomic<int> g_poolCount{0};

// The thread ends: its blocks go back to their pools, and later takes and
// gives on it (other thread-exit code) use the shared lists.
struct CacheReleaser {
    ~CacheReleaser()
    {
        ThreadCaches& t = t_caches;
        for (int i = 0; i < kBlockPoolsWithThreadCaches; ++i) {
            ThreadBlocks& b = t.pools[i];
            BlockPool* pool = g_pools[i].load(std::memory_order_acquire);
            if (b.head && pool) pool->Return(b.head);
            b = ThreadBlocks{nullptr, 0};
        }
        t.state = kCacheGone;
    }
};

thread_local CacheReleaser t_releaser;

// This thread's cache of the pool, or none.
ThreadBlocks* CacheOf(int index)
{
    if (index < 0) return nullptr;
    ThreadCaches& t = t_caches;
    if (t.state == kCacheNew) {
        // The first use on this thread arranges the release at its end.
        [[maybe_unused]] CacheReleaser* releaser = &t_releaser;
        t.state = kCacheLive;
    }
    return t.state == kCacheLive ? &t.pools[index] : nullptr;
}

void Push(ThreadBlocks& b, void* block, size_t size)
{
    Memory_StorePointer(block, b.head);
    Memory_Poison(block, size);
    b.head = block;
    ++b.count;
}

void* Pop(ThreadBlocks& b, size_t size)
{
    void* block = b.head;
    if (!block) return nullptr;
    b.head = Memory_LoadPointer(block);
    --b.count;
    Memory_Unpoison(block, size);
    return block;
}

}  // namespace

BlockPool::BlockPool(size_t blockSize, size_t keep)
    : m_size(std::max(blockSize, sizeof(void*))), m_keep(kKeepsBlocks ? keep : 0)
{
    const int index = g_poolCount.fetch_add(1);
    if (index >= kBlockPoolsWithThreadCaches || m_keep == 0) return;
    g_pools[index].store(this, std::memory_order_release);
    m_index = index;
}

BlockPool::~BlockPool()
{
    if (m_index >= 0) {
        g_pools[m_index].store(nullptr, std::memory_order_release);
        if (ThreadBlocks* cache = CacheOf(m_index)) {
            while (void* block = Pop(*cache, m_size)) ::operator delete(block);
        }
    }
    while (void* block = m_free) {
        m_free = Memory_LoadPointer(block);
        Memory_Unpoison(block, m_size);
        ::operator delete(block);
    }
}

bool BlockPool::KeepsBlocks() { return kKeepsBlocks; }

void BlockPool::Lock()
{
    while (m_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

void* BlockPool::Take()
{
    ThreadBlocks* cache = CacheOf(m_index);
    if (!cache) return m_keep ? TakeShared() : ::operator new(m_size);
    if (!cache->head) {
        // A batch from the shared list, in one lock.
        Lock();
        for (uint32_t n = 0; n < kBlockPoolBatch && m_free; ++n) {
            void* block = m_free;
            m_free = Memory_LoadPointer(block);
            --m_waiting;
            Memory_StorePointer(block, cache->head);
            cache->head = block;
            ++cache->count;
        }
        Unlock();
    }
    void* block = Pop(*cache, m_size);
    return block ? block : ::operator new(m_size);
}

void BlockPool::Give(void* block)
{
    if (!block) return;
    ThreadBlocks* cache = CacheOf(m_index);
    if (!cache) return m_keep ? GiveShared(block) : ::operator delete(block);
    if (cache->count >= kBlockPoolThreadKeep) {
        // A batch back to the shared list.
        void* chain = nullptr;
        for (uint32_t n = 0; n < kBlockPoolBatch && cache->head; ++n) {
            void* moved = cache->head;
            cache->head = Memory_LoadPointer(moved);
            --cache->count;
            Memory_StorePointer(moved, chain);
            chain = moved;
        }
        Return(chain);
    }
    Push(*cache, block, m_size);
}

void* BlockPool::TakeShared()
{
    Lock();
    void* block = m_free;
    if (block) {
        m_free = Memory_LoadPointer(block);
        --m_waiting;
    }
    Unlock();
    if (!block) return ::operator new(m_size);
    Memory_Unpoison(block, m_size);
    return block;
}

void BlockPool::GiveShared(void* block)
{
    Memory_StorePointer(block, nullptr);
    Return(block);
}

void BlockPool::Return(void* chain)
{
    Lock();
    while (chain && m_waiting < m_keep) {
        void* block = chain;
        chain = Memory_LoadPointer(block);
        Memory_StorePointer(block, m_free);
        Memory_Poison(block, m_size);
        m_free = block;
        ++m_waiting;
    }
    Unlock();
    while (chain) {
        void* block = chain;
        chain = Memory_LoadPointer(block);
        Memory_Unpoison(block, m_size);
        ::operator delete(block);
    }
}

size_t BlockPool::Waiting()
{
    Lock();
    size_t waiting = m_waiting;
    Unlock();
    if (const ThreadBlocks* cache = CacheOf(m_index)) waiting += cache->count;
    return waiting;
}
