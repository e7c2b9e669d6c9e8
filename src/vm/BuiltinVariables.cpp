/*
 * Keeps the table of built-in variables and reads and writes the variables of objects and of the
 * global object by slot. Variable_BuiltIn_AddInstance and then Variable_BuiltIn_AddGlobals fill
 * the table with accessors that only raise an error; Variable_BuiltIn_Install later swaps in
 * working ones without moving a slot. Accesses to an object's built-in slots go to these
 * accessors, other reads end in Array_Access and other writes in RValue_AssignIndexed. During a
 * read g_VariableHolder names the object whose cell is in use, so that new arrays are charged to
 * the right one.
 */
#include "vm/BuiltinVariables.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "os/MessageBox.h"
#include "vm/ArrayElements.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "core/StringMap.h"
#include "core/VariableNames.h"
#include "vm/Methods.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <cstring>

BuiltInVariable g_BuiltInVariables[kBuiltInVariableCapacity];
int32_t g_BuiltInVariableCount = 0;
// Number of instance slots, 93 with the current list: slots from here up belong to globals.
int32_t g_BuiltInInstanceMark = 0;
CStringMap* g_BuiltInNameMap = nullptr;
CByteArray g_GlobalVarFlags;
CScriptObject* g_VariableHolder = nullptr;

// --- The table -----------------------------------------------------------------

void CByteArray::SetLength(int32_t n)
{
    if (n <= 0) {
        MemoryManager::Free(data);
        data = nullptr;
        length = 0;
        return;
    }
    auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(data, static_cast<size_t>(n)));
    if (!grown) return;  // the failure was reported; the old bytes stay
    data = grown;
    length = n;
}

namespace {

int32_t FindSlot(const char* name) { return Variable_BuiltIn_Find(name); }

}  // namespace

void Variable_BuiltIn_Init()
{
    // The map never owned its keys (they are the registrars' constants).
    delete g_BuiltInNameMap;
    g_BuiltInNameMap = new CStringMap(8);
    for (BuiltInVariable& v : g_BuiltInVariables) {
        // Names are StrDup copies owned by the table, so they are freed before the reset drops the
        // pointer.
        MemoryManager::Free(v.name);
        v = BuiltInVariable{};
    }
    g_BuiltInVariableCount = 0;
    g_BuiltInInstanceMark = 0;
    Variable_SetBuiltInNames(BuiltInVariableNames{FindSlot, Variable_BuiltIn_GetName});
}

