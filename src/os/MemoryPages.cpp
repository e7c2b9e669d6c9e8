#include "os/MemoryPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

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
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    if (to <= from) return 0;
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) return 0;
    return to - from;
}

void Heap_ReleaseFreePages() { malloc_trim(0); }

}  // namespace os
