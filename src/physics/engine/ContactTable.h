// The contacts by their pair of fixture children, so that the pair search
// finds an existing contact at once instead of walking a body's contact
// list (a pile of bodies at one point makes those lists long). Only looked
// up, never walked: the contacts' order stays that of the contact list.
#pragma once

#include <cstdint>

namespace physics {

class b2Contact;
class b2Fixture;

class b2ContactTable {
public:
    b2ContactTable() = default;
    ~b2ContactTable();
    b2ContactTable(const b2ContactTable&) = delete;
    b2ContactTable& operator=(const b2ContactTable&) = delete;

    // The contact joining the two children, either way round, or null.
    b2Contact* Find(const b2Fixture* fixtureA, int32_t indexA, const b2Fixture* fixtureB, int32_t indexB) const;
    // False, with nothing stored, when there is no memory for a larger table.
    bool Insert(b2Contact* contact);
    void Remove(const b2Contact* contact);

private:
    static uint64_t Hash(const b2Fixture* fixtureA, int32_t indexA, const b2Fixture* fixtureB, int32_t indexB);
    static uint64_t HashOf(const b2Contact* contact);
    bool Grow();
    void Place(b2Contact* contact);

    b2Contact** m_slots = nullptr;
    uint32_t m_mask = 0;  // capacity - 1; the capacity is a power of two
    uint32_t m_count = 0;
};

}  // namespace physics
