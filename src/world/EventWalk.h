// The walk the frame's event phases share: the instances of the object
// types that have an event, from their own lists. Main thread only.
#pragma once

#include "world/EventLists.h"
#include "world/Instance.h"
#include "world/ObjectType.h"

#include <cstdint>

// Calls fire for each instance of the type's own list from position `from`
// on, skipping `skip` flags and instances made after the stamp `before`.
// The list may grow while events run, so it is walked by index.
template <class Fire>
void WalkTypeInstances(const CObjectType* type, size_t from, uint32_t skip, int64_t before, Fire fire)
{
    for (size_t n = from; n < type->m_instances.Positions(); ++n) {
        CInstance* i = type->m_instances.At(n);
        if (!i || (i->m_instanceFlags & skip) || i->m_creationStamp > before) continue;
        fire(i);
    }
}

// The same over the own lists of the object types that have the event.
template <class Fire>
void WalkEventInstances(int32_t kind, int32_t number, uint32_t skip, int64_t before, Fire fire)
{
    for (int32_t index : Event_ObjectList(kind, number))
        if (const CObjectType* type = Object_FindByIndex(index)) WalkTypeInstances(type, 0, skip, before, fire);
}

// One phase: the stamp counts up, then the walk.
template <class Fire>
void ForEachWithEvent(int32_t kind, int32_t number, uint32_t skip, Fire fire)
{
    WalkEventInstances(kind, number, skip, g_PhaseStamp++, fire);
}
