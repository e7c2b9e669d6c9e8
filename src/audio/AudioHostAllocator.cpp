/*
 * Serves the audio library's memory requests from the engine's MemoryManager, where one
 * AudioHost_Free takes back both plain and aligned blocks.
 */
#include "audio/AudioHostAllocator.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/MemoryManager.h"

void* AudioHost_Alloc(uint64_t size)
{
    // Returned before the allocation, so a zero-size request is not reported as a failure.
    if (size == 0) return nullptr;
    void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    if (p) return p;
    if (Thread_IsMainThread()) {
        MemoryManager::RaiseAllocFailure(size);
    } else {
        g_DebugConsole.Output("Memory allocation failed: Attempting to allocate %llu bytes\n",
                              static_cast<unsigned long long>(size));
    }
    return nullptr;
}

void* AudioHost_AllocAligned(int32_t alignment, uint64_t size)
{
    // Tested while still signed: -16 cast to size_t would become a huge alignment.
    if (size == 0 || alignment <= 0) return nullptr;
    return MemoryManager::AllocAligned(size, static_cast<size_t>(alignment), false);
}

void AudioHost_Free(void* p) { MemoryManager::Free(p); }
