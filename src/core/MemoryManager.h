// The engine allocator. Every allocation of the program goes through it,
// including the global operator new and delete.
//
// Small requests (0..512 bytes and exactly 16,384 bytes) are cells of
// fixed-size pools once pools are switched on; everything else is a block of
// the runtime heap with a 32-byte header in front.
#pragma once

#include <cstddef>
#include <cstdint>

class MemoryPool;

// Callback of the memory report: (context, name, value) -> result.
using MemoryReportCallback = int (*)(void* context, const char* name, int64_t value);

struct StripeGuard {
    void* address = nullptr;
    int stripe = -1;
};

class MemoryManager {
public:
    static constexpr uint32_t kHeaderMarker1 = 0xDEADC0DEu;
    static constexpr uint32_t kHeaderMarker2 = 0xBAADB00Bu;
    static constexpr uint32_t kAlignedMarker = 0x1234ABCDu;
    static constexpr size_t kHeaderSize = 32;

    // Raw allocator: a pool cell or a heap block; null on failure. Does not report.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    // As Alloc, but size 0 gives null and failure prints the memory report and
    // raises "Memory allocation failed: ...". Returns null if the raise returns.
    static void* AllocOrRaise(size_t size, const char* file, int line, bool clear);
    static void* AllocNoClear(size_t size);
    static void* CallocOrRaise(size_t count, size_t size);
    static char* StrDup(const char* text);

    static void Free(void* p, bool alreadyLocked = false);
    static void* ReAlloc(void* p, size_t size);

    static void* PoolAlloc(size_t size, bool clear);
    static MemoryPool* FindPool(const void* address);
    static void RegisterRange(uintptr_t slabStart, uintptr_t slabLast);

    static void LockStripe(StripeGuard* guard, void* address, bool lock);
    static void UnlockStripe(StripeGuard* guard);

    static int DumpMemory(MemoryReportCallback callback, void* context, bool quiet);

    // Pools are off until the init sequence switches them on.
    static void SetPoolsEnabled(bool on);
    static bool PoolsEnabled();

    // Running totals of heap blocks (bytes in use, peak).
    static int64_t BytesInUse();
    static int64_t PeakBytes();
    // Raises the peak to the given value when that is higher.
    static void RaisePeak(int64_t value);
};

#define MM_ALLOC(size) MemoryManager::AllocOrRaise((size), __FILE__, __LINE__, true)