void Variable_BuiltIn_Add(const char* name, BuiltInGetter getter, BuiltInSetter setter)
{
    if (g_BuiltInVariableCount == kBuiltInVariableCapacity) {
        Platform_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    // Must come before the entry is picked, because Variable_BuiltIn_Init sets the count back to
    // 0.
    if (!g_BuiltInNameMap) Variable_BuiltIn_Init();
    BuiltInVariable& entry = g_BuiltInVariables[g_BuiltInVariableCount];
    MemoryManager::Free(entry.name);
    entry.name = MemoryManager::StrDup(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.can_set = setter != nullptr;
    entry.instance_free = false;
    // The map gets the caller's pointer and not the copy, so name has to outlive the map; the
    // #name literals do.
    g_BuiltInNameMap->Insert(name, g_BuiltInVariableCount);
    ++g_BuiltInVariableCount;
}

namespace {

// The accessors of a variable whose subsystem has not installed its own:
// the access fails with a script error naming the variable.
bool NotAvailable(const char* name)
{
    Error_Raise("built-in variable %s is not available in this build yet", name);
    return false;
}

// An accessor is not told its slot, so each variable needs a function of its own with the name
// built in.
#define VXL_DEFAULT_RO(name, Name) \
    bool Unavailable##Name(CInstance*, int32_t, RValue*) { return NotAvailable(#name); }
// Getters and setters share one signature, so an RW entry registers this single function as both.
#define VXL_DEFAULT_RW(name, Name) VXL_DEFAULT_RO(name, Name)

VXL_INSTANCE_VARIABLES(VXL_DEFAULT_RW, VXL_DEFAULT_RO)
VXL_GLOBAL_VARIABLES(VXL_DEFAULT_RW, VXL_DEFAULT_RO)
VXL_SUBSYSTEM_GLOBAL_VARIABLES(VXL_DEFAULT_RW, VXL_DEFAULT_RO)

#undef VXL_DEFAULT_RW
#undef VXL_DEFAULT_RO

}  // namespace

#define VXL_REGISTER_RW(name, Name) Variable_BuiltIn_Add(#name, Unavailable##Name, Unavailable##Name);
#define VXL_REGISTER_RO(name, Name) Variable_BuiltIn_Add(#name, Unavailable##Name, nullptr);

void Variable_BuiltIn_AddInstance()
{
    VXL_INSTANCE_VARIABLES(VXL_REGISTER_RW, VXL_REGISTER_RO)
    static const char* const kInstanceFree[] = {"async_load", "event_data",  "iap_data",
                                                "display_aa", "delta_time", "webgl_enabled"};
    // Runs after the list, since a name has to be in the map to be found.
    for (const char* name : kInstanceFree) {
        const int32_t slot = Variable_BuiltIn_Find(name);
        if (slot >= 0) g_BuiltInVariables[slot].instance_free = true;
    }
}

void Variable_BuiltIn_AddGlobals()
{
    // Taken before the first global is added, so it equals the number of instance variables.
    g_BuiltInInstanceMark = g_BuiltInVariableCount;
    VXL_GLOBAL_VARIABLES(VXL_REGISTER_RW, VXL_REGISTER_RO)
    VXL_SUBSYSTEM_GLOBAL_VARIABLES(VXL_REGISTER_RW, VXL_REGISTER_RO)
    Variable_BuiltIn_InstallBasic();
}

#undef VXL_REGISTER_RW
#undef VXL_REGISTER_RO

bool Variable_BuiltIn_Install(const char* name, BuiltInGetter getter, BuiltInSetter setter)
{
    const int32_t slot = Variable_BuiltIn_Find(name);
    // The setter must agree with the list: one for argument_count, which is RO, is refused and the
    // slot keeps its old accessors.
    if (slot < 0 || !getter || (setter != nullptr) != g_BuiltInVariables[slot].can_set) return false;
    g_BuiltInVariables[slot].getter = getter;
    g_BuiltInVariables[slot].setter = setter;
    return true;
}

void Variable_BuiltIn_Free()
{
    for (BuiltInVariable& v : g_BuiltInVariables) {
        MemoryManager::Free(v.name);
        v = BuiltInVariable{};
    }
    g_BuiltInVariableCount = 0;
    g_GlobalVarFlags.SetLength(0);
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    if (!g_BuiltInNameMap || !name) return -1;
    const CStringMap::Entry* e = g_BuiltInNameMap->Find(name);
    return e ? e->value : -1;
}

const char* Variable_BuiltIn_GetName(int32_t slot)
{
    return slot >= 0 && slot < g_BuiltInVariableCount ? g_BuiltInVariables[slot].name : nullptr;
}

// --- Variables of instances and structs -------------------------------------------

namespace {

// The object's own cell of the slot when it has one: its fixed slot (when
// that holds a value) or its map cell.
RValue* OwnCell(CScriptObject* object, int32_t slot)
{
    // An unset fixed slot counts as no cell, so the map and then the prototypes get their turn.
    if (RValue* fixed = object->FixedSlot(slot); fixed && RValue_GetKind(fixed) != RV_UNSET) return fixed;
    return object->m_variables ? object->m_variables->Find(slot) : nullptr;
}

// The object's own cell of the slot, made when missing.
RValue* OwnCellForWrite(CScriptObject* object, int32_t slot)
{
    // Even an unset fixed slot will do here, as the store is about to fill it.
    if (RValue* fixed = object->FixedSlot(slot)) return fixed;
    return object->FindOrAddVariable(slot);
}

// Replaces the cell's content with a new empty array charged to holder.
void MakeEmptyArray(RValue* cell, CScriptObject* holder)
{
    if (RValue_IsCounted(cell->kind)) RValue_Free(cell);
    ScriptArray* array = Array_Create();
    cell->arr = array;
    cell->flags = 0;
    cell->kind = RV_ARRAY;
    // Tells the collector about the new link from holder to the array.
    if (array) GC_WriteBarrier(holder, array->holder);
}

void MakeUnset(RValue* out)
{
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->i64 = 0;
    out->kind = RV_UNSET;
}

// Sets the current variable holder for the life of the scope.
class HolderScope {
public:
    // Accesses nest, as a property getter can read other variables; the destructor puts the outer
    // holder back, also when an exception passes.
    explicit HolderScope(CScriptObject* holder) : m_saved(g_VariableHolder) { g_VariableHolder = holder; }
    ~HolderScope() { g_VariableHolder = m_saved; }
    HolderScope(const HolderScope&) = delete;
    HolderScope& operator=(const HolderScope&) = delete;

private:
    CScriptObject* m_saved;
};

const char* VariableName(int32_t slot) { return Variable_GetName(slot); }

// While rollback runs, managed instances refuse writes in read-only phases
// and refuse references to unmanaged instances. True when the write was
// refused (and reported).
bool RefusedByRollback(CScriptObject* object, int32_t slot, const RValue* value)
{
    if (!VM_RollbackIsActive() || object->m_objectKind != OBJECT_KIND_INSTANCE || !VM_InstanceObjectIsManaged(object))
        return false;
    // Tested before the value is looked at: in a read-only phase even a plain number is refused.
    if (VM_RollbackReadOnlyDepth() > 0) {
        Error_Raise("Writing to variable '%s' in managed object '%s' which is read-only. %s", VariableName(slot),
                    VM_InstanceGetObjectName(object), VM_RollbackReadOnlyReason());
        return true;
    }
    if (RValue_GetKind(value) != RV_REF) return false;
    // The cast keeps the low half of the reference, where DoPushRef puts its 24-bit number:
    // 0x0100000500000007 gives id 7.
    CInstance* target = VM_InstanceFindById(static_cast<int32_t>(value->i64));
    if (!target || VM_InstanceIsManaged(InstanceAsObject(target))) return false;
    Error_Raise("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                VM_InstanceGetObjectName(InstanceAsObject(target)), VariableName(slot), VM_InstanceGetObjectName(object));
    return true;
}

}  // namespace

// Looks in order at the built-in accessors, the object's own cell and the prototype chain, and the
// first hit wins. Only a write access that finds nothing creates a cell, holding an empty array. A
// hit on a prototype works on the prototype's cell and makes none in the object.
bool Variable_GetValueBySlot(CScriptObject* object, int32_t slot, int32_t index, RValue* out, bool forWrite,
                             bool grow)
{
    if (Variable_IsBuiltInInstanceSlot(object, slot))
        return g_BuiltInVariables[slot].getter(ObjectAsInstance(object), index, out);

    HolderScope holder(object);
    if (RValue* cell = OwnCell(object, slot)) return Array_Access(out, cell, object, index, forWrite, grow);

    // Without a prototype of its own, an object looks at the statics of the
    // code that is running (a constructor's static struct).
    CScriptObject* p = object->m_prototype ? object->m_prototype : Code_CurrentStatics();
    for (; p; p = p->m_prototype) {
        RValue* cell = p->m_variables ? p->m_variables->Find(slot) : nullptr;
        if (!cell) continue;
        // Moves the charge to the prototype that owns the cell; the scope object still restores
        // the holder from before the call.
        g_VariableHolder = p;
        return Array_Access(out, cell, object, index, forWrite, grow);
    }

    // A read that finds nothing creates no cell and raises no error here; unset and false tell the
    // caller.
    if (!forWrite) {
        MakeUnset(out);
        return false;
    }
    RValue* cell = OwnCellForWrite(object, slot);
    if (!cell) return false;
    MakeEmptyArray(cell, g_VariableHolder);
    return Array_Access(out, cell, object, index, forWrite, grow);
}

bool Variable_SetValueBySlot(CScriptObject* object, int32_t slot, int32_t index, RValue* value)
{
    // The refusal has raised its error already, so the write counts as handled and nothing is
    // stored.
    if (RefusedByRollback(object, slot, value)) return true;
    if (Variable_IsBuiltInInstanceSlot(object, slot)) {
        const BuiltInVariable& v = g_BuiltInVariables[slot];
        if (v.can_set) return v.setter(ObjectAsInstance(object), index, value);
        Error_Raise("unable to set built in variable %s\n", v.name);
        return false;
    }

    GCOwnerScope owner(object);
    RValue* cell = object->m_fixedSlots ? object->FixedSlot(slot) : nullptr;
    if (!cell && object->m_variables) cell = object->m_variables->Find(slot);
    if (!cell) {
        // A native property on the direct prototype takes the write itself.
        if (CScriptObject* p = object->m_prototype) {
            RValue* inherited = p->FixedSlot(slot);
            if (!inherited && p->m_variables) inherited = p->m_variables->Find(slot);
            if (inherited && RValue_IsNativeProperty(inherited)) cell = inherited;
        }
    }
    // An ordinary inherited value is not written to: with 10 on the prototype, storing 5 makes an
    // own cell of 5 that hides it, and the prototype keeps 10.
    if (!cell) cell = OwnCellForWrite(object, slot);
    if (!cell) return false;
    RValue_AssignIndexed(cell, value, object, index);
    return true;
}

// --- Global variables -------------------------------------------------------------

namespace {

// The global object's cell of the slot, made when missing; null when the
// global object has no slots.
RValue* GlobalCell(CScriptObject* global, int32_t slot)
{
    if (!global || global->m_slotCount == 0) return nullptr;
    return OwnCellForWrite(global, slot);
}

const char* GlobalName(CScriptObject* global, int32_t slot)
{
    if (slot >= 0 && slot < global->m_slotCount) return VARI_GetGlobalName(slot);
    return Variable_GetName(slot);
}

// An unset global that is named like a function reads as a method value
// that calls it.
bool ReadAsMethod(CScriptObject* global, int32_t slot, RValue* out)
{
    int32_t id;
    const char* name = GlobalName(global, slot);
    if (!name || !Function_Find(name, &id)) return false;
    RValue_NewMethod(out);
    if (Method_SetCallable(static_cast<CScriptMethod*>(out->obj), id)) return true;
    // The half-built method is dropped and out set back to unset, so the caller sees the same
    // state as before.
    CScriptObject::Free(out->obj, false);
    out->obj = nullptr;
    out->kind = RV_UNSET;
    return false;
}

}  // namespace

bool Variable_Global_GetBySlot(int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    CScriptObject* global = Object_GetGlobal();
    RValue* cell = GlobalCell(global, slot);
    if (!cell) return false;
    // A write access needs an array to point into, so a global holding 5 loses it and becomes an
    // empty array.
    if (forWrite && RValue_GetKind(cell) != RV_ARRAY) MakeEmptyArray(cell, global);
    bool result;
    {
        HolderScope holder(global);
        result = Array_Access(out, cell, global, index, forWrite, grow);
    }
    // Runs after the holder is restored; a method found here turns a false from the access into
    // success.
    if (RValue_GetKind(out) == RV_UNSET && ReadAsMethod(global, slot, out)) return true;
    return result;
}

void Variable_Global_SetBySlot(int32_t slot, int32_t index, RValue* value)
{
    CScriptObject* global = Object_GetGlobal();
    if (!global) return;
    GCOwnerScope owner(global);
    RValue* cell = GlobalCell(global, slot);
    if (!cell) return;
    // Saved first because the store may change them.
    const uint32_t flags = cell->flags;
    const uint32_t kind = RValue_GetKind(cell);
    RValue_AssignIndexed(cell, value, global, index);
    // A first store makes the global enumerable, configurable and writable; later ones keep the
    // flags it had.
    cell->flags = kind == RV_UNSET ? (RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE) : flags;
}
