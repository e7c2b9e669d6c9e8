// The world's scratch memory for one step: blocks carved one after another
// from an arena inside the allocator and given back in reverse order. A
// block that does not fit in the rest of the arena comes from the heap.
#pragma once

#include <cstdint>

namespace physics {

constexpr int32_t b2_stackSize = 100 * 1024;
constexpr int32_t b2_maxStackEntries = 32;

struct b2StackEntry {
    char* data;
    int32_t size;
    bool usedMalloc;
};

class b2StackAllocator {
public:
    b2StackAllocator() = default;
    ~b2StackAllocator();
    b2StackAllocator(const b2StackAllocator&) = delete;
    b2StackAllocator& operator=(const b2StackAllocator&) = delete;

    // A 33rd live block stops the process with a diagnostic: the entry
    // table would overflow.
    void* Allocate(int32_t size);
    // p must be the newest live block; anything else (or nothing live)
    // stops the process with a diagnostic, as the arena would be corrupted.
    void Free(void* p);

    int32_t GetMaxAllocation() const { return m_maxAllocation; }
    int32_t GetAllocation() const { return m_allocation; }
    int32_t GetArenaUse() const { return m_index; }
    int32_t GetEntryCount() const { return m_entryCount; }

private:
    char m_data[b2_stackSize];
    int32_t m_index = 0;
    int32_t m_allocation = 0;
    int32_t m_maxAllocation = 0;
    b2StackEntry m_entries[b2_maxStackEntries];
    int32_t m_entryCount = 0;
};

}  // namespace physics
