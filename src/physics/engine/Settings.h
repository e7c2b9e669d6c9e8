// The engine's constants, its memory hooks and its one assertion hook.
#pragma once

#include <cstdint>

namespace physics {

constexpr int32_t b2_maxPolygonVertices = 32;
constexpr float b2_linearSlop = 0.005f;
// The skin of polygons, edges and chains.
constexpr float b2_polygonRadius = 2.0f * b2_linearSlop;

// Engine memory from the memory manager, zero-filled; size 0 gives null. A
// failure prints the memory report and raises "Memory allocation failed";
// the result is null when the raise returns.
void* b2Alloc(int32_t size);
void b2Free(void* p);
// How many times b2Alloc was called in this process: the engine takes all
// its heap memory there, so a step that moves it allocated.
int64_t b2AllocCallCount();
// For tests: requests the predicate refuses fail as if the memory manager
// had none (reported and raised as any failure). Null refuses nothing.
using b2AllocRefusal = bool (*)(int32_t size);
void b2SetAllocRefusalForTesting(b2AllocRefusal refuse);

// Every check the engine makes goes here with its outcome and its text;
// the computation goes on when the hook returns. The default does nothing.
using b2AssertFunction = void (*)(bool condition, const char* text);
extern b2AssertFunction b2AssertHook;
void b2AssertIgnore(bool condition, const char* text);

// The default hook is not called at all: the checks cost nothing then.
inline void b2Assert(bool condition, const char* text)
{
    if (b2AssertHook != b2AssertIgnore) b2AssertHook(condition, text);
}

}  // namespace physics
