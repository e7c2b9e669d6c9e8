// Per-occurrence state of a sequence instance, keyed by track path: the
// shared Robin-Hood table with keys whose entry arrays the map owns.
// Lookups borrow the caller's path and allocate nothing. Main thread only.
#pragma once

#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "sequences/TrackPath.h"
#include "world/InstanceHandle.h"

#include <cstring>

class SequenceKeyframeData;

// A map key: the map owns the array once the key is stored; a key made
// for a lookup borrows the caller's.
struct TrackPathKey {
    const void* const* entries;
    int32_t count;
};

template <class V>
struct TrackPathEntry {
    V value;
    TrackPathKey key;
    int32_t hash;
};

template <class V>
struct TrackPathOps {
    using Key = TrackPathKey;
    using Entry = TrackPathEntry<V>;
    // The empty path would hash to 0, the empty-slot mark; it takes 1.
    static int32_t Hash(TrackPathKey key) { return hashmap_detail::Finish(TrackPath::TableHash(key.entries, key.count)); }
    static bool Same(const Entry& e, TrackPathKey key, int32_t)
    {
        return TrackPath_SameEntries(e.key.entries, e.key.count, key.entries, key.count);
    }
};

template <class V>
class TrackPathMap {
public:
    using Entry = TrackPathEntry<V>;

    explicit TrackPathMap(int32_t capacity = 8) : m_table(capacity)
    {
        m_table.release = [](TrackPathKey* key, V*) { FreeKey(*key); };
    }
    ~TrackPathMap()
    {
        ForEachEntry([](Entry& e) { FreeKey(e.key); });
    }
    TrackPathMap(const TrackPathMap&) = delete;
    TrackPathMap& operator=(const TrackPathMap&) = delete;

    // Inserts, or replaces the value of an equal path; the map keeps its own
    // copy of the path.
    void Insert(const TrackPath& path, const V& value)
    {
        m_table.Insert(CopyKey(path), value);
        m_layout = TrackPath_NextLayoutStamp();
    }

    // The entry of the path, or null.
    Entry* FindA(const TrackPath& path) const
    {
        const int32_t slot = FindB(path);
        return slot < 0 ? nullptr : &m_table.Entries()[slot];
    }
    // The slot of the path, or -1.
    int32_t FindB(const TrackPath& path) const { return m_table.FindIndex(TrackPathKey{path.Entries(), path.Count()}); }
    // The entry of the path now on the evaluation stack, or null; copies
    // nothing.
    Entry* FindCurrent() const { return At(FindCurrentSlot()); }
    int32_t FindCurrentSlot() const
    {
        return m_table.FindIndex(TrackPathKey{Sequence_TrackPathEntries(), Sequence_TrackPathDepth()});
    }
    // The entry in a slot FindB or FindCurrentSlot gave (null for -1).
    Entry* At(int32_t slot) const { return slot < 0 ? nullptr : &m_table.Entries()[slot]; }
    // Changes with every insertion or removal, and differs between maps:
    // slots found under one stamp stay right while the map keeps it.
    uint64_t LayoutStamp() const { return m_layout; }

    // Removes the entry in the slot (as FindB gave it), freeing its key.
    void RemoveAt(int32_t slot)
    {
        if (slot < 0 || slot >= m_table.Capacity() || !m_table.Entries() || m_table.Entries()[slot].hash <= 0) return;
        const TrackPathKey key = m_table.Entries()[slot].key;
        m_table.Remove(key);
        FreeKey(key);
        m_layout = TrackPath_NextLayoutStamp();
    }

    // Removes every entry, freeing the keys; the storage stays.
    void Clear()
    {
        ForEachEntry([](Entry& e) { FreeKey(e.key); });
        m_table.Clear([](V&) {});
        m_layout = TrackPath_NextLayoutStamp();
    }

    int32_t Count() const { return m_table.Count(); }
    int32_t Capacity() const { return m_table.Capacity(); }

    template <class Each>
    void ForEachEntry(Each each)
    {
        Entry* entries = m_table.Entries();
        for (int32_t i = 0; entries && i < m_table.Capacity(); ++i)
            if (entries[i].hash > 0) each(entries[i]);
    }

private:
    static TrackPathKey CopyKey(const TrackPath& path)
    {
        if (path.Count() == 0) return TrackPathKey{nullptr, 0};
        const size_t bytes = static_cast<size_t>(path.Count()) * sizeof(void*);
        auto* copy = static_cast<const void**>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, false));
        std::memcpy(copy, path.Entries(), bytes);
        return TrackPathKey{copy, path.Count()};
    }
    static void FreeKey(const TrackPathKey& key) { MemoryManager::Free(const_cast<const void**>(key.entries)); }

    RobinHoodTable<TrackPathOps<V>, true> m_table;
    uint64_t m_layout = TrackPath_NextLayoutStamp();
};

// An audio track occurrence: the sound playing (-1 when none), the head's
// direction when it started, and its emitter.
struct TrackPathEmitter {
    int32_t soundId = -1;
    int32_t direction = 1;
    int32_t emitterId = -1;
};

// An instance track occurrence: its keyframe's data, the object to create
// (-1 when the keyframe names an existing instance), the instance (-1 until
// it exists) and whether the sequence created it and destroys it; the
// handle spares the frame's look-up of the id.
struct TrackPathInstance {
    SequenceKeyframeData* keyframe = nullptr;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;
    bool owned = false;
    InstanceHandle handle;
};

// A particle track occurrence: the keyframe data last applied and its
// particle system (-1 when none).
struct TrackPathParticle {
    SequenceKeyframeData* keyframe = nullptr;
    int32_t systemId = -1;
};

using TrackPathEmitterMap = TrackPathMap<TrackPathEmitter>;
using TrackPathInstanceMap = TrackPathMap<TrackPathInstance>;
using TrackPathParticleMap = TrackPathMap<TrackPathParticle>;
