/*
 * Implements hash maps from script values to script values, with the ds_map functions on top. Each
 * entry is a pooled node linked into a chain: a small map has one compact chain sorted by bucket,
 * a larger one gets real buckets, and from 64 entries an extra index speeds up lookups. Changing
 * form keeps the walking order, which the first, next, previous and last functions depend on.
 * Built-ins and API calls take the DS lock, find the map in g_DSMaps and call a CDSMap method.
 * DSMapShape builds maps with a fixed set of keys and takes them back on destruction for reuse.
 */
#include "ds/DSMap.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "ds/DSList.h"
#include "ds/DSValue.h"
#include "ds/MemoryStream.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <new>

namespace {

// The number of buckets is fixed when the map is made, so chains lengthen as it fills. From this
// count on, lookups use an index that grows with the map.
constexpr int32_t kIndexThreshold = 64;
// A compact map holds at most this many entries: an insertion walks its
// chain back to the key's bucket, so the chain stays short.
constexpr int32_t kCompactLimit = 16;

// Cleared memory is the valid empty state for both uses: buckets with null ends and index slots
// with null heads.
template <class T>
T* AllocCleared(size_t n)
{
    return static_cast<T*>(MemoryManager::AllocOrRaise(sizeof(T) * n, __FILE__, __LINE__, true));
}

// A node and its entry share one block: one block per entry, from the pool.
struct DSMapCell {
    // Has to stay the first member: FreeCell gives the node's address back to the pool as the
    // address of the whole block.
    DSHashNode node;
    DSMapEntry entry;
};

BlockPool& EntryPool()
{
    // Allocated once and not deleted, so the pool is still there for maps released by static
    // destructors at exit.
    static BlockPool& pool = *new BlockPool(sizeof(DSMapCell), kDSMapEntryPoolKeep);
    return pool;
}

// The cell's destructor is not run, so key and value are released by hand before the block goes
// back.
void FreeCell(DSHashNode* node)
{
    RValue_Free(&node->entry->key);
    RValue_Free(&node->entry->value);
    EntryPool().Give(node);  // the entry with it
}

}  // namespace

BlockPool& DSMap_Pool()
{
    static BlockPool& pool = *new BlockPool(sizeof(CDSMap), kDSMapPoolKeep);
    return pool;
}

// Makes the key string and its hash once, so that AddKeyed can insert it many times without
// hashing it again.
DSMapKey::DSMapKey(const char* text) : m_key{{0.0}, 0, RV_UNDEFINED}
{
    RValue_InitString(&m_key, text);
    m_hash = RValue_Hash(&m_key);
}

CDSMap::CDSMap(int32_t buckets) : CDSContainer(DSTYPE_MAP)
{
    CRC32_InitTable();
    if (buckets < 1) buckets = 256;
    // The mask picks the bucket, so 256 buckets give mask 255. A power of two reaches all of them;
    // 100 gives mask 99, which has four bits set and so reaches only 16.
    m_hash.mask = buckets - 1;
}

CDSMap::~CDSMap()
{
    // An empty map (a request's headers map, mostly) has nothing to clear.
    if (m_hash.count > 0) {
        Clear();
        // Clear returns early while m_busy is set, so the entries are released here too; after a
        // full Clear this finds empty chains.
        FreeEntries();
    }
    MemoryManager::Free(m_hash.buckets);
    // Freed outside the test above because Delete keeps the index even when it removes the last
    // entry.
    MemoryManager::Free(m_hash.index);
    DetachProxy();
}

void CDSMap::VisitValues(void (*visit)(const RValue*)) const
{
    ForEach([visit](const DSMapEntry* e) {
        visit(&e->key);
        visit(&e->value);
    });
}

// A compact map has one chain for all hashes, so callers must still compare the hash of each node.
const DSBucket& CDSMap::ChainOf(uint32_t hash) const
{
    return m_hash.buckets ? m_hash.buckets[hash & static_cast<uint32_t>(m_hash.mask)] : m_hash.compact;
}

// Equality takes equal hashes as well as a match within DS_Precision, so two close numbers with
// different hashes are different keys.
DSHashNode* CDSMap::FindNode(const RValue* key, uint32_t hash) const
{
    if (m_hash.index) {
        const uint32_t keyed = RValue_KeyedHash(key);
        for (DSHashNode* n = m_hash.index[keyed & m_hash.indexMask]; n; n = n->indexNext) {
            if (n->keyedHash == keyed && n->hash == hash && RValue_Compare(&n->entry->key, key, DS_Precision) == 0)
                return n;
        }
        // The index has every node of the map, so a miss here is final and the chains need no
        // search.
        return nullptr;
    }
    for (DSHashNode* n = ChainOf(hash).first; n; n = n->next) {
        if (n->hash == hash && RValue_Compare(&n->entry->key, key, DS_Precision) == 0) return n;
    }
    return nullptr;
}

