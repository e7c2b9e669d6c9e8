// The freed slots of an id table that hands out its lowest free slot. They
// wait in a min-heap, so a new id costs a logarithm, not a scan of the
// slots in use; together with the table's first never-used slot (every
// freed slot lies below it) the heap's top is exactly the slot a scan from
// 0 would find.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class FreeSlots {
public:
    bool Empty() const { return m_heap.empty(); }

    // A slot that became free; each slot is added once per freeing.
    void Add(int32_t index)
    {
        m_heap.push_back(index);
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<int32_t>());
    }

    // The lowest freed slot, taken out; the heap must not be empty.
    int32_t TakeLowest()
    {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<int32_t>());
        const int32_t index = m_heap.back();
        m_heap.pop_back();
        return index;
    }

private:
    std::vector<int32_t> m_heap;
};

// The next capacity of a slot array that must hold more than count slots:
// half as much again (at least 16 more), so that filling a table copies
// each slot a bounded number of times.
inline int32_t FreeSlots_GrownCapacity(int32_t count)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t{count} + std::max(16, count / 2), INT32_MAX));
}
