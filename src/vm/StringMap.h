// Name -> int32 map used for built-in, variable, function and asset names.
//
// Robin-Hood open addressing over a power-of-two array, hashed with the
// 32-bit MurmurHash3 of the key (bit 31 cleared). Keys are not copied: the
// caller's pointer is stored, so keys must outlive the map.
#pragma once

#include <cstdint>

class CStringMap {
public:
    struct Entry {
        int32_t value;
        const char* key;
        int32_t hash;  // 0 marks an empty entry
    };
    // Called when Insert replaces an existing key, before the entry is overwritten.
    using ReplaceCallback = void (*)(const char** key, Entry* entry);

    // capacity is rounded up to a power of two (at least 1).
    explicit CStringMap(int32_t capacity = 8);
    ~CStringMap();
    CStringMap(const CStringMap&) = delete;
    CStringMap& operator=(const CStringMap&) = delete;

    // (Re)allocates the entries for the current capacity, all empty.
    void Init();
    Entry* Find(const char* key) const;
    // Inserts, or replaces the value and key pointer of an equal key.
    void Insert(const char* key, int32_t value);

    void SetReplaceCallback(ReplaceCallback callback) { m_onReplace = callback; }
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // Raw slot access for walks over every entry; empty slots have hash 0.
    const Entry& Slot(int32_t i) const { return m_entries[i]; }

    // The map's hash of a key: MurmurHash3 (seed 0) with bit 31 cleared.
    // A key whose hash would be 0 (the empty text, for one) is given 1, so
    // that it can be told from an empty slot.
    static int32_t Hash(const char* key);

private:
    void Grow();
    void Place(int32_t hash, const char* key, int32_t value);
    int32_t Displacement(int32_t slot, int32_t hash) const
    {
        return (m_capacity + slot - (hash & m_mask)) & m_mask;
    }

    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_growThreshold = 0;
    Entry* m_entries = nullptr;
    ReplaceCallback m_onReplace = nullptr;
};
