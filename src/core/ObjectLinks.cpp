// Stand-ins until the parts they belong to are linked in and replace them.
#include "core/ObjectLinks.h"

#include "core/ScriptObject.h"
#include "core/ValueCellPool.h"

__attribute__((weak)) bool World_GameRunning() { return false; }

// A shallow copy: every member value is copied into a fresh cell.
__attribute__((weak)) void Variable_CopyAllDeep(CScriptObject* destination, CScriptObject* source)
{
    if (!destination || !source || !source->m_variables || !source->m_variables->Entries()) return;
    destination->CreateVariableMap();
    VariableMap* map = source->m_variables;
    GC_PushOwner(destination);
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        const VariableMapEntry& e = map->Entries()[i];
        if (e.hash <= 0) continue;
        RValue* cell = ValueCellPool_Alloc();
        if (!cell) break;
        RValue_InitCopy(cell, e.value);
        if (RValue* old = destination->m_variables->Find(e.key)) {
            destination->m_variables->Remove(e.key);
            RValue_Free(old);
            ValueCellPool_Return(old);
        }
        destination->m_variables->Insert(e.key, cell);
    }
    GC_PopOwner();
}
