/*
 * Holds the three allocation slots of the skeletal runtime, which start on malloc, free and
 * realloc, and switches them to the engine's memory manager on request.
 */
#include "skeleton/SkeletonMemoryHooks.h"

#include "core/MemoryManager.h"
#include "startup/ChunkLoop.h"

#include <cstdlib>

SkeletonMemoryHooks SkeletonRuntime_MemoryHooks = {
    [](size_t size, const char*, int) { return malloc(size); },
    [](void* block) { free(block); },
    [](void* block, size_t size) { return realloc(block, size); },
};

void* Skeleton_EngineAllocate(size_t size, const char* file, int line)
{
    return MemoryManager::AllocOrRaise(size, file, line, false);
}

void Skeleton_EngineFree(void* block)
{
    MemoryManager::Free(block);
}

void* Skeleton_EngineReallocate(void* block, size_t size)
{
    return MemoryManager::ReAlloc(block, size);
}

void SkeletonRuntime_InstallEngineHooks()
{
    // The slots change together because a block must be freed or resized by the allocator that
    // made it.
    SkeletonRuntime_MemoryHooks = {Skeleton_EngineAllocate, Skeleton_EngineFree, Skeleton_EngineReallocate};
}
