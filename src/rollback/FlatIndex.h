// A small open-addressing map from a key (a pointer or an id) to an int32
// index, for the state writer's tables: one block, linear probing, no
// erase. Cleared between states without giving its memory back.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

template <class Key>
class FlatIndex {
public:
    void Clear()
    {
        for (Slot& s : m_slots) s.used = false;
        m_count = 0;
    }
    void Reserve(size_t n)
    {
        size_t capacity = 16;
        while (capacity < n * 2) capacity *= 2;
        if (capacity > m_slots.size()) Rehash(capacity);
    }
    // The index of the key, or null.
    const int32_t* Find(Key key) const
    {
        if (m_slots.empty()) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // Adds the key with the index unless present; the index it has after.
    int32_t Insert(Key key, int32_t value, bool* added)
    {
        if ((m_count + 1) * 2 > m_slots.size()) Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& s = m_slots[i];
            if (s.used && s.key == key) {
                *added = false;
                return s.value;
            }
            if (!s.used) {
                s = {key, value, true};
                ++m_count;
                *added = true;
                return value;
            }
        }
    }
    bool Empty() const { return m_count == 0; }

private:
    struct Slot {
        Key key{};
        int32_t value = 0;
        bool used = false;
    };
    size_t Home(Key key) const
    {
        uint64_t h = static_cast<uint64_t>(std::hash<Key>{}(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
    }
    void Rehash(size_t capacity)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(capacity);
        m_count = 0;
        bool added;
        for (const Slot& s : old) {
            if (s.used) Insert(s.key, s.value, &added);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};
