/*
 * Reads the effect of a write barrier from the collector's remembered sets, and makes and destroys
 * the real objects that the value tests use.
 */
#include "ValueTestSupport.h"

#include "core/ScriptArray.h"

FakeObject::FakeObject(int32_t generation) : object(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT))
{
    object->m_generation = generation;
}

FakeObject::~FakeObject() { CScriptObject::Free(object, false); }

bool BarrierRecorded(CScriptObject* holder, CScriptObject* child)
{
    const int32_t g = child->m_generation;
    // For a child of generation 0, set 0 must hold the child, flagged as remembered, and set 1 the
    // holder.
    return GC_IsRemembered(g, child) && (child->m_flags & OBJ_REMEMBERED) && GC_IsRemembered(g + 1, holder);
}

int32_t RememberedCount()
{
    int32_t n = 0;
    for (const GCGeneration& g : g_GC.generations) n += g.remembered.Count();
    return n;
}

void DestroyArray(ScriptArray* array) { CScriptObject::Free(array->holder, false); }

void DestroyAllArrays()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.capacity; ++i) {
        CScriptObject* o = t.entries[i];
        if (o && o->m_objectKind == OBJECT_KIND_ARRAY) CScriptObject::Free(o, false);
    }
}