DSMapEntry* CDSMap::Find(const RValue* key) const
{
    DSHashNode* n = FindNode(key, RValue_Hash(key));
    return n ? n->entry : nullptr;
}

void CDSMap::IndexInsert(DSHashNode* node)
{
    DSHashNode*& head = m_hash.index[node->keyedHash & m_hash.indexMask];
    node->indexNext = head;
    head = node;
}

// Walks the links rather than the nodes, so removing the head needs no special case. Must run
// before FreeCell, as it reads the node's keyedHash and indexNext.
void CDSMap::IndexRemove(DSHashNode* node)
{
    if (!m_hash.index) return;
    for (DSHashNode** link = &m_hash.index[node->keyedHash & m_hash.indexMask]; *link; link = &(*link)->indexNext) {
        if (*link == node) {
            *link = node->indexNext;
            return;
        }
    }
}

// Takes the smallest power of two from 128 up that is at least twice the count: 64 entries give
// 128 slots, 129 give 512.
void CDSMap::RebuildIndex()
{
    uint32_t size = 128;
    while (size < static_cast<uint32_t>(m_hash.count) * 2) size *= 2;
    // Nodes carry their keyed hash while the map has an index.
    const bool hashed = m_hash.index != nullptr;
    // The old index is freed first. If the new allocation fails, m_hash.index is null and FindNode
    // goes back to walking the chains.
    MemoryManager::Free(m_hash.index);
    m_hash.index = AllocCleared<DSHashNode*>(size);
    if (!m_hash.index) return;
    m_hash.indexMask = size - 1;
    const DSBucket* chains = Chains();
    for (int32_t c = 0; c < ChainCount(); ++c) {
        for (DSHashNode* n = chains[c].first; n; n = n->next) {
            if (!hashed) n->keyedHash = RValue_KeyedHash(&n->entry->key);
            IndexInsert(n);
        }
    }
}

// Appends the node to its bucket. A compact map keeps its one chain in
// bucket order: the node goes after the last node of its bucket or below.
void CDSMap::Link(DSHashNode* node)
{
    DSBucket& chain = ChainOf(node->hash);
    DSHashNode* after = chain.last;
    // With buckets the node simply goes last. In a compact chain with buckets 3, 7, 7, a node for
    // bucket 5 goes after the 3, and one for bucket 7 after the second 7, so nodes of one bucket
    // stay in insertion order.
    if (!m_hash.buckets) {
        const uint32_t mask = static_cast<uint32_t>(m_hash.mask);
        while (after && (after->hash & mask) > (node->hash & mask)) after = after->prev;
    }
    node->prev = after;
    node->next = after ? after->next : chain.first;
    if (node->next) {
        node->next->prev = node;
    } else {
        chain.last = node;
    }
    if (after) {
        after->next = node;
    } else {
        chain.first = node;
    }
}

// Gives a compact map its buckets: its chain, already in bucket order,
// is dealt out to them in that order.
void CDSMap::MakeBuckets()
{
    m_hash.buckets = AllocCleared<DSBucket>(static_cast<size_t>(m_hash.mask) + 1);
    // A later insertion tries again, since the count is still above kCompactLimit.
    if (!m_hash.buckets) return;  // reported; the map stays compact
    DSHashNode* n = m_hash.compact.first;
    m_hash.compact = DSBucket{nullptr, nullptr};
    while (n) {
        // Saved first, because Link overwrites the node's next pointer. As m_hash.buckets is
        // already set, Link now files nodes into the buckets.
        DSHashNode* next = n->next;
        Link(n);
        n = next;
    }
}

// Appends without looking for an equal key; Add and AddKeyed check before they call it, Copy and
// ReadOldText do not. The hash must be RValue_Hash of the key.
void CDSMap::Insert(const RValue* key, const RValue* value, uint32_t hash)
{
    auto* cell = new (EntryPool().Take()) DSMapCell{};
    DSHashNode* node = &cell->node;
    node->entry = &cell->entry;
    {
        DSOwnerScope owner(this);
        RValue_InitCopy(&node->entry->key, key);
        RValue_InitCopy(&node->entry->value, value);
    }
    node->hash = hash;
    // Without an index the keyed hash is left unset; RebuildIndex computes it when it makes the
    // first one.
    if (m_hash.index) node->keyedHash = RValue_KeyedHash(key);
    Link(node);
    ++m_hash.count;
    if (!m_hash.buckets && m_hash.count > kCompactLimit) MakeBuckets();
    // The first index is made at 64 entries with 128 slots. Insertions up to the 128th just add to
    // it, and the 129th rebuilds it with 512.
    if (m_hash.index && static_cast<uint32_t>(m_hash.count) <= m_hash.indexMask + 1) {
        IndexInsert(node);
    } else if (m_hash.count >= kIndexThreshold) {
        RebuildIndex();
    }
}

