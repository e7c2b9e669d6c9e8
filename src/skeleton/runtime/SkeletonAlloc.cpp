/*
 * Sends the runtime's allocations through the memory hooks and clears each block, so new records
 * start with zero counts and null pointers.
 */
#include "skeleton/runtime/SkeletonAlloc.h"

#include <cmath>

void* Skeleton_Calloc(size_t size, const char* file, int line)
{
    // Zero-size requests still get a distinct block.
    void* block = SkeletonRuntime_MemoryHooks.allocate(size ? size : 1, file, line);
    if (block) memset(block, 0, size ? size : 1);
    return block;
}

char* Skeleton_StrNDup(const char* text, size_t length, const char* file, int line)
{
    // The extra byte is already zero and ends the string.
    auto* copy = static_cast<char*>(Skeleton_Calloc(length + 1, file, line));
    if (copy && length) memcpy(copy, text, length);
    return copy;
}

char* Skeleton_StrDup(const char* text, const char* file, int line)
{
    return text ? Skeleton_StrNDup(text, strlen(text), file, line) : nullptr;
}

void Skeleton_Free(void* block)
{
    if (block) SkeletonRuntime_MemoryHooks.free(block);
}
