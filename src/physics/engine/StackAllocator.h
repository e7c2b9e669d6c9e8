// The world's scratch memory for one step: blocks carved one after another
// from an arena inside the allocator and given back in reverse order. A
// block that does not fit in the rest of the arena comes from the overflow
// block, which is kept between steps and grown, while none of it is in use,
// to the most overflow a step has needed: a large island costs heap calls
// in its first steps only. What fits neither comes from the heap. The
// block goes back to the heap after b2_overflowQuietRounds rounds (from
// nothing live to nothing live again) that used under a quarter of it, so
// that a crowd that has gone leaves no large block behind.
#pragma once

#include <cstdint>

namespace physics {

constexpr int32_t b2_stackSize = 100 * 1024;
constexpr int32_t b2_maxStackEntries = 32;
constexpr int32_t b2_overflowQuietRounds = 600;

struct b2StackEntry {
    enum Source : int8_t { e_arena, e_overflow, e_heap };
    char* data;
    int32_t size;
    Source source;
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
    int32_t GetOverflowCapacity() const { return m_overflowCapacity; }

private:
    void GrowOverflow(int64_t size);
    void EndRound();
    char* Carve(int32_t size);

    char m_data[b2_stackSize];
    int32_t m_index = 0;
    int32_t m_allocation = 0;
    int32_t m_maxAllocation = 0;
    b2StackEntry m_entries[b2_maxStackEntries];
    int32_t m_entryCount = 0;
    char* m_overflow = nullptr;
    int32_t m_overflowCapacity = 0;
    int32_t m_overflowIndex = 0;
    // Bytes of live blocks outside the arena, and their most since the
    // overflow block was last grown.
    int64_t m_overflowUse = 0;
    int64_t m_overflowPeak = 0;
    int64_t m_roundPeak = 0;
    int32_t m_quietRounds = 0;
};

}  // namespace physics
