// The engine allocator: heap blocks, totals, stripe locks, the report and
// the global allocation operators. The pools live in MemoryPool.cpp, with
// the small-request paths of Alloc and Free, which stay in one file so that
// they compile to a few instructions.
//
// Everything here runs before main and before any constructor of ours, so
// all state is constant-initialised and nothing allocates through itself.
#include "core/MemoryManager.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryPoison.h"
#include "core/MemoryPool.h"
#include "core/MemoryUsage.h"
#include "os/SlimLock.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define RAVLIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RAVLIN_THREAD_SANITIZER 1
#endif
#endif

namespace {

constexpr size_t kMaxAlignment = size_t{1} << 30;  // the distance word keeps 31 bits
// The least an aligned block moves: room for the two words below it.
constexpr size_t kMinAlignedMove = 16;

// The totals of heap blocks. The runtime heap locks itself, and the totals
// are atomics, so large allocations of different threads never queue here.
std::atomic<int64_t> g_bytesInUse{0};
std::atomic<int64_t> g_peakBytes{0};

// One cache line each, so that frees on different stripes do not contend.
struct alignas(64) Stripe {
    os::SlimLock lock;
};
constinit Stripe g_stripes[MemoryManager::kStripeCount];

int64_t RaisePeakTo(int64_t value)
{
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (value > peak && !g_peakBytes.compare_exchange_weak(peak, value, std::memory_order_relaxed)) {
    }
    return std::max(peak, value);
}

void CountAlloc(int64_t bytes) { RaisePeakTo(g_bytesInUse.fetch_add(bytes, std::memory_order_relaxed) + bytes); }

void CountFree(int64_t bytes) { g_bytesInUse.fetch_sub(bytes, std::memory_order_relaxed); }

// How far an aligned block's start lies below p, read from the two words
// under p; 0 when they are not an aligned block's.
size_t AlignedDistance(const void* p)
{
    const auto* words = static_cast<const uint32_t*>(p);
    const uint32_t distanceWord = Memory_LoadWord(words - 1);
    if ((distanceWord & MemoryManager::kAlignedFlag) && Memory_LoadWord(words - 2) == MemoryManager::kAlignedMarker)
        return distanceWord & ~MemoryManager::kAlignedFlag;
    return 0;
}

// The alignment an aligned block keeps: the highest power of two not above
// the distance its start moved.
size_t AlignmentOfDistance(size_t distance) { return distance ? size_t{1} << (63 - __builtin_clzll(distance)) : 0; }

#ifdef RAVLIN_SYSTEM_HEAP

// Plain runtime heap: memory checkers see every block as it is.
int64_t UsableBytes(void* p) { return static_cast<int64_t>(malloc_usable_size(p)); }

void* HeapAlloc(size_t size, bool clear)
{
    void* p = clear ? calloc(1, size) : malloc(size);
    if (p) CountAlloc(UsableBytes(p));
    return p;
}

// Whether the runtime heap handed out p itself. malloc and the address
// checker keep a header below every block, whose top word is never a
// flagged distance; the thread checker keeps nothing there (the page below
// may not even be mapped), but knows where its blocks start.
bool IsHeapBlockStart(void* p)
{
#ifdef RAVLIN_THREAD_SANITIZER
    return malloc_usable_size(p) != 0;
#else
    (void)p;
    return false;
#endif
}

// The start of the runtime heap's block that p lies in: p itself, or the
// start of the block an aligned pointer moved up from.
char* HeapBlockStart(void* p, size_t* distance)
{
    *distance = IsHeapBlockStart(p) ? 0 : AlignedDistance(p);
    return static_cast<char*>(p) - *distance;
}

// The alignment comes from the aligned block's own words, never from where
// the heap happened to put a block: a block that merely landed on a round
// address would otherwise be moved to a rounder one on every reallocation,
// each asking the heap for ever more room.
bool HeapBlockLength(void* p, size_t* length, size_t* alignment)
{
    size_t distance;
    char* start = HeapBlockStart(p, &distance);
    *length = static_cast<size_t>(UsableBytes(start)) - distance;
    *alignment = AlignmentOfDistance(distance);
    return true;
}

void HeapFree(void* p)
{
    size_t distance;
    char* start = HeapBlockStart(p, &distance);
    CountFree(UsableBytes(start));
    free(start);
}

// A block moved up for its alignment is left to the caller; every other
// block is the runtime heap's own and is resized by it.
void* HeapResize(void* p, size_t size)
{
    size_t distance;
    HeapBlockStart(p, &distance);
    if (distance) return nullptr;
    const int64_t old = UsableBytes(p);
    void* q = realloc(p, size);
    if (!q) return nullptr;
    CountFree(old);
    CountAlloc(UsableBytes(q));
    return q;
}

#else

struct HeapHeader {
    uint64_t zero0;
    uint32_t sizeLow;
    uint32_t marker1;
    uint32_t marker2;
    uint8_t zero1[8];
    // Keeps the totals and ReAlloc right for blocks of 4 GB and more.
    uint32_t sizeHigh;
};
static_assert(sizeof(HeapHeader) == MemoryManager::kHeaderSize);

// Headers are poisoned in the sanitizer build, and the words below a
// pointer we did not make are not ours to check: all reads go unchecked.
uint64_t RecordedSize(const HeapHeader* h)
{
    return (uint64_t{Memory_LoadWord(&h->sizeHigh)} << 32) | Memory_LoadWord(&h->sizeLow);
}

bool HasMarkers(const HeapHeader* h)
{
    return Memory_LoadWord(&h->marker1) == MemoryManager::kHeaderMarker1 &&
           Memory_LoadWord(&h->marker2) == MemoryManager::kHeaderMarker2;
}

// The header of the heap block that p belongs to (p itself or an aligned
// pointer inside it), or null when p carries no header. *distance is how far
// p lies past the block's start.
HeapHeader* RealHeader(void* p, size_t* distance)
{
    *distance = AlignedDistance(p);
    auto* h = reinterpret_cast<HeapHeader*>(static_cast<char*>(p) - *distance - MemoryManager::kHeaderSize);
    return HasMarkers(h) ? h : nullptr;
}

void* HeapAlloc(size_t size, bool clear)
{
    // calloc clears only what may not be clear already: fresh pages of a
    // large block come from the system zeroed, untouched.
    const size_t total = size + MemoryManager::kHeaderSize;
    auto* h = static_cast<HeapHeader*>(clear ? calloc(1, total) : malloc(total));
    if (!h) return nullptr;
    h->zero0 = 0;
    h->sizeLow = static_cast<uint32_t>(size);
    h->marker1 = MemoryManager::kHeaderMarker1;
    h->marker2 = MemoryManager::kHeaderMarker2;
    memset(h->zero1, 0, sizeof h->zero1);
    h->sizeHigh = static_cast<uint32_t>(uint64_t{size} >> 32);
    Memory_Poison(h, sizeof *h);
    void* p = h + 1;
    CountAlloc(static_cast<int64_t>(size));
    return p;
}

bool HeapBlockLength(void* p, size_t* length, size_t* alignment)
{
    size_t distance;
    const HeapHeader* h = RealHeader(p, &distance);
    if (!h || RecordedSize(h) < distance) return false;
    *length = RecordedSize(h) - distance;
    *alignment = AlignmentOfDistance(distance);
    return true;
}

void HeapFree(void* p)
{
    size_t distance;
    HeapHeader* h = RealHeader(p, &distance);
    if (!h) {
        // Not ours: the runtime heap gets it back unchanged.
        free(p);
        return;
    }
    CountFree(static_cast<int64_t>(RecordedSize(h)));
    free(h);
}

// A block moved up for its alignment, or one without our header, is left
// to the caller.
void* HeapResize(void* p, size_t size)
{
    size_t distance;
    HeapHeader* h = RealHeader(p, &distance);
    if (!h || distance) return nullptr;
    const uint64_t old = RecordedSize(h);
    Memory_Unpoison(h, sizeof *h);
    auto* resized = static_cast<HeapHeader*>(realloc(h, size + MemoryManager::kHeaderSize));
    if (!resized) {
        Memory_Poison(h, sizeof *h);
        return nullptr;
    }
    resized->sizeLow = static_cast<uint32_t>(size);
    resized->sizeHigh = static_cast<uint32_t>(uint64_t{size} >> 32);
    Memory_Poison(resized, sizeof *resized);
    CountFree(static_cast<int64_t>(old));
    CountAlloc(static_cast<int64_t>(size));
    return resized + 1;
}

#endif

// An aligned block is a heap block whose start moved up by at least the
// alignment and by less than twice it: the two words below p are always
// there, and the distance alone tells ReAlloc the alignment to keep (the
// highest power of two not above it). Never a pool cell, whose free would
// not know the moved pointer.
void* HeapAllocAligned(size_t size, size_t alignment, bool clear)
{
    alignment = std::max(alignment, kMinAlignedMove);
    const size_t total = size + 2 * alignment - 1;
    auto* base = static_cast<char*>(HeapAlloc(total, clear));
    if (!base) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(base);
    char* p = base + ((start + 2 * alignment - 1) / alignment * alignment - start);
    auto* words = reinterpret_cast<uint32_t*>(p);
    words[-2] = MemoryManager::kAlignedMarker;
    words[-1] = static_cast<uint32_t>(p - base) | MemoryManager::kAlignedFlag;
    // ReAlloc copies the slack after the block as well: it must read zero.
    if (!clear) memset(p + size, 0, static_cast<size_t>(base + total - (p + size)));
    Memory_Poison(base, static_cast<size_t>(p - base));
    return p;
}

// The length ReAlloc may copy from p and the alignment it must keep (0:
// none beyond the usual), or false for a block we did not make.
bool BlockLength(void* p, size_t* length, size_t* alignment)
{
    if (CellPool* pool = MemoryManager::FindPool(p)) {
        *length = pool->CellSize();
        *alignment = 0;
        return true;
    }
    return HeapBlockLength(p, length, alignment);
}

}  // namespace

