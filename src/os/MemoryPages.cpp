/*
 * Gives unused memory back to the kernel, and grows the heap in one step to get room on huge
 * pages. The two functions that call madvise first shrink their range to whole pages, start
 * rounded up and end rounded down, so that neighbouring data stays untouched. They return 0 when
 * no whole page is left or the kernel refuses.
 */
#include "os/MemoryPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace os {

size_t Pages_Size()
{
    static const size_t size = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return size;
}

size_t Pages_Release(void* start, size_t bytes)
{
    const uintptr_t page = Pages_Size();
    // With 4096-byte pages, start 5000 and 8000 bytes give from 8192 and to 12288, so one page is
    // released.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    if (to <= from) return 0;
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return 0;
    return to - from;
}

void Heap_ReleaseFreePages() { malloc_trim(0); }

size_t Heap_ReserveHugePages(size_t bytes, size_t largestFromHeap)
{
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // mallopt takes int values, so larger sizes are refused before the casts below could change
    // them.
    if (bytes > INT_MAX || largestFromHeap > INT_MAX) return 0;
    if (!mallopt(M_MMAP_THRESHOLD, static_cast<int>(largestFromHeap)) || !mallopt(M_TOP_PAD, static_cast<int>(bytes)))
        return 0;
    void* const heapEnd = sbrk(0);
    if (heapEnd == reinterpret_cast<void*>(-1)) return 0;
    const auto before = reinterpret_cast<uintptr_t>(heapEnd);
    // A block just larger than the top's free room grows the heap by itself
    // plus the pad; freed, the pad stays as the top's spare room. Volatile:
    // the pair must happen.
    const size_t top = mallinfo2().keepcost;
    // A block above the threshold would get a mapping of its own, and the heap's end would not
    // move.
    if (top + Pages_Size() > largestFromHeap) return 0;
    void* volatile block = malloc(top + Pages_Size());
    free(block);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = after & ~(kHugePage - 1);
    if (to <= from) return 0;
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return 0;
    return to - from;
}

}  // namespace os
