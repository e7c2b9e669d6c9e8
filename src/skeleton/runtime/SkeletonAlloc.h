// Allocation for the skeleton runtime: every block goes through the memory
// hook slots, so the engine allocator sees (and accounts for) it.
#pragma once

#include "skeleton/SkeletonMemoryHooks.h"

#include <cstdint>
#include <cstring>

// Zero-filled block of `size` bytes, carrying the caller's place.
void* Skeleton_Calloc(size_t size, const char* file, int line);
// A copy of `text` (none for none).
char* Skeleton_StrDup(const char* text, const char* file, int line);
// A copy of `length` bytes of `text` with a terminating NUL.
char* Skeleton_StrNDup(const char* text, size_t length, const char* file, int line);
void Skeleton_Free(void* block);

// A double converted to int32 as the x86 conversion does: truncation toward
// zero, and -2147483648 for NaN and anything outside the int32 range.
inline int32_t Skeleton_ToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

#define SK_NEW(type) static_cast<type*>(Skeleton_Calloc(sizeof(type), __FILE__, __LINE__))
#define SK_NEW_ARRAY(type, count) \
    static_cast<type*>(Skeleton_Calloc(sizeof(type) * static_cast<size_t>(count), __FILE__, __LINE__))
#define SK_STRDUP(text) Skeleton_StrDup((text), __FILE__, __LINE__)