void* MemoryManager::AllocAlignedOrRaise(size_t size, size_t alignment)
{
    void* p = AllocAligned(size, alignment, true);
    if (!p) RaiseAllocFailure(size);
    return p;
}

void* MemoryHeap_Alloc(size_t size, bool clear)
{
    // Sizes whose header would wrap around; refused in every build so that
    // memory checkers do not stop on them either.
    if (size > SIZE_MAX - MemoryManager::kHeaderSize - 1) return nullptr;
    return HeapAlloc(size, clear);
}

void MemoryHeap_Free(void* p) { HeapFree(p); }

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
        // A wrapped product would hand out a block far too small.
        RaiseAllocFailure(SIZE_MAX);
        return nullptr;
    }
    return AllocOrRaise(total, __FILE__, __LINE__, true);
}

char* MemoryManager::StrDup(const char* text)
{
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    auto* p = static_cast<char*>(AllocOrRaise(n, __FILE__, __LINE__, true));
    if (p) memcpy(p, text, n);
    return p;
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, bool clear)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment) return nullptr;
    if (size > SIZE_MAX - kHeaderSize - 2 * std::max(alignment, kMinAlignedMove)) return nullptr;
    return HeapAllocAligned(size, alignment, clear);
}

namespace {

// Set on a thread while it raises a failed allocation. The raise needs
// memory of its own (the script's exception object takes a slot in the
// object table); when that fails too, a second raise would only start the
// same again until the stack runs out, so the process stops instead.
thread_local bool t_raisingAllocFailure = false;

class AllocFailureRaise {
public:
    AllocFailureRaise() { t_raisingAllocFailure = true; }
    ~AllocFailureRaise() { t_raisingAllocFailure = false; }
    AllocFailureRaise(const AllocFailureRaise&) = delete;
    AllocFailureRaise& operator=(const AllocFailureRaise&) = delete;
};

}  // namespace

