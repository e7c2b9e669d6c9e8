// Giving memory that the allocator keeps but no longer uses back to the
// system, without giving up the address range.
#pragma once

#include <cstddef>

namespace os {

// The size of a page of memory.
size_t Pages_Size();
// Drops the contents of the whole pages inside [start, start + bytes): their
// memory goes back to the system and they read as zeros when touched again.
// Returns the bytes given back (0 when there is no whole page or the system
// refused).
size_t Pages_Release(void* start, size_t bytes);
// Asks the runtime library's heap to give the free pages it holds back.
void Heap_ReleaseFreePages();

}  // namespace os
