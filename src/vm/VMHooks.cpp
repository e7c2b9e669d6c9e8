#include "vm/VMHooks.h"

namespace {

VMHooks g_hooks;

}  // namespace

VMHooks& VM_Hooks() { return g_hooks; }

void VM_ResetHooks() { g_hooks = VMHooks{}; }

int32_t VM_InstanceGetId(const CScriptObject* instance)
{
    return g_hooks.instanceGetId ? g_hooks.instanceGetId(instance) : -1;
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