void MemoryManager::RaiseAllocFailure(size_t size)
{
    if (t_raisingAllocFailure) {
        g_OutputConsole.Output("FATAL ERROR: Memory allocation failed while reporting a failed allocation: "
                               "Attempting to allocate %llu bytes\n",
                               static_cast<unsigned long long>(size));
        abort();
    }
    const AllocFailureRaise raising;
    DumpMemory(nullptr, nullptr, false);
    char message[1024];
    snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
             static_cast<unsigned long long>(size));
    Error_Raise("%s", message);
}

void* MemoryManager::ReAlloc(void* p, size_t size)
{
    if (!p) return AllocOrRaise(size, __FILE__, __LINE__, true);
    size_t oldLength, alignment;
    if (!BlockLength(p, &oldLength, &alignment)) {
        g_DebugConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
        abort();
    }
    if (oldLength == size) return p;
    if (size == 0) {
        Free(p, true);
        return nullptr;
    }
    void* q = alignment ? MemoryManager::AllocAlignedOrRaise(size, alignment) : AllocOrRaise(size, __FILE__, __LINE__, true);
    if (!q) return nullptr;  // errors suppressed: the old block stays valid
    memcpy(q, p, oldLength < size ? oldLength : size);
    Free(p, true);
    return q;
}

