/*
 * Finds, adds and replaces names in a Robin-Hood hash table, where a new entry may push out one
 * that lies nearer its home slot. Insert doubles the array first when it is too full, then Place
 * walks from the home slot until the entry it carries meets an empty slot or an equal key. Find
 * walks the same path and relies on the order Place keeps. The stored hashes let Grow refill the
 * larger array without hashing a key again.
 */
#include "vm/StringMap.h"

#include "core/MemoryManager.h"

#include <cstring>

namespace {

uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t Murmur3(const char* text)
{
    const auto* data = reinterpret_cast<const uint8_t*>(text);
    const size_t len = strlen(text);
    const uint32_t c1 = 0xcc9e2d51u, c2 = 0x1b873593u;
    uint32_t h = 0;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t k;
        memcpy(&k, data + i, 4);
        k *= c1;
        k = Rotl(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    uint32_t k = 0;
    switch (len & 3) {
    case 3: k ^= uint32_t(data[i + 2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(data[i + 1]) << 8; [[fallthrough]];
    case 1:
        k ^= data[i];
        k *= c1;
        k = Rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= static_cast<uint32_t>(len);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

int32_t RoundUpPow2(int32_t n)
{
    int32_t c = 1;
    while (c < n && c < (1 << 30)) c <<= 1;
    return c;
}

}  // namespace

int32_t CStringMap::Hash(const char* key)
{
    int32_t h = static_cast<int32_t>(Murmur3(key) & 0x7FFFFFFFu);
    return h ? h : 1;
}

CStringMap::CStringMap(int32_t capacity) : m_capacity(RoundUpPow2(capacity))
{
    Init();
}

CStringMap::~CStringMap()
{
    MemoryManager::Free(m_entries);
}

void CStringMap::Init()
{
    // Grow sets m_entries to null before it calls Init, as this line would otherwise free the
    // array Grow still has to read.
    MemoryManager::Free(m_entries);
    m_mask = m_capacity - 1;
    m_entries = static_cast<Entry*>(
        MemoryManager::AllocOrRaise(sizeof(Entry) * static_cast<size_t>(m_capacity), __FILE__, __LINE__, true));
    m_count = 0;
    // Cut down to a whole number: 8 slots give 4.8, so 4, and the insert that finds 5 entries
    // doubles the array.
    m_growThreshold = static_cast<int32_t>(static_cast<float>(m_capacity) * 0.6f);
    for (int32_t i = 0; i < m_capacity; ++i) m_entries[i].hash = 0;
}

CStringMap::Entry* CStringMap::Find(const char* key) const
{
    const int32_t h = Hash(key);
    int32_t i = h & m_mask;
    for (int32_t d = 0; m_entries[i].hash != 0; ++d) {
        Entry& e = m_entries[i];
        if (e.hash == h && strcmp(e.key, key) == 0) return &e;
        // Robin-Hood: once we have travelled further than the resident, the key is absent.
        if (d > Displacement(i, e.hash)) return nullptr;
        i = (i + 1) & m_mask;
    }
    return nullptr;
}

void CStringMap::Insert(const char* key, int32_t value)
{
    if (m_growThreshold < m_count) Grow();
    ++m_count;
    Place(Hash(key), key, value);
}

// Robin-Hood placement of (hash, key, value); an equal key is replaced.
void CStringMap::Place(int32_t hash, const char* key, int32_t value)
{
    int32_t i = hash & m_mask;
    int32_t d = 0;
    Entry carried{value, key, hash};
    for (;;) {
        Entry& e = m_entries[i];
        if (e.hash == 0) {
            e = carried;
            return;
        }
        // Steps from the home slot, wrapping round: with 8 slots, hash 14 has home slot 6, so in
        // slot 1 its displacement is 3.
        int32_t resident = Displacement(i, e.hash);
        if (resident < d) {
            Entry evicted = e;
            e = carried;
            carried = evicted;
            // The walk goes on for the evicted entry, so d becomes the distance that one had
            // already travelled.
            d = resident;
        } else if (resident == d && e.hash == carried.hash && strcmp(e.key, carried.key) == 0) {
            if (m_onReplace) m_onReplace(&e.key, &e);
            e.value = carried.value;
            e.key = carried.key;
            // Insert counted the key before placing it; a replacement adds no entry, so that is
            // taken back.
            --m_count;
            return;
        }
        i = (i + 1) & m_mask;
        ++d;
    }
}

void CStringMap::Grow()
{
    Entry* old = m_entries;
    const int32_t oldCapacity = m_capacity;
    const int32_t count = m_count;
    m_entries = nullptr;
    m_capacity = oldCapacity * 2;
    Init();
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash > 0) Place(old[i].hash, old[i].key, old[i].value);
    m_count = count;
    MemoryManager::Free(old);
}
