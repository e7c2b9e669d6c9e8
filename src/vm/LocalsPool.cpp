// The "Locals" objects of script calls. A call makes one and its return
// frees it, millions of times a second in call-heavy code, so the variable
// maps of freed ones wait here, emptied, for the next call: the object
// itself goes the usual way (the collector forgets it), only the map - which
// the collector never sees on its own - is kept.
#include "core/ScriptObject.h"
#include "core/ValueCellPool.h"
#include "core/VariableMap.h"
#include "vm/Interpreter.h"
#include "vm/ValueMakers.h"

namespace {

constexpr int32_t kPooledMaps = 64;
// Maps that grew past this many entries are let go.
constexpr int32_t kLargestPooledMap = 32;

struct MapPool {
    VariableMap* maps[kPooledMaps];
    int32_t count = 0;
};

MapPool g_mapPool;

// Releases the map's cells and removes its keys: an unset local is absent.
// False when the map is too large to keep.
bool EmptyMap(VariableMap* map)
{
    if (!map->Entries() || map->Capacity() > kLargestPooledMap) return false;
    int32_t keys[kLargestPooledMap];
    int32_t n = 0;
    VariableMapEntry* entries = map->Entries();
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        if (entries[i].hash <= 0) continue;
        RValue* cell = entries[i].value;
        RValue_Free(cell);
        RValue_SetUndefined(cell);
        ValueCellPool_Return(cell);
        keys[n++] = entries[i].key;
    }
    for (int32_t i = 0; i < n; ++i) map->Remove(keys[i]);
    return true;
}

}  // namespace

CScriptObject* Locals_Create(int32_t n)
{
    if (n <= 0) return nullptr;
    CScriptObject* locals = CScriptObject::Allocate(n, RV_UNSET, OBJECT_KIND_STRUCT);
    locals->m_className = "Locals";
    if (g_mapPool.count > 0 && !locals->m_variables) locals->m_variables = g_mapPool.maps[--g_mapPool.count];
    return locals;
}

void VM_FreeLocals(CScriptObject* locals)
{
    VariableMap* map = locals ? locals->m_variables : nullptr;
    if (map && g_mapPool.count < kPooledMaps && EmptyMap(map)) {
        locals->m_variables = nullptr;
        g_mapPool.maps[g_mapPool.count++] = map;
    }
    CScriptObject::Free(locals, false);
}
