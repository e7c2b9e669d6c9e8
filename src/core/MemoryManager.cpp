// Heap path of the engine allocator. The size-class pools, the stripe locks
// and the memory report are still to come; until then every request is a
// heap block with its 32-byte header.
#include "core/MemoryManager.h"

#include "core/Error.h"
#include "os/Locks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

os::SRWLock g_heapLock;
int64_t g_bytesInUse = 0;
int64_t g_peakBytes = 0;
bool g_poolsEnabled = false;

struct HeapHeader {
    uint64_t zero0;
    int32_t size;
    uint32_t marker1;
    uint32_t marker2;
    uint8_t zero1[8];
    uint8_t unused[4];
};
static_assert(sizeof(HeapHeader) == MemoryManager::kHeaderSize);

HeapHeader* HeaderOf(void* p)
{
    return reinterpret_cast<HeapHeader*>(static_cast<char*>(p) - MemoryManager::kHeaderSize);
}

bool HasMarkers(const HeapHeader* h)
{
    return h->marker1 == MemoryManager::kHeaderMarker1 && h->marker2 == MemoryManager::kHeaderMarker2;
}

void* HeapAlloc(size_t size, bool clear)
{
    if (size > SIZE_MAX - MemoryManager::kHeaderSize - 1) return nullptr;
    os::ExclusiveGuard guard(g_heapLock);
    auto* h = static_cast<HeapHeader*>(malloc(size + MemoryManager::kHeaderSize));
    if (!h) return nullptr;
    h->zero0 = 0;
    h->size = static_cast<int32_t>(size);
    h->marker1 = MemoryManager::kHeaderMarker1;
    h->marker2 = MemoryManager::kHeaderMarker2;
    memset(h->zero1, 0, sizeof h->zero1);
    g_bytesInUse += static_cast<int64_t>(size);
    if (g_bytesInUse > g_peakBytes) g_peakBytes = g_bytesInUse;
    void* p = h + 1;
    if (clear) memset(p, 0, size);
    return p;
}

void RaiseAllocFailure(size_t size)
{
    MemoryManager::DumpMemory(nullptr, nullptr, false);
    Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                static_cast<unsigned long long>(size));
}

}  // namespace

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    return HeapAlloc(size, clear);
}

void* MemoryManager::AllocOrRaise(size_t size, const char* file, int line, bool clear)
{
    if (size == 0) return nullptr;
    void* p = Alloc(size, file, line, clear);
    if (!p) RaiseAllocFailure(size);
    return p;
}

void* MemoryManager::AllocNoClear(size_t size)
{
    return AllocOrRaise(size, __FILE__, __LINE__, false);
}

void* MemoryManager::CallocOrRaise(size_t count, size_t size)
{
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        RaiseAllocFailure(SIZE_MAX);
        return nullptr;
    }
    return AllocOrRaise(total, __FILE__, __LINE__, true);
}

char* MemoryManager::StrDup(const char* text)
{
    size_t n = strlen(text) + 1;
    auto* p = static_cast<char*>(AllocOrRaise(n, __FILE__, __LINE__, true));
    if (p) memcpy(p, text, n);
    return p;
}

void MemoryManager::Free(void* p, bool)
{
    if (!p) return;
    os::ExclusiveGuard guard(g_heapLock);
    HeapHeader* h = HeaderOf(p);
    if (HasMarkers(h)) {
        g_bytesInUse -= h->size;
        free(h);
    } else {
        free(p);
    }
}

void* MemoryManager::ReAlloc(void* p, size_t size)
{
    if (!p) return AllocOrRaise(size, __FILE__, __LINE__, true);
    HeapHeader* h = HeaderOf(p);
    if (!HasMarkers(h)) abort();
    size_t oldSize = static_cast<uint32_t>(h->size);
    if (oldSize == size) return p;
    if (size == 0) {
        Free(p, true);
        return nullptr;
    }
    void* q = AllocOrRaise(size, __FILE__, __LINE__, true);
    if (!q) return nullptr;
    memcpy(q, p, oldSize < size ? oldSize : size);
    Free(p, true);
    return q;
}

void* MemoryManager::PoolAlloc(size_t, bool) { return nullptr; }
MemoryPool* MemoryManager::FindPool(const void*) { return nullptr; }
void MemoryManager::RegisterRange(uintptr_t, uintptr_t) {}
void MemoryManager::LockStripe(StripeGuard* guard, void* address, bool)
{
    guard->address = address;
    guard->stripe = -1;
}
void MemoryManager::UnlockStripe(StripeGuard*) {}
int MemoryManager::DumpMemory(MemoryReportCallback, void*, bool) { return 0; }
void MemoryManager::SetPoolsEnabled(bool on) { g_poolsEnabled = on; }
bool MemoryManager::PoolsEnabled() { return g_poolsEnabled; }

int64_t MemoryManager::BytesInUse()
{
    os::SharedGuard guard(g_heapLock);
    return g_bytesInUse;
}

int64_t MemoryManager::PeakBytes()
{
    os::SharedGuard guard(g_heapLock);
    return g_peakBytes;
}

void MemoryManager::RaisePeak(int64_t value)
{
    os::ExclusiveGuard guard(g_heapLock);
    if (value > g_peakBytes) g_peakBytes = value;
}

// Global allocation operators.

void* operator new(size_t size)
{
    void* p = MemoryManager::AllocOrRaise(size ? size : 1, __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
