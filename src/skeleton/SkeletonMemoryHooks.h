// The skeletal-animation runtime allocates through three hook slots. They
// start on the C runtime's heap; the data-file loader points them at the
// engine allocator before the runtime allocates anything.
#pragma once

#include <cstddef>

struct SkeletonMemoryHooks {
    // The caller's source file and line go to the engine allocator's records.
    void* (*allocate)(size_t size, const char* file, int line);
    void (*free)(void* block);
    void* (*reallocate)(void* block, size_t size);
};

extern SkeletonMemoryHooks SkeletonRuntime_MemoryHooks;

// The engine side of the hooks: allocation without zero fill that raises on
// failure, free, and reallocation of the engine allocator.
void* Skeleton_EngineAllocate(size_t size, const char* file, int line);
void Skeleton_EngineFree(void* block);
void* Skeleton_EngineReallocate(void* block, size_t size);

// Points the three slots at the engine functions above.
void SkeletonRuntime_InstallEngineHooks();
