// Allocation hooks the host hands to the audio library for its aligned
// buffers. The blocks are ordinary allocator blocks (see MemoryManager.h),
// so MemoryManager::Free takes them back as well.
#pragma once

#include <cstddef>

// size bytes, not zeroed, at a multiple of alignment (a power of two). On
// failure the memory report is printed and the error raised; null if the
// raise returns.
void* AudioHost_AllocAligned(size_t size, size_t alignment);
void AudioHost_FreeAligned(void* p);
