// The sequence family's base: the change protocol and self-deletion.
#include "sequences/SequenceObject.h"

#include "core/RValue.h"

// Tells users of a sequence object whether it has changed. One counter shared by the whole family
// stamps creations and changes, and an object refreshes only when that counter has moved past its
// own stamp.
int32_t g_SequenceChangeCounter = 1;

SequenceObject::SequenceObject(int32_t objectKind)
    : CScriptObject(0, RV_UNSET, objectKind), changeId(g_SequenceChangeCounter), refreshStamp(g_SequenceChangeCounter)
{
    ++g_SequenceChangeCounter;
}

void SequenceObject::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void SequenceObject::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

bool SequenceObject::RefreshIfStale(int32_t sinceId)
{
    if (refreshStamp < g_SequenceChangeCounter) {
        Refresh();
        // Stamped after Refresh, so changes marked during it do not cause another.
        refreshStamp = g_SequenceChangeCounter;
    }
    return sinceId < changeId;
}

int32_t SequenceObject::MarkChanged()
{
    // With the counter at 7, the object takes 7 and 8 is returned.
    changeId = g_SequenceChangeCounter++;
    return g_SequenceChangeCounter;
}

SequenceObject* SequenceObject_FromValue(const RValue* value, int32_t objectKind)
{
    if (RValue_GetKind(value) != RV_OBJECT || !value->obj || value->obj->m_objectKind != objectKind) return nullptr;
    return static_cast<SequenceObject*>(value->obj);
}
