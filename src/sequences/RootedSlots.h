// The slot tables of curves and sequences: an object's index is its slot,
// a new one takes the first empty slot (the table doubles when full, 0
// becoming 1), and a listed object is a root of the collector.
#pragma once

#include "core/GarbageCollector.h"

#include <cstdint>
#include <vector>

template <class T>
class RootedSlots {
public:
    // Lists and roots the object; its slot.
    int32_t Add(T* object)
    {
        if (m_count == Capacity()) m_slots.resize(m_slots.empty() ? 1 : m_slots.size() * 2);
        size_t slot = 0;
        while (m_slots[slot]) ++slot;
        m_slots[slot] = object;
        ++m_count;
        GC_AddRoot(object);
        return static_cast<int32_t>(slot);
    }
    // Unlists and unroots the object when it is in the slot.
    void Remove(T* object, int32_t slot)
    {
        if (Get(slot) != object) return;
        m_slots[static_cast<size_t>(slot)] = nullptr;
        --m_count;
        GC_RemoveRoot(object);
    }
    // Unlists and unroots everything; the collector frees the objects.
    void Clear()
    {
        for (T* object : m_slots)
            if (object) GC_RemoveRoot(object);
        m_slots = {};
        m_count = 0;
    }
    T* Get(int32_t slot) const
    {
        return slot >= 0 && slot < Capacity() ? m_slots[static_cast<size_t>(slot)] : nullptr;
    }
    int32_t Capacity() const { return static_cast<int32_t>(m_slots.size()); }
    int32_t Count() const { return m_count; }
    const std::vector<T*>& Slots() const { return m_slots; }

private:
    std::vector<T*> m_slots;
    int32_t m_count = 0;
};
