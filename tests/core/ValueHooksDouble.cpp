/*
 * Records each write-barrier call as a holder and child pair in g_hooks, and frees real objects
 * through CScriptObject, an array by freeing its holder. Nothing here clears g_hooks, so earlier
 * pairs stay in the log.
 */
#include "ValueHooksDouble.h"

#include "core/ScriptArray.h"

HookLog g_hooks;

void GC_WriteBarrier(CScriptObject* holder, CScriptObject* child) { g_hooks.barriers.push_back({holder, child}); }

FakeObject::FakeObject(int32_t generation) : object(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT))
{
    object->m_generation = generation;
}

FakeObject::~FakeObject() { CScriptObject::Free(object, false); }

void DestroyArray(ScriptArray* array) { CScriptObject::Free(array->holder, false); }

void DestroyAllArrays()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.capacity; ++i) {
        CScriptObject* o = t.entries[i];
        if (o && o->m_objectKind == OBJECT_KIND_ARRAY) CScriptObject::Free(o, false);
    }
}
