// Open-addressing hash tables with Robin-Hood probing.
//
// One algorithm serves three tables: the variable map of script objects
// (id -> value cell), IntHashMap (int32 key) and PtrHashMap (pointer key).
// Entries carry their hash; hash 0 marks an empty entry. Tables grow by
// doubling once the count passes 0.6 of the capacity and never shrink on
// removal. Main thread only: nothing here locks.
#pragma once

#include "core/Error.h"
#include "core/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace hashmap_detail {

// Hash 0 means "empty", so a key that would hash to 0 takes 1 instead; the
// key test on lookup keeps such keys apart from the key that truly hashes to 1.
inline int32_t Finish(uint32_t h)
{
    h &= 0x7FFFFFFFu;
    return static_cast<int32_t>(h ? h : 1u);
}

inline int32_t ThresholdFor(int32_t capacity)
{
    return static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
}

}  // namespace hashmap_detail

// Smallest power of two at or above n (at least 1, at most 2^30): the
// capacities of these tables and of the sets built on them.
inline int32_t RoundUpPow2(int32_t n)
{
    int32_t c = 1;
    while (c < n && c < (1 << 30)) c <<= 1;
    return c;
}

// Release callback of the keyed tables: told the addresses of an entry's key
// and value when an insert replaces the value of a key that is present.
template <class Key, class Value>
struct HashMapRelease {
    using Fn = void (*)(Key* key, Value* value);
    Fn release = nullptr;
};

struct HashMapNoRelease {};

// Room for a table's first entries inside the table itself, so that a small
// table is one allocation with its owner; none by default.
template <class Entry, int32_t kCount>
struct InlineEntries {
    Entry* Data() { return entries; }
    const Entry* Data() const { return entries; }
    Entry entries[kCount];
};

template <class Entry>
struct InlineEntries<Entry, 0> {
    Entry* Data() { return nullptr; }
    const Entry* Data() const { return nullptr; }
};

// Ops provides: using Key, Entry (fields value, key, hash);
// static int32_t Hash(Key); static bool Same(const Entry&, Key, int32_t hash).
// With kInline > 0 a capacity up to kInline uses the entries inside the
// table; a table that grows past it moves to the heap for good.
template <class Ops, bool kHasRelease, int32_t kInline = 0>
class RobinHoodTable
    : public std::conditional_t<kHasRelease,
                                HashMapRelease<typename Ops::Key, decltype(Ops::Entry::value)>,
                                HashMapNoRelease> {
public:
    using Key = typename Ops::Key;
    using Entry = typename Ops::Entry;
    using Value = decltype(Entry::value);

    constexpr explicit RobinHoodTable(int32_t capacity = 8) : m_capacity(capacity) {}
    ~RobinHoodTable() { Free(); }
    RobinHoodTable(const RobinHoodTable&) = delete;
    RobinHoodTable& operator=(const RobinHoodTable&) = delete;

    // Allocates the entries for the capacity field (rounded up to a power of
    // two); any previous entries are dropped without being released.
    void Init()
    {
        Free();
        m_capacity = RoundUpPow2(m_capacity);
        m_entries = m_capacity <= kInline ? InlineEntriesCleared() : AllocEntries(m_capacity);
        m_mask = m_entries ? m_capacity - 1 : 0;
        m_threshold = m_entries ? hashmap_detail::ThresholdFor(m_capacity) : 0;
        m_count = 0;
    }

    // Frees the entries; the capacity field keeps its value for a later Init.
    void Free()
    {
        FreeEntries(m_entries);
        m_entries = nullptr;
        m_count = 0;
        m_mask = 0;
        m_threshold = 0;
    }

    // Empties the table, keeping its entries allocated; each value present
    // is handed to release first (the scan stops at the last one).
    template <class Release>
    void Clear(Release&& release)
    {
        if (!m_entries) return;
        for (int32_t i = 0, left = m_count; left > 0 && i < m_capacity; ++i) {
            if (m_entries[i].hash <= 0) continue;
            release(m_entries[i].value);
            --left;
        }
        for (int32_t i = 0; i < m_capacity; ++i) m_entries[i].hash = 0;
        m_count = 0;
    }

    // Adds the key, or replaces the value of a key that is present.
    void Insert(Key key, Value value)
    {
        if (!m_entries) {
            Init();
            if (!m_entries) return;
        }
        if (m_count > m_threshold && !Grow()) return;
        Place(key, value, Ops::Hash(key));
    }

    Value Find(Key key) const
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? Value() : m_entries[i].value;
    }

    // Entry index of the key, or -1.
    int32_t FindIndex(Key key) const
    {
        if (!m_entries) return -1;
        const int32_t h = Ops::Hash(key);
        int32_t index = h & m_mask;
        for (int32_t probes = 0;; ++probes) {
            const Entry& e = m_entries[index];
            if (e.hash == h && Ops::Same(e, key, h)) return index;
            if (e.hash == 0 || Displacement(index) < probes) return -1;
            index = (index + 1) & m_mask;
        }
    }

    // Removes the key when present, shifting the rest of its cluster back.
    // The value itself is the caller's to release.
    bool Remove(Key key)
    {
        int32_t hole = FindIndex(key);
        if (hole < 0) return false;
        for (;;) {
            const int32_t next = (hole + 1) & m_mask;
            if (m_entries[next].hash == 0 || Displacement(next) == 0) break;
            m_entries[hole] = m_entries[next];
            hole = next;
        }
        m_entries[hole] = Entry{};
        --m_count;
        return true;
    }

    // Re-inserts every entry into a fresh array of the given capacity,
    // rounded up to a power of two with room for every entry. False when
    // allocation failed (the table is unchanged then).
    bool Rehash(int32_t newCapacity)
    {
        if (newCapacity <= m_count) newCapacity = m_count + 1;
        newCapacity = RoundUpPow2(newCapacity);
        Entry* fresh = newCapacity <= kInline && m_entries != m_inline.Data() ? InlineEntriesCleared()
                                                                              : AllocEntries(newCapacity);
        if (!fresh) return false;
        Entry* old = m_entries;
        const int32_t oldCapacity = m_entries ? m_capacity : 0;
        m_entries = fresh;
        m_capacity = newCapacity;
        m_mask = newCapacity - 1;
        m_threshold = hashmap_detail::ThresholdFor(newCapacity);
        m_count = 0;
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash > 0) Place(old[i].key, old[i].value, old[i].hash);
        }
        FreeEntries(old);
        return true;
    }

    // Grows at once to the capacity that `more` inserts of new keys, one by
    // one, would reach (the growth rule of Insert), so that a known batch
    // does not rehash on the way. False when allocation failed.
    bool Reserve(int32_t more)
    {
        int32_t capacity = m_entries ? m_capacity : 0;
        if (capacity == 0 || more <= 0) return true;
        while (m_count + more - 1 > hashmap_detail::ThresholdFor(capacity) && capacity < (1 << 30)) capacity *= 2;
        return capacity <= m_capacity || Rehash(capacity);
    }

    // Exchanges the entries of two tables (their release functions stay).
    void Swap(RobinHoodTable& other)
    {
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_count, other.m_count);
        std::swap(m_mask, other.m_mask);
        std::swap(m_threshold, other.m_threshold);
        std::swap(m_entries, other.m_entries);
    }

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    int32_t GrowThreshold() const { return m_threshold; }
    // Entries for iteration: indexes 0..Capacity()-1 when initialised; an
    // entry with hash 0 is empty. Null before Init.
    Entry* Entries() const { return m_entries; }