// An existing key keeps its value and the result is false. Proxies are settled before Insert opens
// its owner scope.
bool CDSMap::Add(const RValue* key, const RValue* value)
{
    const uint32_t hash = RValue_Hash(key);
    if (FindNode(key, hash)) return false;
    NeedProxyFor(key);
    NeedProxyFor(value);
    Insert(key, value, hash);
    return true;
}

bool CDSMap::AddKeyed(const DSMapKey& key, const RValue* value)
{
    if (FindNode(key.Value(), key.Hash())) return false;
    NeedProxyFor(value);
    Insert(key.Value(), value, key.Hash());
    return true;
}

namespace {

// Kinds above RV_REF are refused by the range test, then the listed exceptions. Only Set asks
// this; Add and Replace do not.
bool LegalKey(const RValue* key)
{
    const uint32_t k = RValue_GetKind(key);
    return k <= RV_REF && k != RV_VEC3 && k != RV_VEC4 && k != RV_VEC44 && k != RV_ACCESSOR && k != RV_NULL &&
           k != RV_ITERATOR;
}

}  // namespace

void CDSMap::Set(const RValue* key, const RValue* value, RValue* old)
{
    if (!LegalKey(key)) {
        Error_Raise("Illegal key type for ds_map");
        return;
    }
    NeedProxyFor(key);
    NeedProxyFor(value);
    DSMapEntry* e = Find(key);
    if (!e) {
        // With no earlier value to report, old gets the new one.
        if (old) RValue_Copy(old, value);
        Add(key, value);
        return;
    }
    DSOwnerScope owner(this);
    // Copied out before the value is overwritten. The key is replaced too, since it may differ
    // slightly within the precision; its hashes are those of the old key, as FindNode requires, so
    // the node stays where it is linked.
    if (old) RValue_Copy(old, &e->value);
    RValue_Copy(&e->key, key);
    RValue_Copy(&e->value, value);
}

// A missing key is added, yet the result is false: true means only that an existing value was
// overwritten. Unlike Set, the stored key stays as it is.
bool CDSMap::Replace(const RValue* key, const RValue* value)
{
    DSMapEntry* e = Find(key);
    if (!e) {
        Add(key, value);
        return false;
    }
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(&e->value, value);
    return true;
}

// Text takes the place of the number when it is not null. Insert makes its own copies, so both
// locals are released either way.
bool CDSMap::AddCString(const char* key, double number, const char* text)
{
    RValue k = {{0.0}, 0, RV_UNDEFINED};
    RValue v = {{number}, 0, RV_NUMBER};
    RValue_InitString(&k, key);
    if (text) RValue_InitString(&v, text);
    const bool added = Add(&k, &v);
    RValue_Free(&k);
    RValue_Free(&v);
    return added;
}

// Walks the map from the start, so the cost grows with its size. Returns null for the last key and
// for a key that is not there, which means a script that deletes the current key cannot step on
// from it.
DSMapEntry* CDSMap::FindNext(const RValue* key) const
{
    const uint32_t hash = RValue_Hash(key);
    bool matched = false;
    DSMapEntry* next = nullptr;
    const DSBucket* chains = Chains();
    for (int32_t c = 0; c < ChainCount() && !next; ++c) {
        for (DSHashNode* n = chains[c].first; n; n = n->next) {
            // The flag outlives the inner loop: if the match is the last node of its bucket, the
            // first node of the next filled bucket is the answer.
            if (matched) {
                next = n->entry;
                break;
            }
            // A bitwise copy that only borrows the key, so it is not released. Mark bits are
            // removed from it before the comparison.
            RValue plain = n->entry->key;
            plain.kind &= RV_KIND_MASK;
            matched = n->hash == hash && RValue_Compare(key, &plain, DS_Precision) == 0;
        }
    }
    return next;
}

// Releases the entries without destroying nested structures; Clear does that beforehand. The
// bucket array stays, so a map that has left the compact form does not return to it, while the
// index is dropped.
void CDSMap::FreeEntries()
{
    DSBucket* chains = Chains();
    for (int32_t c = ChainCount() - 1; c >= 0; --c) {
        DSHashNode* n = chains[c].first;
        while (n) {
            DSHashNode* next = n->next;
            FreeCell(n);
            --m_hash.count;
            n = next;
        }
        chains[c] = DSBucket{nullptr, nullptr};
    }
    m_hash.count = 0;
    MemoryManager::Free(m_hash.index);
    m_hash.index = nullptr;
    m_hash.indexMask = 0;
}

void CDSMap::Copy(const CDSMap* source)
{
    // Onto itself: emptying first would lose everything.
    if (source == this) return;
    // FreeEntries, not Clear, so structures marked in the old values are not destroyed. Insert
    // then takes the source's entries without lookups, hashing each key again.
    FreeEntries();
    if (!m_proxy && source->m_proxy) MakeProxy();
    source->ForEach([this](const DSMapEntry* e) { Insert(&e->key, &e->value, RValue_Hash(&e->key)); });
}

