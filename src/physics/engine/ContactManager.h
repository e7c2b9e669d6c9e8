// Makes contacts from the broad-phase's new pairs, keeps them up to date
// every step and destroys them when their boxes part.
#pragma once

#include "physics/engine/BroadPhase.h"
#include "physics/engine/Contact.h"
#include "physics/engine/ContactTable.h"
#include "physics/engine/WorldCallbacks.h"

namespace physics {

class b2BlockAllocator;

class b2ContactManager {
public:
    explicit b2ContactManager(b2BlockAllocator* allocator);

    // Pairs the proxies that moved since the last search.
    void FindNewContacts() { m_broadPhase.UpdatePairs(this); }
    // A contact for the pair unless one exists or the bodies or the filter
    // forbid it. No listener call: touching is decided by the next update.
    void AddPair(void* proxyUserDataA, void* proxyUserDataB);
    // Re-filters flagged contacts, drops those whose boxes parted and
    // updates the rest of those with an awake non-static body.
    void Collide();
    // EndContact when touching, then unlinks and frees the contact.
    void Destroy(b2Contact* contact);

    b2BroadPhase m_broadPhase;
    b2Contact* m_contactList = nullptr;
    int32_t m_contactCount = 0;
    b2ContactFilter* m_contactFilter;
    b2ContactListener* m_contactListener;
    b2BlockAllocator* m_allocator;

private:
    bool Filtered(b2Contact* contact);

    b2ContactTable m_table;
};

extern b2ContactFilter b2_defaultFilter;
extern b2ContactListener b2_defaultListener;

}  // namespace physics
