// The engine allocator. Every allocation of the program goes through it,
// including the global operator new and delete.
//
// Small requests (0..512 bytes and exactly 16,384 bytes) are cells of
// fixed-size pools once pools are switched on; everything else is a block of
// the runtime heap with a 32-byte header in front:
//   bytes 0-7 zero, 8-11 size (low 32 bits), 12-15 0xDEADC0DE,
//   16-19 0xBAADB00B, 20-27 zero, 28-31 size (high 32 bits).
// Free and ReAlloc tell the two kinds apart by address, so either kind may be
// freed at any time, whatever the pool switch says.
//
// Over-aligned blocks (AllocAligned) are heap blocks whose start moved up by
// at least the alignment and by less than twice it. They carry two words
// just below the returned pointer: 0x1234ABCD at p - 8 and the distance from
// the block's start with bit 31 set at p - 4. Free knows them, and ReAlloc
// reads the alignment to keep from the distance.
//
// Built with RAVLIN_SYSTEM_HEAP every request goes straight to malloc/free
// (no pools, no header) so that the thread checker and the fuzzer see every
// block; over-aligned blocks still carry their two words. The totals then
// count malloc_usable_size of the live blocks. The
// address checker build keeps the pools and poisons free cells and headers
// instead (core/MemoryPoison.h).
#pragma once

#include <cstddef>
#include <cstdint>

class CellPool;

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
    static constexpr uint32_t kAlignedFlag = 0x80000000u;
    static constexpr size_t kHeaderSize = 32;
    static constexpr int kStripeCount = 32;
#ifdef RAVLIN_SYSTEM_HEAP
    static constexpr bool kSystemHeap = true;
#else
    static constexpr bool kSystemHeap = false;
#endif

    // Raw allocator: a pool cell or a heap block; null on failure. Never
    // reports or raises (nothrow new relies on it): a pool that cannot grow
    // leaves the request to the heap.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    // As Alloc, but size 0 gives null and failure prints the memory report and
    // raises "Memory allocation failed: ...". Returns null if the raise returns.
    static void* AllocOrRaise(size_t size, const char* file, int line, bool clear);
    static void* AllocNoClear(size_t size);
    // count x size bytes, zero-filled; a product that overflows is a failure.
    static void* CallocOrRaise(size_t count, size_t size);
    // Copy of a NUL-terminated text; null for null.
    static char* StrDup(const char* text);
    // size bytes at a multiple of alignment (a power of two up to 2^30);
    // null on failure or a bad alignment. Does not report. Freed by Free;
    // ReAlloc keeps the alignment.
    static void* AllocAligned(size_t size, size_t alignment, bool clear);
    // As AllocAligned, but failure raises as AllocOrRaise does.
    static void* AllocAlignedOrRaise(size_t size, size_t alignment);
    // What every caller of the raw Alloc does on failure: prints the memory
    // report and raises "Memory allocation failed: Attempting to allocate
    // <size> bytes". Returns only if the raise returns (errors suppressed).
    static void RaiseAllocFailure(size_t size);

    // Null does nothing. alreadyLocked: the caller holds p's stripe.
    static void Free(void* p, bool alreadyLocked = false);
    // Keeps the bytes both lengths share and zeroes the rest; an aligned
    // block stays aligned. Size 0 frees and gives null. A pointer the
    // manager did not make stops the process.
    static void* ReAlloc(void* p, size_t size);

    // A pool cell, or null when pools are off, the size has no pool or the
    // pool could not grow. Never raises.
    static void* PoolAlloc(size_t size, bool clear);
    // The pool whose slab holds address, or null.
    static CellPool* FindPool(const void* address);
    // Adds a slab's range to the table FindPool searches. False when the
    // table could not grow.
    static bool RegisterRange(uintptr_t slabStart, uintptr_t slabLast);

    // Code that frees inline takes the address's stripe around the free and
    // calls Free with alreadyLocked. lock false fills the guard with stripe -1.
    static void LockStripe(StripeGuard* guard, void* address, bool lock);
    static void UnlockStripe(StripeGuard* guard);
    static int StripeOf(const void* address);

    // The memory report: "totalUsed", "free" and "peakUsage", each only when
    // not 0, to the callback and (unless quiet) to the output console.
    // Returns the last callback result, 0 without a callback.
    static int DumpMemory(MemoryReportCallback callback, void* context, bool quiet);

    // Pools are off until the init sequence switches them on. Always off
    // with RAVLIN_SYSTEM_HEAP.
    static void SetPoolsEnabled(bool on);
    static bool PoolsEnabled();

    // Running totals of heap blocks (bytes in use, peak).
    static int64_t BytesInUse();
    static int64_t PeakBytes();
    // Raises the peak to value when that is higher; returns the peak.
    static int64_t RaisePeak(int64_t value);
};

#define MM_ALLOC(size) MemoryManager::AllocOrRaise((size), __FILE__, __LINE__, true)
