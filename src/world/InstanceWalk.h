// The candidate walks of the instance queries, for the world's own files:
// all (-3) walks the running room's active list, an object its instance
// list with descendants, an instance id (when asked) that instance alone;
// self and other name nothing here. The visit returns true to stop.
#pragma once

#include "world/Instance.h"

template <typename Visit>
bool Instance_WalkListed(int32_t target, bool idsCount, Visit visit)
{
    CRoom* room = g_World.room;
    if (!room) return false;
    if (target == -3) {
        for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom)
            if (visit(i)) return true;
        return false;
    }
    if (target >= kInstanceIdBase) {
        CInstance* i = idsCount ? Instance_FindById(target) : nullptr;
        return i && visit(i);
    }
    CObjectType* object = Object_FindByIndex(target);
    if (!object) return false;
    for (CInstance* i : object->m_instancesWithDescendants)
        if (visit(i)) return true;
    return false;
}

// The collision space of an instance: 2 on a GUI layer, 1 on a UI layer,
// else 0.
inline int32_t Instance_CollisionSpace(const CInstance* i)
{
    if (i->m_instanceFlags & INSTANCE_GUI_LAYER) return 2;
    return (i->m_instanceFlags & INSTANCE_UI_LAYER) ? 1 : 0;
}
