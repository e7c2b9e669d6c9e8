// The memory usage query behind the memory report.
#pragma once

#include <cstdint>

// total used: bytes the runtime heap has handed out, less the bytes sitting
// in free pool cells; free: those free-cell bytes; peak: the allocator's peak,
// first raised to total used when that is higher. Any thread may ask.
void Debug_GetMemoryUsage(int64_t* totalUsed, int64_t* freeBytes, int64_t* peak);

// Pools of other subsystems (value cells, interpreter stacks) keep heap
// memory in cells of their own. Each registers one source at start-up that
// returns the bytes of its free cells, so that the report counts them as free
// rather than used. A source may be called from any thread, must not
// allocate and must not wait on a lock that is held while allocating: read a
// counter. Returns false when the table (16 sources) is full.
using MemoryFreeCellSource = int64_t (*)();
bool Debug_AddFreeCellSource(MemoryFreeCellSource source);
