#include "skeleton/runtime/SkeletonArray.h"

#include "core/Error.h"

namespace skeleton_array {

void* Reallocate(void* block, size_t bytes, const char* file, int line)
{
    // The reallocation hook carries no place; a first block takes the
    // allocation hook so the engine records where it came from.
    if (!block) return SkeletonRuntime_MemoryHooks.allocate(bytes, file, line);
    return SkeletonRuntime_MemoryHooks.reallocate(block, bytes);
}

int32_t GrownCapacity(int32_t count)
{
    const float grown = static_cast<float>(count) * 1.75f;
    if (grown >= 2147483647.0f) Error_Raise("Skeleton array too large");
    const auto capacity = static_cast<int32_t>(grown);
    return capacity < 8 ? 8 : capacity;
}

}  // namespace skeleton_array
