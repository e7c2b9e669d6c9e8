// The "Locals" objects of script calls. A call makes one and its return
// frees it, millions of times a second in call-heavy code, so freed ones
// wait here whole, their variable maps emptied, for the next call.
//
// A call's locals object stays out of the collector's slot table for its
// whole life: nothing can hold it but the running call (no script value
// refers to it, and the collector only steps between events, when no call
// runs), so there is nothing for marking to find or the sweep to take. A
// value stored into it during a marking pass is shaded by the write barrier
// (the holder lies outside every pass), so it cannot be swept while the
// call holds it. Only an object that is plainly a call's locals and nothing
// more waits here; any other goes the usual way.
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "vm/Interpreter.h"
#include "vm/ValueMakers.h"

namespace {

constexpr int32_t kPooledLocals = 64;
// Maps that grew past this many entries are let go with their object.
constexpr int32_t kLargestPooledMap = 32;

struct LocalsPool {
    CScriptObject* objects[kPooledLocals];
    int32_t count = 0;
};

LocalsPool g_localsPool;

constexpr const char* kLocalsClass = "Locals";

// Releases the map's cells and removes its keys: an unset local is absent.
// False when the map is too large to keep.
bool EmptyMap(VariableMap* map)
{
    if (!map->Entries() || map->Capacity() > kLargestPooledMap) return false;
    map->Clear([map](RValue* cell) {
        RValue_Free(cell);
        RValue_SetUndefined(cell);
        map->ReturnCell(cell);
    });
    return true;
}

// Nothing but a call's own state: no fixed slots, prototype, hooks, weak
// references or collector flags (a remembered set entry goes with the slot)
// that a fresh "Locals" object lacks.
bool PlainLocals(const CScriptObject* locals)
{
    return locals->m_className == kLocalsClass && !locals->m_fixedSlots && !locals->m_prototype &&
           !locals->m_weakRefCount && !locals->m_getOwnProperty && !locals->m_deleteProperty &&
           !locals->m_defineOwnProperty && (locals->m_flags & ~OBJ_REMEMBERED) == OBJ_EXTENSIBLE && locals->m_objectKind == OBJECT_KIND_STRUCT;
}

CScriptObject* ReuseLocals(int32_t n)
{
    CScriptObject* locals = g_localsPool.objects[--g_localsPool.count];
    locals->m_slotCount = n;
    locals->m_slotCapacity = n;
    return locals;
}

}  // namespace

CScriptObject* Locals_Create(int32_t n)
{
    if (n <= 0) return nullptr;
    if (g_localsPool.count > 0) return ReuseLocals(n);
    CScriptObject* locals = CScriptObject::Allocate(n, RV_UNSET, OBJECT_KIND_STRUCT);
    locals->m_className = kLocalsClass;
    locals->Unregister();
    return locals;
}

void Locals_LeaveToCollector(CScriptObject* locals)
{
    if (locals && locals->m_gcSlot < 0) locals->Reregister();
}

void VM_FreeLocals(CScriptObject* locals)
{
    if (!locals) return;
    // One left to the collector and then freed after all leaves its table.
    if (locals->m_gcSlot >= 0) locals->Unregister();
    VariableMap* map = locals->m_variables;
    const bool keep = g_localsPool.count < kPooledLocals && PlainLocals(locals) && (!map || EmptyMap(map));
    if (!keep) {
        CScriptObject::Free(locals, false);
        return;
    }
    locals->m_prev = nullptr;
    locals->m_next = nullptr;
    g_localsPool.objects[g_localsPool.count++] = locals;
}

int32_t Locals_PooledCount() { return g_localsPool.count; }
