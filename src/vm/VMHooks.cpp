#include "vm/VMHooks.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/Instruction.h"
#include "vm/VMState.h"

namespace {

VMHooks g_hooks;

}  // namespace

VMHooks& VM_Hooks() { return g_hooks; }

void VM_ResetHooks() { g_hooks = VMHooks{}; }

int32_t VM_InstanceGetId(const CScriptObject* instance)
{
    auto id = Object_Hooks().instanceId;
    return id && instance ? id(const_cast<CScriptObject*>(instance)) : -1;
}

CInstance* VM_InstanceFindById(int32_t id) { return g_hooks.instanceFindById ? g_hooks.instanceFindById(id) : nullptr; }

bool VM_InstanceObjectIsManaged(const CScriptObject* instance)
{
    return g_hooks.instanceObjectIsManaged && g_hooks.instanceObjectIsManaged(instance);
}

bool VM_InstanceIsManaged(const CScriptObject* instance)
{
    return g_hooks.instanceIsManaged && g_hooks.instanceIsManaged(instance);
}

const char* VM_InstanceGetObjectName(const CScriptObject* instance)
{
    return g_hooks.instanceGetObjectName ? g_hooks.instanceGetObjectName(instance) : "<undefined>";
}

bool VM_ReadOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    if (g_hooks.readOnTarget) return g_hooks.readOnTarget(target, slot, index, out, forWrite, grow);
    g_VariableNoInstance = true;
    return false;
}

// Without a world no target names an instance: the messages of a write
// that finds none.
bool VM_WriteOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value)
{
    if (g_hooks.writeOnTarget) return g_hooks.writeOnTarget(target, slot, index, value);
    if (target >= 0 && target < vm::kScriptIdBase) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", target, "(null)");
    } else if (target >= vm::kScriptIdBase) {
        Error_Raise("Unable to find any instance for object index '%d'", target);
    }
    return false;
}

CInstance* VM_FirstInstanceOf(int32_t target)
{
    auto find = Object_Hooks().findInstance;
    return find ? ObjectAsInstance(find(target)) : nullptr;
}

void VM_CollectInstances(int32_t target, void (*add)(CInstance* instance, void* data), void* data)
{
    if (g_hooks.collectInstances) g_hooks.collectInstances(target, add, data);
}

const char* VM_ObjectName(int32_t objectIndex) { return g_hooks.objectName ? g_hooks.objectName(objectIndex) : nullptr; }

bool VM_ScriptLookup(int32_t index, CCodeObject** code)
{
    *code = nullptr;
    return g_hooks.scriptLookup && g_hooks.scriptLookup(index, code);
}

CScriptEntry* VM_ScriptEntry(int32_t index) { return g_hooks.scriptEntry ? g_hooks.scriptEntry(index) : nullptr; }

bool VM_ExtensionCall(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args, RValue* result)
{
    return g_hooks.extensionCall && g_hooks.extensionCall(self, other, number, argc, args, result);
}

bool VM_RollbackIsActive() { return g_hooks.rollbackIsActive && g_hooks.rollbackIsActive(); }

int32_t VM_RollbackReadOnlyDepth() { return g_hooks.rollbackReadOnlyDepth ? g_hooks.rollbackReadOnlyDepth() : 0; }

const char* VM_RollbackReadOnlyReason()
{
    return g_hooks.rollbackReadOnlyReason ? g_hooks.rollbackReadOnlyReason() : "";
}

bool VM_DateIsLocalTimeZone() { return !g_hooks.dateIsLocalTimeZone || g_hooks.dateIsLocalTimeZone(); }
