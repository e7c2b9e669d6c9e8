#include "core/MemoryUsage.h"

#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"
#include "core/MemoryPool.h"

#include <malloc.h>

#include <atomic>

namespace {

constexpr int kMaxSources = 16;
// Registration may run before main; plain atomics need no construction.
std::atomic<MemoryFreeCellSource> g_sources[kMaxSources];
std::atomic<int> g_sourceCount{0};

int64_t RegisteredFreeBytes()
{
    int64_t bytes = 0;
    int count = g_sourceCount.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < kMaxSources; ++i)
        if (MemoryFreeCellSource source = g_sources[i].load(std::memory_order_acquire)) bytes += source();
    return bytes;
}

// Bytes the runtime heap has handed out. Behind plain malloc our own totals
// are the heap's, and the address checker's heap keeps no statistics that
// mallinfo2 can read: there too our totals (slabs included) stand for it.
int64_t HeapUsedBytes()
{
    if (MemoryManager::kSystemHeap || kMemoryPoisoning) return MemoryManager::BytesInUse();
    struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace

bool Debug_AddFreeCellSource(MemoryFreeCellSource source)
{
    int slot = g_sourceCount.load(std::memory_order_relaxed);
    do {
        if (slot >= kMaxSources) return false;
    } while (!g_sourceCount.compare_exchange_weak(slot, slot + 1, std::memory_order_acq_rel));
    g_sources[slot].store(source, std::memory_order_release);
    return true;
}

void Debug_GetMemoryUsage(int64_t* totalUsed, int64_t* freeBytes, int64_t* peak)
{
    int64_t freeCells = MemoryPool::FreeCellBytes() + RegisteredFreeBytes();
    *totalUsed = HeapUsedBytes() - freeCells;
    *freeBytes = freeCells;
    *peak = MemoryManager::RaisePeak(*totalUsed);
}