// A nested structure may refer back to this map; m_busy makes the inner Clear return at once.
// Entries are freed only after the walk, because ForEach is still reading them.
void CDSMap::Clear()
{
    DSLockGuard lock;
    if (m_busy) return;
    m_busy = true;
    ForEach([](const DSMapEntry* e) { DS_DestroyMarked(&e->value); });
    m_busy = false;
    FreeEntries();
    DetachProxy();
}

// Unlinks the node from its chain and from the index before its block goes back to the pool. A
// missing key is ignored, and a structure marked in the value is not destroyed.
void CDSMap::Delete(const RValue* key)
{
    const uint32_t hash = RValue_Hash(key);
    DSHashNode* n = FindNode(key, hash);
    if (!n) return;
    DSBucket& bucket = ChainOf(hash);
    if (n->prev) n->prev->next = n->next; else bucket.first = n->next;
    if (n->next) n->next->prev = n->prev; else bucket.last = n->prev;
    IndexRemove(n);
    FreeCell(n);
    --m_hash.count;
}

// --- Text -------------------------------------------------------------------------------

void CDSMap::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(403);
    // The count comes before the pairs so that ReadFromString knows how many to expect.
    s.WriteInt32(static_cast<uint32_t>(m_hash.count));
    ForEach([&s](const DSMapEntry* e) {
        WriteValue(&s, &e->key);
        WriteValue(&s, &e->value);
    });
    DS_SetHexResult(out, &s);
}

namespace {

// Lower-case digits give -1 too, so ReadOldField skips them.
int UpperHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field of the old text: a string from its hex pairs, or a number
// from at most 8 big-endian pairs (missing low bytes 0). Stops at ':' or
// ',' or the end; returns where it stopped.
const char* ReadOldField(const char* p, bool isString, RValue* out)
{
    std::string bytes;
    while (*p && *p != ':' && *p != ',') {
        const int hi = UpperHex(p[0]);
        // The test on p[1] keeps a lone last digit from being paired with the terminator; the pair
        // is refused and p moves on by one.
        const int lo = p[1] ? UpperHex(p[1]) : -1;
        if (hi < 0 || lo < 0) {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<char>(hi << 4 | lo));
        p += 2;
    }
    // The caller reuses the same two values for each record, so the previous content is released
    // first.
    RValue_Free(out);
    if (isString) {
        RValue_SetString(out, bytes.c_str());
        return p;
    }
    // The first byte goes to the top of the double: 3FF0 becomes 0x3F << 56 | 0xF0 << 48, which is
    // 1.0, just like the full 3FF0000000000000.
    uint64_t bits = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) bits |= uint64_t{static_cast<uint8_t>(bytes[i])} << (56 - 8 * i);
    std::memcpy(&out->real, &bits, 8);
    out->flags = 0;
    out->kind = RV_NUMBER;
    return p;
}

}  // namespace

void CDSMap::ReadOldText(const char* p)
{
    RValue key = {{0.0}, 0, RV_UNDEFINED};
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    while (*p) {
        // Bit 0 says the key is a string and bit 1 the same for the value. In "1:61:3FF0," the
        // flag is 1, so 61 is read as the string "a" and 3FF0 as the number 1.0. A character that
        // is not a digit counts as 0, two numbers.
        const int flag = (*p >= '0' && *p <= '9') ? *p - '0' : 0;
        ++p;
        if (*p == ':') ++p;
        p = ReadOldField(p, flag & 1, &key);
        if (*p == ':') ++p;
        p = ReadOldField(p, flag & 2, &value);
        // Duplicate keys are appended unchecked, as the old format always did.
        Insert(&key, &value, RValue_Hash(&key));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    RValue_Free(&key);
    RValue_Free(&value);
}

bool CDSMap::ReadFromString(const char* text)
{
    // Emptied before any check, so refused text leaves an empty map; a list in the same case keeps
    // its entries.
    Clear();
    if (!text || !text[0] || !text[1]) return false;
    // A colon in second place tells the old text from the hex form.
    if (text[1] == ':') {
        ReadOldText(text);
        return true;
    }
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 4, &header)) return false;
    const int32_t version = DS_ReadVersion(header, false);
    const int64_t count = s.ReadInt32();
    // Each entry is a key and a value, so 10 entries need room for 20 values.
    if (!DS_CountFits(&s, count * 2)) return false;
    RValue key = {{0.0}, 0, RV_UNDEFINED};
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    for (int64_t i = 0; i < count; ++i) {
        ReadValue(&key, &s, version);
        ReadValue(&value, &s, version);
        // Add refuses repeated keys, so the first of them wins.
        Add(&key, &value);
    }
    RValue_Free(&key);
    RValue_Free(&value);
    return true;
}

