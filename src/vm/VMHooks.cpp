/*
 * Forwards the interpreter's questions to the entries of g_VMHooks, or to the object model's own
 * hooks for instance ids and first instances. Each wrapper tests its entry first and answers with
 * a fixed default when it is null, so callers need no test of their own. The script epoch sits
 * beside the table because replacing the hooks can change what a script index finds.
 */
#include "vm/VMHooks.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/Instruction.h"
#include "vm/VMState.h"

VMHooks g_VMHooks;

uint32_t g_VMScriptEpoch = 1;

void VM_ScriptsChanged()
{
    // After 4294967295 the counter wraps to 0 and is moved on to 1, so 0 can never match a current
    // epoch.
    if (++g_VMScriptEpoch == 0) g_VMScriptEpoch = 1;
}

void VM_ResetHooks()
{
    // The table is emptied before the epoch moves, so code objects kept under the old epoch no
    // longer count as current.
    g_VMHooks = VMHooks{};
    VM_ScriptsChanged();
}

int32_t VM_InstanceGetId(const CScriptObject* instance)
{
    auto id = Object_Hooks().instanceId;
    // A null instance gives -1 as well, without reaching the hook.
    return id && instance ? id(const_cast<CScriptObject*>(instance)) : -1;
}

CInstance* VM_InstanceFindById(int32_t id) { return g_VMHooks.instanceFindById ? g_VMHooks.instanceFindById(id) : nullptr; }

bool VM_InstanceObjectIsManaged(const CScriptObject* instance)
{
    return g_VMHooks.instanceObjectIsManaged && g_VMHooks.instanceObjectIsManaged(instance);
}

bool VM_InstanceIsManaged(const CScriptObject* instance)
{
    return g_VMHooks.instanceIsManaged && g_VMHooks.instanceIsManaged(instance);
}

const char* VM_InstanceGetObjectName(const CScriptObject* instance)
{
    return g_VMHooks.instanceGetObjectName ? g_VMHooks.instanceGetObjectName(instance) : "<undefined>";
}

bool VM_ReadOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow)
{
    if (g_VMHooks.readOnTarget) return g_VMHooks.readOnTarget(target, slot, index, out, forWrite, grow);
    // The flag is set in addition to returning false, and out is left untouched.
    g_VariableNoInstance = true;
    return false;
}

// Without a world no target names an instance: the messages of a write
// that finds none.
bool VM_WriteOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value)
{
    if (g_VMHooks.writeOnTarget) return g_VMHooks.writeOnTarget(target, slot, index, value);
    // Targets from 0 up to kScriptIdBase get the message with a name, and those from kScriptIdBase
    // up the one without. A negative target raises nothing here and just returns false.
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
    if (g_VMHooks.collectInstances) g_VMHooks.collectInstances(target, add, data);
}

const char* VM_ObjectName(int32_t objectIndex) { return g_VMHooks.objectName ? g_VMHooks.objectName(objectIndex) : nullptr; }

bool VM_ScriptLookup(int32_t index, CCodeObject** code)
{
    *code = nullptr;
    // The code was cleared above, so a caller sees null rather than an old pointer when there is
    // no hook.
    return g_VMHooks.scriptLookup && g_VMHooks.scriptLookup(index, code);
}

CScriptEntry* VM_ScriptEntry(int32_t index) { return g_VMHooks.scriptEntry ? g_VMHooks.scriptEntry(index) : nullptr; }

bool VM_ExtensionCall(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args, RValue* result)
{
    return g_VMHooks.extensionCall && g_VMHooks.extensionCall(self, other, number, argc, args, result);
}


int32_t VM_RollbackReadOnlyDepth() { return g_VMHooks.rollbackReadOnlyDepth ? g_VMHooks.rollbackReadOnlyDepth() : 0; }

const char* VM_RollbackReadOnlyReason()
{
    return g_VMHooks.rollbackReadOnlyReason ? g_VMHooks.rollbackReadOnlyReason() : "";
}

// The test is inverted, unlike the other yes-or-no hooks, because here a missing entry must answer
// true.
bool VM_DateIsLocalTimeZone() { return !g_VMHooks.dateIsLocalTimeZone || g_VMHooks.dateIsLocalTimeZone(); }
