#include "physics/engine/StackAllocator.h"

#include "physics/engine/Settings.h"

#include <cstdio>
#include <cstdlib>

namespace physics {

namespace {

[[noreturn]] void StopOnBreach(const char* breach)
{
    fprintf(stderr, "b2StackAllocator: %s\n", breach);
    fflush(stderr);
    abort();
}

}  // namespace

// A step abandoned by a raised error may leave blocks live; the heap ones
// go with the allocator.
b2StackAllocator::~b2StackAllocator()
{
    for (int32_t i = 0; i < m_entryCount; ++i)
        if (m_entries[i].usedMalloc) b2Free(m_entries[i].data);
}

void* b2StackAllocator::Allocate(int32_t size)
{
    if (m_entryCount == b2_maxStackEntries) StopOnBreach("more than 32 live blocks");
    b2StackEntry* entry = m_entries + m_entryCount;
    entry->size = size;
    // A negative size goes to b2Alloc, which reports it as a failure.
    if (size < 0 || size > b2_stackSize - m_index) {
        entry->data = static_cast<char*>(b2Alloc(size));
        if (!entry->data) return nullptr;
        entry->usedMalloc = true;
    } else {
        entry->data = m_data + m_index;
        entry->usedMalloc = false;
        m_index += size;
    }
    m_allocation += size;
    if (m_allocation > m_maxAllocation) m_maxAllocation = m_allocation;
    ++m_entryCount;
    return entry->data;
}

void b2StackAllocator::Free(void* p)
{
    if (m_entryCount == 0) StopOnBreach("a block freed with none live");
    b2StackEntry* entry = m_entries + m_entryCount - 1;
    if (p != entry->data) StopOnBreach("a block freed out of order (not the newest live block)");
    if (entry->usedMalloc)
        b2Free(p);
    else
        m_index -= entry->size;
    m_allocation -= entry->size;
    --m_entryCount;
}

}  // namespace physics
