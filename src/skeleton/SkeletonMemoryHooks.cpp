#include "skeleton/SkeletonMemoryHooks.h"

#include "core/MemoryManager.h"

#include <cstdlib>

SkeletonMemoryHooks SkeletonRuntime_MemoryHooks = {
    [](size_t size) { return malloc(size); },
    [](void* block) { free(block); },
    [](void* block, size_t size) { return realloc(block, size); },
};

void* Skeleton_EngineAllocate(size_t size)
{
    return MemoryManager::AllocOrRaise(size, __FILE__, __LINE__, false);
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
    SkeletonRuntime_MemoryHooks = {Skeleton_EngineAllocate, Skeleton_EngineFree, Skeleton_EngineReallocate};
}