private:
    int32_t Displacement(int32_t index) const
    {
        return (m_capacity + index - (m_entries[index].hash & m_mask)) & m_mask;
    }

    bool Grow()
    {
        if (m_capacity >= (1 << 30)) {
            Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                        static_cast<unsigned long long>(m_capacity) * 2 * sizeof(Entry));
            return false;
        }
        return Rehash(m_capacity * 2);
    }

    static Entry* AllocEntries(int32_t capacity)
    {
        return static_cast<Entry*>(MemoryManager::AllocOrRaise(
            static_cast<size_t>(capacity) * sizeof(Entry), __FILE__, __LINE__, true));
    }

    Entry* InlineEntriesCleared()
    {
        Entry* entries = m_inline.Data();
        for (int32_t i = 0; i < kInline; ++i) entries[i] = Entry{};
        return entries;
    }

    void FreeEntries(Entry* entries)
    {
        if (entries != m_inline.Data()) MemoryManager::Free(entries);
    }

    void Place(Key key, Value value, int32_t hash)
    {
        ++m_count;
        Entry carried{};
        carried.value = value;
        carried.key = key;
        carried.hash = hash;
        int32_t index = hash & m_mask;
        for (int32_t dist = 0;; ++dist) {
            Entry& e = m_entries[index];
            if (e.hash == 0) {
                e = carried;
                return;
            }
            const int32_t residentDist = Displacement(index);
            if (residentDist < dist) {
                Entry t = e;
                e = carried;
                carried = t;
                dist = residentDist;
            } else if (residentDist == dist && e.hash == carried.hash &&
                       Ops::Same(e, carried.key, carried.hash)) {
                Replace(e, carried);
                --m_count;
                return;
            }
            index = (index + 1) & m_mask;
        }
    }

    void Replace(Entry& e, const Entry& carried)
    {
        if constexpr (kHasRelease) {
            if (this->release) this->release(&e.key, &e.value);
            e = carried;
        } else {
            e.value = carried.value;
        }
    }

    int32_t m_capacity;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
    Entry* m_entries = nullptr;
    [[no_unique_address]] InlineEntries<Entry, kInline> m_inline;
};

// ---------------------------------------------------------------------------
// IntHashMap: int32 key -> T*.

template <class T>
struct IntHashEntry {
    T* value;
    int32_t key;
    int32_t hash;
};

template <class T>
struct IntHashOps {
    using Key = int32_t;
    using Entry = IntHashEntry<T>;
    static int32_t Hash(int32_t key)
    {
        return hashmap_detail::Finish(static_cast<uint32_t>(key) * 0x1E3779B1u + 1u);
    }
    static bool Same(const Entry& e, int32_t key, int32_t) { return e.key == key; }
};

template <class T = void>
class IntHashMap : public RobinHoodTable<IntHashOps<T>, true> {
public:
    using RobinHoodTable<IntHashOps<T>, true>::RobinHoodTable;
};

// ---------------------------------------------------------------------------
// PtrHashMap: pointer key -> T*.

template <class T>
struct PtrHashEntry {
    T* value;
    const void* key;
    int32_t hash;
};

template <class T>
struct PtrHashOps {
    using Key = const void*;
    using Entry = PtrHashEntry<T>;
    static int32_t Hash(const void* key)
    {
        // Objects are at least 64-byte apart in practice, so the low six bits
        // carry nothing.
        const int64_t k = static_cast<int64_t>(reinterpret_cast<intptr_t>(key)) >> 6;
        return hashmap_detail::Finish(static_cast<uint32_t>(k) * 7u + 1u);
    }
    static bool Same(const Entry& e, const void* key, int32_t) { return e.key == key; }
};

template <class T = void>
class PtrHashMap : public RobinHoodTable<PtrHashOps<T>, true> {
public:
    using RobinHoodTable<PtrHashOps<T>, true>::RobinHoodTable;
};
