// ds_map: keys found by CRC-32-register hash and tolerant comparison in a
// fixed number of buckets; iteration runs bucket by bucket, each bucket in
// insertion order. A map of few entries makes no buckets until it grows.
#pragma once

#include "core/BlockPool.h"
#include "ds/DSCore.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Freed maps and map entries kept for reuse, at most this many of each:
// an asynchronous event makes a map of a few entries (and its request an
// empty one) and the frame after frees them, many a frame on a busy server.
constexpr size_t kDSMapPoolKeep = 4096;
constexpr size_t kDSMapEntryPoolKeep = 32768;
BlockPool& DSMap_Pool();

struct DSMapEntry {
    RValue key;
    RValue value;
};

struct DSHashNode {
    DSHashNode* prev;
    DSHashNode* next;
    uint32_t hash;       // the CRC-32 register: decides the bucket
    uint32_t keyedHash;  // decides the chain of the lookup index
    DSMapEntry* entry;
    DSHashNode* indexNext;  // chain of the lookup index
};

struct DSBucket {
    DSHashNode* first;
    DSHashNode* last;
};

struct DSHash {
    // Null while the map is compact: its few nodes then form one chain,
    // `compact`, kept in iteration order (by bucket, then by insertion).
    // JSON data makes many small maps, which need no bucket array.
    DSBucket* buckets = nullptr;
    int32_t mask = 0;
    int32_t count = 0;
    DSBucket compact = {nullptr, nullptr};
    // Lookup index on a keyed hash of the key, built once the map is large,
    // so that finds stay short when the buckets hold long chains, even for
    // keys chosen to share one CRC. It leaves the iteration order alone.
    DSHashNode** index = nullptr;
    uint32_t indexMask = 0;
};

// A key that maps of one kind take again and again (an event's keys): its
// text and hash are made once, so that adding it makes no string.
class DSMapKey {
public:
    explicit DSMapKey(const char* text);
    DSMapKey(const DSMapKey&) = delete;
    DSMapKey& operator=(const DSMapKey&) = delete;
    const RValue* Value() const { return &m_key; }
    uint32_t Hash() const { return m_hash; }

private:
    RValue m_key;
    uint32_t m_hash;
};

class DSMapShape;

class CDSMap : public CDSContainer {
public:
    BLOCK_POOL_ALLOCATION(DSMap_Pool())

    explicit CDSMap(int32_t buckets = 256);
    ~CDSMap() override;

    void VisitValues(void (*visit)(const RValue*)) const override;

    DSMapEntry* Find(const RValue* key) const;
    bool Add(const RValue* key, const RValue* value);
    void Set(const RValue* key, const RValue* value, RValue* old);
    bool Replace(const RValue* key, const RValue* value);
    bool AddCString(const char* key, double number, const char* text);
    // As Add with a made key.
    bool AddKeyed(const DSMapKey& key, const RValue* value);
    DSMapEntry* FindNext(const RValue* key) const;
    void Copy(const CDSMap* source);
    // Destroys what marked values name, then empties the map.
    void Clear();
    void Delete(const RValue* key);
    bool ReadFromString(const char* text);
    void WriteTo(RValue& out) const;

    // The chains in iteration order: the buckets 0..mask, each first to
    // last, or the one chain of a compact map.
    const DSBucket* Chains() const { return m_hash.buckets ? m_hash.buckets : &m_hash.compact; }
    DSBucket* Chains() { return m_hash.buckets ? m_hash.buckets : &m_hash.compact; }
    int32_t ChainCount() const { return m_hash.buckets ? m_hash.mask + 1 : 1; }

    template <class F>
    void ForEach(F&& f) const
    {
        const DSBucket* chains = Chains();
        for (int32_t c = 0; c < ChainCount(); ++c) {
            for (DSHashNode* n = chains[c].first; n; n = n->next) f(n->entry);
        }
    }

    DSHash m_hash;
    uint32_t m_destroyStamp = 0;
    // The shape the map was made in; null for a map made otherwise.
    DSMapShape* m_shape = nullptr;

private:
    DSHashNode* FindNode(const RValue* key, uint32_t hash) const;
    // The chain a key of the hash lives in.
    const DSBucket& ChainOf(uint32_t hash) const;
    DSBucket& ChainOf(uint32_t hash) { return const_cast<DSBucket&>(static_cast<const CDSMap*>(this)->ChainOf(hash)); }
    void Link(DSHashNode* node);
    void MakeBuckets();
    // Appends copies of the key and value (under the proxy as owner).
    void Insert(const RValue* key, const RValue* value, uint32_t hash);
    void IndexInsert(DSHashNode* node);
    void IndexRemove(DSHashNode* node);
    void RebuildIndex();
    void FreeEntries();
    void ReadOldText(const char* text);
};

// Destroys map index (slot emptied first); nothing for a bad index.
void DSMap_Destroy(int32_t index);
// As DSMap_Destroy when DSMap_Get finds a map there, in one lock; false
// (and nothing destroyed) when it finds none.
bool DSMap_DestroyFound(int32_t index);

// The map API of other subsystems, worker threads and extensions; all take
// the data-structure lock.
struct DSMapPair {
    const char* key;
    double number;
    const char* text;  // null: the value is the number
};
int32_t DSMap_CreateFromPairs(int32_t count, const DSMapPair* pairs);
// The maps of one shape that are made again and again (an event's
// payload): the same made keys, added in the same order. A map of the shape
// that leaves the table as it was made (the same keys, no nested structure,
// no proxy) keeps its entries, and the next map of the shape only sets their
// values (a string entry keeps its text meanwhile, which the next map often
// holds again). Keeps nothing where the block pools keep nothing.
class DSMapShape {
public:
    static constexpr int32_t kMaxKeys = 8;
    // Spare maps kept, at most this many.
    static constexpr size_t kSparesKeep = 1024;

    // The keys outlive the shape, and the shape the maps made in it.
    explicit DSMapShape(std::initializer_list<const DSMapKey*> keys);
    ~DSMapShape();
    DSMapShape(const DSMapShape&) = delete;
    DSMapShape& operator=(const DSMapShape&) = delete;

    // A new map of the keys, values[i] for key i (copied: a string by
    // reference), stored in the table under the data-structure lock: its
    // index.
    int32_t Create(const RValue* values);
    // Takes back a map of this shape that has left the table; false when it
    // was changed since or is not wanted (the caller deletes it then).
    bool Keep(CDSMap* map);

private:
    // A kept map and its entries in the order of the shape's keys, so that
    // filling it follows no links.
    struct Spare {
        CDSMap* map;
        DSMapEntry* entries[kMaxKeys];
    };

    CDSMap* Build(const RValue* values);
    void Fill(const Spare& spare, const RValue* values) const;
    // Whether the map is as it was made; its entries are then noted.
    bool Unchanged(const CDSMap* map, Spare* spare) const;

    const DSMapKey* m_keys[kMaxKeys] = {};
    int32_t m_count = 0;
    // The key of each entry in the map's iteration order, known once the
    // first map was built.
    int32_t m_order[kMaxKeys] = {};
    bool m_ordered = false;
    std::vector<Spare> m_spares;
};

CDSMap* DSMap_Get(int32_t index);
bool DSMap_AddRealChecked(int32_t index, const char* key, double number);
// Extensions hand these an index: a bad one gives false.
bool DSMap_AddReal(int32_t index, const char* key, double number);
bool DSMap_AddString(int32_t index, const char* key, const char* text);

void DSMap_Register();
