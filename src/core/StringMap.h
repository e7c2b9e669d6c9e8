// Name -> int32 map used for built-in, variable, function and asset names.
//
// The engine's Robin-Hood table keyed by text, hashed with the name hash
// (MurmurHash3, seed 0) with bit 31 cleared. Keys are not copied: the
// caller's pointer is stored, so keys must outlive the map.
#pragma once

#include "core/Hash.h"
#include "core/HashMap.h"

#include <cstdint>
#include <cstring>

struct CStringMapOps {
    using Key = const char*;
    struct Entry {
        int32_t value;
        const char* key;
        int32_t hash;  // 0 marks an empty entry
    };
    // A key whose hash would be 0 (the empty text, for one) is given 1, so
    // that it can be told from an empty entry.
    static int32_t Hash(const char* key)
    {
        const uint32_t h = Hash_MurmurString(key) & 0x7FFFFFFFu;
        return static_cast<int32_t>(h ? h : 1u);
    }
    static bool Same(const Entry& e, const char* key, int32_t) { return strcmp(e.key, key) == 0; }
};

class CStringMap : public RobinHoodTable<CStringMapOps, true> {
public:
    using Entry = CStringMapOps::Entry;
    // Called when Insert replaces the value of a present key, with the
    // entry's key and value fields, before the new key and value are stored.
    using ReplaceCallback = void (*)(const char** key, int32_t* value);

    // capacity is rounded up to a power of two; the entries come with the first insert.
    explicit CStringMap(int32_t capacity = 8) : RobinHoodTable(capacity) {}

    Entry* Find(const char* key) const
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &Entries()[i];
    }
    void SetReplaceCallback(ReplaceCallback callback) { release = callback; }

    // Calls f(entry) for every entry in use.
    template <class F>
    void ForEach(F f) const
    {
        if (Entry* e = Entries())
            for (int32_t i = 0; i < Capacity(); ++i)
                if (e[i].hash != 0) f(e[i]);
    }

    static int32_t Hash(const char* key) { return CStringMapOps::Hash(key); }
};
