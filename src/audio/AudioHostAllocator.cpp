#include "audio/AudioHostAllocator.h"

#include "core/MemoryManager.h"

void* AudioHost_AllocAligned(size_t size, size_t alignment)
{
    void* p = MemoryManager::AllocAligned(size, alignment, false);
    if (!p) MemoryManager::RaiseAllocFailure(size);
    return p;
}

void AudioHost_FreeAligned(void* p) { MemoryManager::Free(p); }