// --- Table and API ---------------------------------------------------------------------

namespace {

// The caller must hold the DS lock. An index out of range is ignored, while an empty slot is
// reported on the console.
void DestroyUnlocked(int32_t index)
{
    if (index < 0 || index >= g_DSMaps.count) return;
    CDSMap* map = g_DSMaps.slots[index];
    if (!map) {
        g_OutputConsole.Output("ds_map_destroy::Attempting to destroy a dsmap that is already null at index %d\n",
                               index);
        return;
    }
    // The slot empties first, so that marks naming this map skip it.
    g_DSMaps.Free(index);
    // When Keep returns true the shape owns the map and it must not be deleted.
    if (!map->m_shape || !map->m_shape->Keep(map)) delete map;
}

CDSMap* GetUnlocked(int32_t index)
{
    if (index < 0 || index >= g_DSMaps.capacity) return nullptr;
    return g_DSMaps.slots[index];
}

}  // namespace

void DSMap_Destroy(int32_t index)
{
    DSLockGuard lock;
    DestroyUnlocked(index);
}

// Looks and destroys under one lock, so no other holder of it can take the map in between. A
// missing map gives false, without the console message.
bool DSMap_DestroyFound(int32_t index)
{
    DSLockGuard lock;
    if (!GetUnlocked(index)) return false;
    DestroyUnlocked(index);
    return true;
}

int32_t DSMap_CreateFromPairs(int32_t count, const DSMapPair* pairs)
{
    auto* map = new CDSMap();
    // The map is not in the table yet, so it is filled without the lock, which is taken only to
    // publish it.
    for (int32_t i = 0; i < count; ++i) map->AddCString(pairs[i].key, pairs[i].number, pairs[i].text);
    DSLockGuard lock;
    return g_DSMaps.Add(map);
}

// Stores pointers only, so the keys must outlive the shape. Keys beyond kMaxKeys are dropped.
DSMapShape::DSMapShape(std::initializer_list<const DSMapKey*> keys)
{
    for (const DSMapKey* key : keys) {
        if (m_count < kMaxKeys) m_keys[m_count++] = key;
    }
}

DSMapShape::~DSMapShape()
{
    for (const Spare& spare : m_spares) delete spare.map;
}

// values[i] belongs to the i-th key, so the array needs one value per key.
int32_t DSMapShape::Create(const RValue* values)
{
    DSLockGuard lock;
    CDSMap* map = nullptr;
    if (!m_spares.empty()) {
        // Filled while still in the vector, because Fill works on a reference to the last element.
        Fill(m_spares.back(), values);
        map = m_spares.back().map;
        m_spares.pop_back();
    } else {
        map = Build(values);
    }
    // Lets DestroyUnlocked offer the map back to this shape, which therefore has to outlive the
    // maps it made.
    map->m_shape = this;
    return g_DSMaps.Add(map);
}

// A map made key by key; the first one tells the order of the entries.
CDSMap* DSMapShape::Build(const RValue* values)
{
    auto* map = new CDSMap();
    for (int32_t i = 0; i < m_count; ++i) map->AddKeyed(*m_keys[i], &values[i]);
    // Repeated keys leave fewer entries than keys. No order is recorded then, and Unchanged
    // refuses such maps.
    if (m_ordered || map->m_hash.count != m_count) return map;
    m_ordered = true;
    int32_t at = 0;
    // m_order maps a place in the walk to a key number: keys 0, 1, 2 in buckets 9, 4, 6 give 1, 2,
    // 0. Keys are matched by string pointer, which works because the entry shares the string of
    // its DSMapKey.
    map->ForEach([&](const DSMapEntry* e) {
        for (int32_t k = 0; k < m_count; ++k)
            if (e->key.str == m_keys[k]->Value()->str) m_order[at] = k;
        ++at;
    });
    return map;
}

namespace {

// A spare map's value that the next fill can keep: a string (its peer's
// address, mostly) that the next map is likely to hold again.
bool KeptAcross(const RValue& value) { return (value.kind & RV_KIND_MASK) == RV_STRING; }

// A value a spare may hold until the next fill: a string, or one with
// nothing to release (a number, a reference by id); no nested structure.
bool SpareMayHold(const RValue& value)
{
    // A bit outside the kind mask, such as a nested mark, rules the value out.
    if (value.kind & ~RV_KIND_MASK) return false;
    return KeptAcross(value) || (!RValue_IsCounted(value.kind) && value.kind != RV_PTR);
}

// Compares the string pointers, not the text: equal text held in another string counts as
// different and is copied anew.
bool SameString(const RValue& held, const RValue& value)
{
    return held.kind == value.kind && held.flags == RValue_CopiedFlags(&value) && held.str == value.str;
}

}  // namespace

