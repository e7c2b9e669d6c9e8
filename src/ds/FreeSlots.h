// The freed slots of an id table that hands out its lowest free slot. They
// are bits of a bitmap, with a second one marking its non-empty words, so
// that a new id costs a look at a few words (one word of the second map
// covers 4,096 slots), not a scan of the slots in use; together with the
// table's first never-used slot (every freed slot lies below it) the lowest
// bit is exactly the slot a scan from 0 would find.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

class FreeSlots {
public:
    bool Empty() const { return m_count == 0; }

    // A slot that became free.
    void Add(int32_t index)
    {
        const size_t word = static_cast<size_t>(index) >> 6;
        if (word >= m_words.size()) {
            m_words.resize(word + 1);
            m_nonEmpty.resize((word >> 6) + 1);
        }
        if (m_words[word] & Bit(static_cast<size_t>(index))) return;
        m_words[word] |= Bit(static_cast<size_t>(index));
        m_nonEmpty[word >> 6] |= Bit(word);
        m_firstGroup = std::min(m_firstGroup, word >> 6);
        ++m_count;
    }

    // The lowest freed slot, taken out; there must be one.
    int32_t TakeLowest()
    {
        while (m_nonEmpty[m_firstGroup] == 0) ++m_firstGroup;
        const size_t word = (m_firstGroup << 6) + static_cast<size_t>(std::countr_zero(m_nonEmpty[m_firstGroup]));
        const size_t index = (word << 6) + static_cast<size_t>(std::countr_zero(m_words[word]));
        m_words[word] &= ~Bit(index);
        if (m_words[word] == 0) m_nonEmpty[m_firstGroup] &= ~Bit(word);
        --m_count;
        return static_cast<int32_t>(index);
    }

private:
    static uint64_t Bit(size_t n) { return uint64_t{1} << (n & 63); }

    std::vector<uint64_t> m_words;     // bit i: slot i is free
    std::vector<uint64_t> m_nonEmpty;  // bit w: word w has a free slot
    size_t m_firstGroup = 0;           // the words of m_nonEmpty below it are 0
    size_t m_count = 0;
};

// The next capacity of a slot array that must hold more than count slots:
// half as much again (at least 16 more), so that filling a table copies
// each slot a bounded number of times.
inline int32_t FreeSlots_GrownCapacity(int32_t count)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t{count} + std::max(16, count / 2), INT32_MAX));
}
