/*
 * Finds contacts by hashing their pair of children into an open-addressed table with linear
 * probing. Insert grows the table before it would pass half full, so an empty slot remains to end
 * the probe loops of Find, Place and Remove. The slots hold bare pointers and the table does not
 * delete contacts. A contact's fixtures and indices must stay unchanged while it is stored,
 * because its slot is recomputed from them.
 */
#include "physics/engine/ContactTable.h"

#include "physics/engine/Contact.h"
#include "physics/engine/Settings.h"

#include <cstdint>

namespace physics {

namespace {

// A power of two, as the mask arithmetic needs; Grow keeps it so by doubling.
constexpr uint32_t kFirstCapacity = 64;
// Beyond this many slots the table's bytes would pass b2Alloc's size.
constexpr uint32_t kMaxCapacity = 1u << 27;

uint64_t Mix(uint64_t x)
{
    // The shifts carry high bits down into the low ones, which are the ones the mask keeps.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

uint64_t Child(const b2Fixture* fixture, int32_t index)
{
    return Mix(reinterpret_cast<uintptr_t>(fixture) + static_cast<uint64_t>(static_cast<uint32_t>(index)));
}

bool Joins(const b2Contact* c, const b2Fixture* fixtureA, int32_t indexA, const b2Fixture* fixtureB, int32_t indexB)
{
    return (c->m_fixtureA == fixtureA && c->m_indexA == indexA && c->m_fixtureB == fixtureB && c->m_indexB == indexB) ||
           (c->m_fixtureA == fixtureB && c->m_indexA == indexB && c->m_fixtureB == fixtureA && c->m_indexB == indexA);
}

}  // namespace

b2ContactTable::~b2ContactTable() { b2Free(m_slots); }

// Symmetric in the two children, so either order finds the contact.
uint64_t b2ContactTable::Hash(const b2Fixture* fixtureA, int32_t indexA, const b2Fixture* fixtureB, int32_t indexB)
{
    const uint64_t a = Child(fixtureA, indexA), b = Child(fixtureB, indexB);
    // The sum is the same in either order. Adding the smaller value keeps pairs with a ^ b equal
    // to zero from sharing one hash.
    return Mix((a ^ b) + (a < b ? a : b));
}

uint64_t b2ContactTable::HashOf(const b2Contact* c)
{
    return Hash(c->m_fixtureA, c->m_indexA, c->m_fixtureB, c->m_indexB);
}

b2Contact* b2ContactTable::Find(const b2Fixture* fixtureA, int32_t indexA, const b2Fixture* fixtureB,
                                int32_t indexB) const
{
    if (!m_slots) return nullptr;
    for (uint32_t i = static_cast<uint32_t>(Hash(fixtureA, indexA, fixtureB, indexB)) & m_mask;; i = (i + 1) & m_mask) {
        b2Contact* c = m_slots[i];
        // An empty slot ends the probe run, so null here means the pair is absent.
        if (!c || Joins(c, fixtureA, indexA, fixtureB, indexB)) return c;
    }
}

void b2ContactTable::Place(b2Contact* contact)
{
    // Does not look for an existing entry with the same pair.
    uint32_t i = static_cast<uint32_t>(HashOf(contact)) & m_mask;
    while (m_slots[i]) i = (i + 1) & m_mask;
    m_slots[i] = contact;
}

bool b2ContactTable::Grow()
{
    const uint32_t capacity = m_slots ? (m_mask + 1) * 2 : kFirstCapacity;
    if (capacity > kMaxCapacity) return false;
    auto* slots = static_cast<b2Contact**>(b2Alloc(static_cast<int32_t>(capacity * sizeof(b2Contact*))));
    // The members are still untouched here, so a failed allocation leaves the old table usable.
    if (!slots) return false;
    b2Contact** old = m_slots;
    const uint32_t oldCapacity = m_slots ? m_mask + 1 : 0;
    // Switched before the loop, because Place writes through these members.
    m_slots = slots;
    m_mask = capacity - 1;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i]) Place(old[i]);
    b2Free(old);
    return true;
}

bool b2ContactTable::Insert(b2Contact* contact)
{
    // At most half full keeps the probe runs short.
    if ((m_count + 1) * 2 > (m_slots ? m_mask + 1 : 0) && !Grow()) return false;
    Place(contact);
    ++m_count;
    return true;
}

// Backward-shift deletion: later members of the probe run move up so that
// no search stops early at the hole.
void b2ContactTable::Remove(const b2Contact* contact)
{
    if (!m_slots) return;
    uint32_t i = static_cast<uint32_t>(HashOf(contact)) & m_mask;
    while (m_slots[i] && m_slots[i] != contact) i = (i + 1) & m_mask;
    // A contact that is not in the table leaves it unchanged.
    if (!m_slots[i]) return;
    --m_count;
    for (uint32_t j = (i + 1) & m_mask; m_slots[j]; j = (j + 1) & m_mask) {
        const uint32_t home = static_cast<uint32_t>(HashOf(m_slots[j])) & m_mask;
        // Move it into the hole unless its home lies cyclically in (i, j].
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        m_slots[i] = m_slots[j];
        i = j;
    }
    m_slots[i] = nullptr;
}

}  // namespace physics