// A kept map's entries take the values as AddKeyed would have copied them;
// a string the entry still holds is not taken again.
void DSMapShape::Fill(const Spare& spare, const RValue* values) const
{
    // Proxies are settled for all values before the owner scope opens, the same order as in
    // AddKeyed.
    for (int32_t i = 0; i < m_count; ++i) spare.map->NeedProxyFor(&values[i]);
    DSOwnerScope owner(spare.map);
    for (int32_t i = 0; i < m_count; ++i) {
        RValue& held = spare.entries[i]->value;
        if (KeptAcross(held)) {
            if (SameString(held, values[i])) continue;
            // Only strings are released. SpareMayHold let in nothing else that needs it, so other
            // values are simply overwritten by RValue_InitCopy.
            RValue_Free(&held);
        }
        RValue_InitCopy(&held, &values[i]);
    }
}

// Still the keys it was made with, in their order, with no nested
// structure and nothing that a fresh map lacks; its values hold nothing
// to release but strings (which a spare keeps).
bool DSMapShape::Unchanged(const CDSMap* map, Spare* spare) const
{
    // Buckets stay once made, so a map that has grown past 16 entries fails here even if it shrank
    // again. The count test also keeps m_order[at] in range during the walk.
    if (!m_ordered || map->m_proxy || map->m_busy || map->m_hash.buckets || map->m_hash.index ||
        map->m_hash.count != m_count)
        return false;
    int32_t at = 0;
    bool same = true;
    map->ForEach([&](DSMapEntry* e) {
        // Translates the place in the walk to the key number, so spare->entries ends up in key
        // order, as Fill expects.
        const int32_t k = m_order[at++];
        const RValue* key = m_keys[k]->Value();
        same = same && e->key.kind == key->kind && e->key.str == key->str && SpareMayHold(e->value);
        spare->entries[k] = e;
    });
    return same;
}

bool DSMapShape::Keep(CDSMap* map)
{
    if (!BlockPool::KeepsBlocks() || m_spares.size() >= kSparesKeep) return false;
    // The entries are noted in place (a spare made aside and copied in was
    // read back wide right after its narrow writes, which stalls).
    Spare& spare = m_spares.emplace_back();
    spare.map = map;
    if (!Unchanged(map, &spare)) {
        // The spare was added before the check, so a map that fails must be taken off again; the
        // caller still owns it and deletes it.
        m_spares.pop_back();
        return false;
    }
    map->m_destroyStamp = 0;
    // A spare belongs to no table slot; Create sets the shape again when it hands the map out.
    map->m_shape = nullptr;
    return true;
}

// The lock is released on return, so a caller that goes on using the pointer should hold it around
// both, as DSMap_AddRealChecked does.
CDSMap* DSMap_Get(int32_t index)
{
    DSLockGuard lock;
    return GetUnlocked(index);
}

// True means the map exists, even if the key was already there and nothing changed. DSMap_AddReal
// returns whether the number was added.
bool DSMap_AddRealChecked(int32_t index, const char* key, double number)
{
    DSLockGuard lock;
    CDSMap* map = key ? DSMap_Get(index) : nullptr;
    if (!map) return false;
    map->AddCString(key, number, nullptr);
    return true;
}

bool DSMap_AddReal(int32_t index, const char* key, double number)
{
    DSLockGuard lock;
    CDSMap* map = g_DSMaps.At(index);
    return map && key && map->AddCString(key, number, nullptr);
}

bool DSMap_AddString(int32_t index, const char* key, const char* text)
{
    DSLockGuard lock;
    CDSMap* map = g_DSMaps.At(index);
    // Null text becomes an empty string, because AddCString would otherwise store the number.
    return map && key && map->AddCString(key, 0.0, text ? text : "");
}

// --- Built-ins -----------------------------------------------------------------------------

namespace {

CDSMap* MapArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSMaps, REFKIND_DS_MAP); }

#define DS_MAP_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

DS_MAP_BUILTIN(F_DsMapCreate)
{
    (void)argc;
    DSLockGuard lock;
    // An optional argument sets the number of buckets, even though the function is registered with
    // none.
    auto* map = new CDSMap(argc > 0 ? QZGI32(args, 0) : 256);
    DS_SetRef(result, REFKIND_DS_MAP, g_DSMaps.Add(map));
}

DS_MAP_BUILTIN(F_DsMapDestroy)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    const int32_t index = QZGRef(args, 0, REFKIND_DS_MAP, false);
    if (index < 0 || index >= g_DSMaps.count) {
        QZGRefChecked(args, 0, REFKIND_DS_MAP, g_DSMaps.count, nullptr, false, false);
        return;
    }
    DSMap_Destroy(index);
}

DS_MAP_BUILTIN(F_DsMapClear)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) m->Clear();
}

DS_MAP_BUILTIN(F_DsMapCopy)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    CDSMap* dst = MapArg(args, 0);
    CDSMap* src = dst ? MapArg(args, 1) : nullptr;
    if (src) dst->Copy(src);
}

