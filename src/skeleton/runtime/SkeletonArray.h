// The runtime's growable arrays: one record (size, capacity, items) for every
// element kind. Blocks come from the memory hooks.
#pragma once

#include "skeleton/runtime/SkeletonAlloc.h"

#include <cstdint>

template <class T>
struct SkeletonArray {
    int32_t size;
    int32_t capacity;
    T* items;
};

using FloatArray = SkeletonArray<float>;
using IntArray = SkeletonArray<int32_t>;
using ShortArray = SkeletonArray<int16_t>;
using UnsignedShortArray = SkeletonArray<uint16_t>;

namespace skeleton_array {

void* Reallocate(void* block, size_t bytes, const char* file, int line);
// The capacity after growing for `count` elements: count × 1.75 in single
// precision, truncated, and at least 8.
int32_t GrownCapacity(int32_t count);

}  // namespace skeleton_array

template <class T>
SkeletonArray<T>* SkeletonArray_Create(int32_t capacity)
{
    auto* array = SK_NEW(SkeletonArray<T>);
    array->capacity = capacity > 0 ? capacity : 0;
    array->items = SK_NEW_ARRAY(T, array->capacity);
    return array;
}

template <class T>
void SkeletonArray_EnsureCapacity(SkeletonArray<T>* array, int32_t count)
{
    if (array->capacity >= count) return;
    array->items = static_cast<T*>(
        skeleton_array::Reallocate(array->items, sizeof(T) * static_cast<size_t>(count), __FILE__, __LINE__));
    array->capacity = count;
}

template <class T>
SkeletonArray<T>* SkeletonArray_SetSize(SkeletonArray<T>* array, int32_t count)
{
    if (array->capacity < count) SkeletonArray_EnsureCapacity(array, skeleton_array::GrownCapacity(count));
    array->size = count;
    return array;
}

template <class T>
void SkeletonArray_Add(SkeletonArray<T>* array, T value)
{
    if (array->size == array->capacity) SkeletonArray_EnsureCapacity(array, skeleton_array::GrownCapacity(array->size));
    array->items[array->size++] = value;
}

template <class T>
void SkeletonArray_Dispose(SkeletonArray<T>* array)
{
    if (!array) return;
    Skeleton_Free(array->items);
    Skeleton_Free(array);
}
