// Giving memory that the allocator keeps but no longer uses back to the
// system, without giving up the address range; the heap's start-up room on
// huge pages.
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

// Every first touch of a fresh page costs a fault, and start-up touches
// thousands (the heap growing, the driver's targets cleared, glyph caches
// filled). This grows the runtime heap once by `bytes` and asks for that
// room on huge pages, whose first touch fills 2 MB at once; blocks up to
// `largestFromHeap` then come from the heap instead of mappings of their
// own, so large ones land there too. The heap keeps `bytes` spare at its top
// from then on (the explicit release above still gives it back). Returns the
// bytes now on huge pages: 0 where the heap is not the runtime library's or
// the system refused.
size_t Heap_ReserveHugePages(size_t bytes, size_t largestFromHeap);

}  // namespace os