void* MemoryBlock_Resize(void* p, size_t size)
{
    if (size == 0 || size > SIZE_MAX - MemoryManager::kHeaderSize - 1) return nullptr;
    if (!p) return MemoryManager::Alloc(size, __FILE__, __LINE__, false);
    size_t oldLength, alignment;
    if (!BlockLength(p, &oldLength, &alignment)) {
        g_DebugConsole.Output("Why are we reallocing a block that we didn't alloc?!\n");
        abort();
    }
    if (!alignment && !MemoryManager::FindPool(p)) return HeapResize(p, size);
    void* q = alignment ? MemoryManager::AllocAligned(size, alignment, false)
                        : MemoryManager::Alloc(size, __FILE__, __LINE__, false);
    if (!q) return nullptr;
    memcpy(q, p, std::min(oldLength, size));
    MemoryManager::Free(p, true);
    return q;
}

int MemoryManager::StripeOf(const void* address)
{
    auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    return static_cast<int>((((a >> 8) ^ a) * 7) & (kStripeCount - 1));
}

void MemoryManager::LockStripe(StripeGuard* guard, void* address, bool lock)
{
    guard->address = address;
    guard->stripe = lock ? StripeOf(address) : -1;
    if (lock) g_stripes[guard->stripe].lock.Lock();
}

void MemoryManager::UnlockStripe(StripeGuard* guard)
{
    if (guard->stripe != -1) g_stripes[guard->stripe].lock.Unlock();
}

int MemoryManager::DumpMemory(MemoryReportCallback callback, void* context, bool quiet)
{
    static constexpr const char* kNames[] = {"totalUsed", "free", "peakUsage"};
    static constexpr const char* kLines[] = {
        "Total memory used = %lld (0x%08llx) bytes %.2fMB\n",
        "Free memory = %lld (0x%08llx) bytes %.2fMB\n",
        "Peak memory used = %lld (0x%08llx) bytes %.2fMB\n",
    };
    int64_t values[3];
    Debug_GetMemoryUsage(&values[0], &values[1], &values[2]);

    int result = 0;
    for (int i = 0; callback && i < 3; ++i)
        if (values[i] != 0) result = callback(context, kNames[i], values[i]);
    for (int i = 0; !quiet && i < 3; ++i)
        if (values[i] != 0)
            g_OutputConsole.Output(kLines[i], static_cast<long long>(values[i]),
                                   static_cast<unsigned long long>(values[i]),
                                   static_cast<double>(values[i]) / 1024.0 / 1024.0);
    return result;
}

int64_t MemoryManager::BytesInUse() { return g_bytesInUse.load(std::memory_order_relaxed); }

int64_t MemoryManager::PeakBytes() { return g_peakBytes.load(std::memory_order_relaxed); }

int64_t MemoryManager::RaisePeak(int64_t value) { return RaisePeakTo(value); }

