// An instance changing its object type. The new type's properties apply at
// once; the moves between the types' instance lists wait for the upkeep.
#include "core/Error.h"
#include "world/Events.h"
#include "world/Instance.h"

void Instance_Change(CScriptObject* self, int32_t objectIndex, bool performEvents)
{
    if (!Object_FindByIndex(objectIndex)) {
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    if (!self || self->m_objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("not an instance");
        return;
    }
    CInstance* i = ObjectAsInstance(self);
    if (i->m_objectIndex == objectIndex) return;
    if (!performEvents) {
        i->ChangeObject(objectIndex);
        return;
    }
    // An instance already being destroyed has had its Destroy event.
    if (!(i->m_instanceFlags & INSTANCE_DESTROY_STARTED)) {
        Event_Perform(i, i, EVENT_DESTROY, 0);
        Event_Perform(i, i, EVENT_CLEAN_UP, 0);
    }
    i->ChangeObject(objectIndex);
    Event_Perform(i, i, EVENT_PRE_CREATE, 0);
    Event_Perform(i, i, EVENT_CREATE, 0);
}