DS_MAP_BUILTIN(F_DsMapSize)
{
    (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) DS_SetReal(result, m->m_hash.count);
}

DS_MAP_BUILTIN(F_DsMapEmpty)
{
    (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) DS_SetReal(result, m->m_hash.count == 0 ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapAdd)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) {
        Error_Raise("Data structure with index %d, does not exist", QZGI32(args, 0));
        return;
    }
    DS_SetReal(result, m->Add(&args[1], &args[2]) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapSet)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) m->Set(&args[1], &args[2], nullptr);
}

DS_MAP_BUILTIN(F_DsMapSetPre)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    RValue_Copy(&result, &args[2]);
    m->Set(&args[1], &args[2], nullptr);
}

DS_MAP_BUILTIN(F_DsMapSetPost)
{
    (void)argc;
    DSLockGuard lock;
    // The result is the replaced value, or the new one if the key was absent.
    if (CDSMap* m = MapArg(args, 0)) m->Set(&args[1], &args[2], &result);
}

// A nested reference stored with its mark.
RValue Marked(const RValue* value, uint32_t mark)
{
    RValue v = *value;
    // Clears the top four bits, where an earlier mark may be, before setting the new one. The copy
    // is bitwise and borrowed; the map makes its own when it stores it.
    v.kind = (v.kind & 0x0FFFFFFFu) | mark;
    return v;
}

DS_MAP_BUILTIN(F_DsMapAddList)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    // The list must exist before it is stored; otherwise the result is left untouched.
    if (!m || !DS_Arg(args, 2, g_DSLists, REFKIND_DS_LIST)) return;
    const RValue v = Marked(&args[2], DS_MARK_LIST);
    DS_SetReal(result, m->Add(&args[1], &v) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapAddMap)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m || !MapArg(args, 2)) return;
    const RValue v = Marked(&args[2], DS_MARK_MAP);
    DS_SetReal(result, m->Add(&args[1], &v) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapReplace)
{
    (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) DS_SetReal(result, m->Replace(&args[1], &args[2]) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapReplaceList)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    if (!g_DSLists.Valid(QZGI32(args, 2))) {
        Error_Raise("Invalid list index for value");
        return;
    }
    const RValue v = Marked(&args[2], DS_MARK_LIST);
    DS_SetReal(result, m->Replace(&args[1], &v) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapReplaceMap)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    const int32_t other = QZGI32(args, 2);
    // A map marked inside itself would be up for destruction by its own Clear.
    if (g_DSMaps.At(other) == m) {
        Error_Raise("Unable to use same map for replace");
        return;
    }
    if (!g_DSMaps.Valid(other)) {
        Error_Raise("Invalid map index for value");
        return;
    }
    const RValue v = Marked(&args[2], DS_MARK_MAP);
    DS_SetReal(result, m->Replace(&args[1], &v) ? 1.0 : 0.0);
}

DS_MAP_BUILTIN(F_DsMapDelete)
{
    (void)result, (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) m->Delete(&args[1]);
}

DS_MAP_BUILTIN(F_DsMapExists)
{
    (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) DS_SetReal(result, m->Find(&args[1]) ? 1.0 : 0.0);
}

// With a second argument the keys or values are pushed onto that array, otherwise onto a new one.
// They come in walking order, so two calls on an unchanged map give keys and values that match by
// position.
void ToArray(RValue& result, int32_t argc, RValue* args, bool keys)
{
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    if (argc >= 2 && RValue_GetKind(&args[1]) != RV_ARRAY) {
        Error_Raise("expected array got %s\n", RValue_KindName(&args[1]));
        return;
    }
    RValue out = {{0.0}, 0, RV_UNDEFINED};
    if (argc >= 2) {
        RValue_Copy(&out, &args[1]);
    } else {
        out.arr = Array_Create();
        out.kind = RV_ARRAY;
    }
    ScriptArray* array = out.arr;
    GCOwnerScope owner(array->holder);
    m->ForEach([array, keys](const DSMapEntry* e) { array->Push(keys ? &e->key : &e->value); });
    RValue_Copy(&result, &out);
    RValue_Free(&out);
}

DS_MAP_BUILTIN(F_DsMapKeysToArray) { ToArray(result, argc, args, true); }
DS_MAP_BUILTIN(F_DsMapValuesToArray) { ToArray(result, argc, args, false); }

DS_MAP_BUILTIN(F_DsMapFindValue)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    DSMapEntry* e = m ? m->Find(&args[1]) : nullptr;
    if (e) DS_CopyOut(result, &e->value);
}

void SetIsMarked(RValue& result, RValue* args, uint32_t mark)
{
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    DSMapEntry* e = m ? m->Find(&args[1]) : nullptr;
    if (e) DS_SetBool(result, (e->value.kind & mark) != 0);
}

