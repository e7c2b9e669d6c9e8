#include "ValueHooksDouble.h"

#include "core/ScriptArray.h"

HookLog g_hooks;

void GC_WriteBarrier(CScriptObject* holder, CScriptObject* child) { g_hooks.barriers.push_back({holder, child}); }

int32_t ScriptObject_GetGeneration(const CScriptObject* object)
{
    return reinterpret_cast<const FakeObject*>(object)->generation;
}

CScriptObject* ArrayHolder_Create(ScriptArray* array)
{
    g_hooks.holders.push_back(FakeObject{g_hooks.holderGeneration, array});
    return AsObject(&g_hooks.holders.back());
}

void DestroyArray(ScriptArray* array)
{
    AsFake(array->holder)->array = nullptr;
    ScriptArray::Destroy(array);
}

void DestroyAllArrays()
{
    for (FakeObject& holder : g_hooks.holders) {
        if (holder.array) DestroyArray(holder.array);
    }
}
