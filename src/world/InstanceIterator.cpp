/*
 * Walks the instances that a target number stands for, as a small state machine. The constructor
 * picks the starting state, Next settles on the current match without consuming it, and Advance
 * moves past it, so a caller alternates the two. An object target goes through its sources in
 * turn: the object's own list, the pending list, the activation set and, when asked for, the
 * room's deactivated list.
 */
#include "world/InstanceIterator.h"

#include "core/ObjectOps.h"
#include "world/Instance.h"

CInstanceIterator::CInstanceIterator(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
    : m_target(target), m_includeDeactivated(includeDeactivated)
{
    switch (target) {
    case -1:
        SetSingle(self);
        return;
    case -2:
        SetSingle(other);
        return;
    case -3:
        // With no room the state stays kSingle and m_single stays null, so the first Next ends the
        // walk.
        if (g_World.room) {
            m_state = kAll;
            m_active = g_World.room->activeHead;
        }
        return;
    case -5:
        SetSingle(reinterpret_cast<CInstance*>(Object_GetGlobalScope()));
        return;
    default:
        break;
    }
    if (target >= kInstanceIdBase) {
        m_single = Instance_FindById(target);
        return;
    }
    m_state = kObjectList;
    m_object = Object_FindByIndex(target);
    // An unknown object or an empty list starts at the pending list, which also keeps Next from
    // reading through a null m_object.
    if (!m_object || m_object->m_instancesWithDescendants.Empty()) m_state = kPending;
}

// Self and other are script objects of any kind (room creation code, a
// struct method, a with on a struct): only an instance has the instance
// fields.
void CInstanceIterator::SetSingle(CInstance* object)
{
    if (object && object->m_objectKind != OBJECT_KIND_INSTANCE) {
        m_nonInstance = true;
        return;
    }
    m_single = object;
}

bool CInstanceIterator::Matches(const CInstance* instance) const { return instance && instance->IsOf(m_target); }

void CInstanceIterator::EnterDeactivated()
{
    m_state = kDeactivated;
    m_index = 0;
    m_deactivated = m_includeDeactivated && g_World.room ? g_World.room->deactivatedHead : nullptr;
}

CInstance* CInstanceIterator::Next()
{
    switch (m_state) {
    case kSingle:
        return m_single;
    case kAll:
        return m_active;
    case kObjectList: {
        // Instances that left the list leave holes.
        const CInstanceList& list = m_object->m_instancesWithDescendants;
        while (m_node < list.Positions() && !list.At(m_node)) ++m_node;
        if (m_node < list.Positions()) return list.At(m_node);
        m_state = kPending;
        // The pending and activation phases share m_index, so it restarts at 0 on entering each.
        m_index = 0;
        break;
    }
    default:
        break;
    }
    if (m_state == kPending) {
        const auto& list = g_World.pending;
        for (; m_index < static_cast<int32_t>(list.size()); ++m_index) {
            if (Matches(list[static_cast<size_t>(m_index)])) return list[static_cast<size_t>(m_index)];
        }
        m_state = kActivation;
        m_index = 0;
    }
    if (m_state == kActivation) {
        const auto& set = g_World.activationChanged;
        for (; m_index < static_cast<int32_t>(set.size()); ++m_index) {
            CInstance* i = set[static_cast<size_t>(m_index)];
            // Members of the set without this flag are passed over in this phase.
            if (Matches(i) && (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST)) return i;
        }
        EnterDeactivated();
    }
    // The pointer stays on the match until Advance moves it, so repeated calls return the same
    // instance.
    for (; m_deactivated; m_deactivated = m_deactivated->m_nextInRoom) {
        if (Matches(m_deactivated)) return m_deactivated;
    }
    return nullptr;
}

void CInstanceIterator::Advance()
{
    switch (m_state) {
    case kSingle:
        // A single target is given once: clearing it makes the following Next return null.
        m_single = nullptr;
        break;
    case kAll:
        if (m_active) m_active = m_active->m_nextInRoom;
        break;
    case kObjectList:
        ++m_node;
        if (m_node >= m_object->m_instancesWithDescendants.Positions()) {
            m_state = kPending;
            m_index = 0;
        }
        break;
    case kPending:
    case kActivation:
        ++m_index;
        break;
    default:
        if (m_deactivated) m_deactivated = m_deactivated->m_nextInRoom;
        break;
    }
}