DS_MAP_BUILTIN(F_DsMapIsMap) { (void)argc, SetIsMarked(result, args, DS_MARK_MAP); }
DS_MAP_BUILTIN(F_DsMapIsList) { (void)argc, SetIsMarked(result, args, DS_MARK_LIST); }

DS_MAP_BUILTIN(F_DsMapFindPrevious)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    const DSMapEntry* previous = nullptr;
    const DSMapEntry* found = nullptr;
    m->ForEach([&](const DSMapEntry* e) {
        // ForEach goes on after the match, so once found is set the remaining calls do nothing.
        // The first key has no previous entry and leaves the result untouched.
        if (found || RValue_Compare(&e->key, &args[1], DS_Precision) != 0) {
            if (!found) previous = e;
            return;
        }
        found = e;
    });
    if (found && previous) DS_CopyOut(result, &previous->key);
}

DS_MAP_BUILTIN(F_DsMapFindNext)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    DSMapEntry* e = m ? m->FindNext(&args[1]) : nullptr;
    if (e) DS_CopyOut(result, &e->key);
}

// Takes the head of the first chain that has one, where the walk of F_DsMapFindNext also begins,
// so together they visit the whole map.
DS_MAP_BUILTIN(F_DsMapFindFirst)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    const DSBucket* chains = m->Chains();
    for (int32_t c = 0; c < m->ChainCount(); ++c) {
        if (chains[c].first) {
            DS_CopyOut(result, &chains[c].first->entry->key);
            return;
        }
    }
}

// Mirrors F_DsMapFindFirst: chains from the end, and the tail of the first one that is not empty.
DS_MAP_BUILTIN(F_DsMapFindLast)
{
    (void)argc;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    const DSBucket* chains = m->Chains();
    for (int32_t c = m->ChainCount() - 1; c >= 0; --c) {
        if (chains[c].last) {
            DS_CopyOut(result, &chains[c].last->entry->key);
            return;
        }
    }
}

DS_MAP_BUILTIN(F_DsMapWrite)
{
    (void)argc;
    DSLockGuard lock;
    if (CDSMap* m = MapArg(args, 0)) m->WriteTo(result);
}

DS_MAP_BUILTIN(F_DsMapRead)
{
    (void)result;
    DSLockGuard lock;
    CDSMap* m = MapArg(args, 0);
    if (!m) return;
    const char* text = QZGS(args, 1);
    if (argc > 2) QZGI32(args, 2);
    m->ReadFromString(text);
}

#undef DS_MAP_BUILTIN

}  // namespace

// DSList.cpp looks up ds_map_add_list and ds_map_clear by these names, so renaming them here would
// make its callbacks do nothing.
void DSMap_Register()
{
    Function_Add("ds_map_create", F_DsMapCreate, 0);
    Function_Add("ds_map_destroy", F_DsMapDestroy, 1);
    Function_Add("ds_map_clear", F_DsMapClear, 1);
    Function_Add("ds_map_copy", F_DsMapCopy, 2);
    Function_Add("ds_map_size", F_DsMapSize, 1);
    Function_Add("ds_map_empty", F_DsMapEmpty, 1);
    Function_Add("ds_map_add", F_DsMapAdd, 3);
    Function_Add("ds_map_set", F_DsMapSet, 3);
    Function_Add("ds_map_set_pre", F_DsMapSetPre, 3);
    Function_Add("ds_map_set_post", F_DsMapSetPost, 3);
    Function_Add("ds_map_add_list", F_DsMapAddList, 3);
    Function_Add("ds_map_add_map", F_DsMapAddMap, 3);
    Function_Add("ds_map_replace", F_DsMapReplace, 3);
    Function_Add("ds_map_replace_list", F_DsMapReplaceList, 3);
    Function_Add("ds_map_replace_map", F_DsMapReplaceMap, 3);
    Function_Add("ds_map_delete", F_DsMapDelete, 2);
    Function_Add("ds_map_exists", F_DsMapExists, 2);
    Function_Add("ds_map_keys_to_array", F_DsMapKeysToArray, -1);
    Function_Add("ds_map_values_to_array", F_DsMapValuesToArray, -1);
    Function_Add("ds_map_find_value", F_DsMapFindValue, 2);
    Function_Add("ds_map_is_map", F_DsMapIsMap, 2);
    Function_Add("ds_map_is_list", F_DsMapIsList, 2);
    Function_Add("ds_map_find_previous", F_DsMapFindPrevious, 2);
    Function_Add("ds_map_find_next", F_DsMapFindNext, 2);
    Function_Add("ds_map_find_first", F_DsMapFindFirst, 1);
    Function_Add("ds_map_find_last", F_DsMapFindLast, 1);
    Function_Add("ds_map_write", F_DsMapWrite, 1);
    Function_Add("ds_map_read", F_DsMapRead, 2);
}
