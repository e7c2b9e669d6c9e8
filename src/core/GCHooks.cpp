#include "core/GCHooks.h"

#include "core/MemoryManager.h"

#include <cstring>

constinit GCOwnerStack g_GCOwnerStack;

bool GCOwnerStack_Grow()
{
    GCOwnerStack& s = g_GCOwnerStack;
    const int32_t capacity = s.capacity ? s.capacity * 2 : 1;
    auto* items = static_cast<CScriptObject**>(
        MemoryManager::ReAlloc(s.items, static_cast<size_t>(capacity) * sizeof(CScriptObject*)));
    if (!items) return false;
    s.items = items;
    s.capacity = capacity;
    return true;
}

// Stand-ins until the collector and the object model are linked in: with no
// collected objects there is nothing to record, no generation to report and
// no holder to make.
__attribute__((weak)) void GC_WriteBarrier(CScriptObject*, CScriptObject*) {}
__attribute__((weak)) int32_t ScriptObject_GetGeneration(const CScriptObject*) { return 0; }
__attribute__((weak)) CScriptObject* ArrayHolder_Create(ScriptArray*) { return nullptr; }
