#include "physics/engine/StackAllocator.h"

#include "physics/engine/Settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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

// Overflow blocks start on this boundary: the blocks that overflow are not
// the arena's neighbours, so the arena's sequence no longer keeps them aligned.
constexpr int32_t kOverflowAlignment = 16;

// Wide, as a step's blocks together may pass the 32-bit range.
int64_t OverflowSize(int32_t size)
{
    return (int64_t{size} + kOverflowAlignment - 1) & ~int64_t{kOverflowAlignment - 1};
}

// The largest overflow block, a multiple of the alignment.
constexpr int64_t kMaxOverflow = INT32_MAX & ~(kOverflowAlignment - 1);

}  // namespace

// A step abandoned by a raised error may leave blocks live; the heap ones
// go with the allocator.
b2StackAllocator::~b2StackAllocator()
{
    for (int32_t i = 0; i < m_entryCount; ++i)
        if (m_entries[i].source == b2StackEntry::e_heap) b2Free(m_entries[i].data);
    b2Free(m_overflow);
}

// Only while no overflow block is live; half as much again as before at
// least, so that a crowd growing step by step regrows it seldom.
void b2StackAllocator::GrowOverflow(int64_t size)
{
    const int64_t grown = int64_t{m_overflowCapacity} + m_overflowCapacity / 2;
    const int64_t capacity = std::min(std::max(size, grown), kMaxOverflow);
    b2Free(m_overflow);
    m_overflow = nullptr;
    m_overflowCapacity = 0;
    m_overflow = static_cast<char*>(b2Alloc(static_cast<int32_t>(capacity)));
    if (m_overflow) m_overflowCapacity = static_cast<int32_t>(capacity);
}

// A block outside the arena: from the overflow block when it has room,
// else from the heap.
char* b2StackAllocator::Carve(int32_t size)
{
    b2StackEntry* entry = m_entries + m_entryCount;
    entry->source = b2StackEntry::e_heap;
    // A negative size goes to b2Alloc, which reports it as a failure.
    if (size < 0 || OverflowSize(size) > kMaxOverflow) return static_cast<char*>(b2Alloc(size));
    const int32_t need = static_cast<int32_t>(OverflowSize(size));
    const int64_t want = std::max<int64_t>(need, m_overflowPeak);
    if (m_overflowIndex == 0 && want > m_overflowCapacity) GrowOverflow(want);
    if (need > m_overflowCapacity - m_overflowIndex) return static_cast<char*>(b2Alloc(size));
    entry->source = b2StackEntry::e_overflow;
    char* data = m_overflow + m_overflowIndex;
    m_overflowIndex += need;
    return data;
}

void* b2StackAllocator::Allocate(int32_t size)
{
    if (m_entryCount == b2_maxStackEntries) StopOnBreach("more than 32 live blocks");
    b2StackEntry* entry = m_entries + m_entryCount;
    entry->size = size;
    if (size >= 0 && size <= b2_stackSize - m_index) {
        entry->data = m_data + m_index;
        entry->source = b2StackEntry::e_arena;
        m_index += size;
    } else {
        entry->data = Carve(size);
        if (!entry->data) return nullptr;
        m_overflowUse += OverflowSize(size);
        m_overflowPeak = std::max(m_overflowPeak, m_overflowUse);
        m_roundPeak = std::max(m_roundPeak, m_overflowUse);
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
    if (entry->source == b2StackEntry::e_arena) {
        m_index -= entry->size;
    } else {
        if (entry->source == b2StackEntry::e_heap)
            b2Free(p);
        else
            m_overflowIndex -= static_cast<int32_t>(OverflowSize(entry->size));
        m_overflowUse -= OverflowSize(entry->size);
    }
    m_allocation -= entry->size;
    if (--m_entryCount == 0) EndRound();
}

void b2StackAllocator::EndRound()
{
    const bool quiet = m_roundPeak < m_overflowCapacity / 4;
    m_roundPeak = 0;
    m_quietRounds = quiet ? m_quietRounds + 1 : 0;
    if (m_quietRounds < b2_overflowQuietRounds) return;
    b2Free(m_overflow);
    m_overflow = nullptr;
    m_overflowCapacity = 0;
    m_overflowPeak = 0;
    m_quietRounds = 0;
}

}  // namespace physics
