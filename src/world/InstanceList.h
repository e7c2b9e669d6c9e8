// An object type's list of instances in the order they joined it. Each
// instance keeps its position in the lists that hold it, so leaving a list
// takes constant time: the place becomes a hole, and the holes are squeezed
// out (positions renumbered) once they outnumber the instances. Walks go by
// position and skip the holes, so instances that join during a walk are
// visited. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;

class CInstanceList {
public:
    // Which of the instance's kept positions a list uses: its own type's
    // list, or the with-descendants list `level` types up from its own.
    static constexpr int32_t kOwnList = -1;

    size_t Count() const { return m_slots.size() - m_holes; }
    bool Empty() const { return Count() == 0; }
    // The first instance, or null.
    CInstance* First() const;
    // Positions, holes included; At gives null for a hole.
    size_t Positions() const { return m_slots.size(); }
    CInstance* At(size_t position) const { return m_slots[position].instance; }

    // Appends the instance and keeps its position (kOwnList or a level).
    void Append(CInstance* instance, int32_t level);
    // Takes the instance out when the kept position holds it; false when not.
    bool Remove(CInstance* instance, int32_t level);
    // Empties the list; the instances keep stale positions, which Remove
    // recognises.
    void Clear();

    class Iterator {
    public:
        Iterator(const CInstanceList* list, size_t at) : m_list(list), m_at(at) { Skip(); }
        CInstance* operator*() const { return m_list->At(m_at); }
        Iterator& operator++()
        {
            ++m_at;
            Skip();
            return *this;
        }
        // Against end(): still inside the list (which may have grown).
        bool operator!=(const Iterator&) const { return m_at < m_list->Positions(); }

    private:
        void Skip()
        {
            while (m_at < m_list->Positions() && !m_list->At(m_at)) ++m_at;
        }
        const CInstanceList* m_list;
        size_t m_at;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, SIZE_MAX); }

private:
    struct Slot {
        CInstance* instance;
        int32_t level;
    };
    void Compact();

    std::vector<Slot> m_slots;
    size_t m_holes = 0;
    mutable size_t m_head = 0;  // no instance before this position
};
