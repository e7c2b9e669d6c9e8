// What the interpreter asks of the layers above it: the game world's
// instances, the script table, extension functions, rollback's read-only
// state and the date time zone. Those layers fill VM_Hooks() when they
// start; an entry left null gives the default written beside it, which is
// what a build without that layer sees. Main thread only.
#pragma once

#include <cstdint>

class CCodeObject;
class CInstance;
class CScriptObject;
class CScriptEntry;
struct RValue;

struct VMHooks {
    // --- Instances (default: there are none) ---------------------------------
    // (An instance's id and the first instance a number denotes are the
    // object model's world entries, Object_Hooks(): core asks for them too.)
    // The live instance with the id. Default null.
    CInstance* (*instanceFindById)(int32_t id) = nullptr;
    // Whether an instance's object type is marked managed. Default false.
    bool (*instanceObjectIsManaged)(const CScriptObject* instance) = nullptr;
    // Whether an instance carries the managed flag. Default false.
    bool (*instanceIsManaged)(const CScriptObject* instance) = nullptr;
    // The name of an instance's object type. Default "<undefined>".
    const char* (*instanceGetObjectName)(const CScriptObject* instance) = nullptr;

    // Reads variable `slot` of the instance(s) a target names (0..99999 an
    // object index, 100000 and up an instance id, -3 all), as
    // Variable_GetValueOnTarget describes. Default: no instance (the
    // no-instance flag is set, false).
    bool (*readOnTarget)(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow) = nullptr;
    // Writes it into every instance the target names, as
    // Variable_SetValueOnTarget describes. Default: no instance exists.
    bool (*writeOnTarget)(int32_t target, int32_t slot, int32_t index, RValue* value) = nullptr;
    // Calls add for every live instance a with target names (-3 the room's
    // instances, 0..99999 an object index with its children), each once, in
    // collection order. Default: none.
    void (*collectInstances)(int32_t target, void (*add)(CInstance* instance, void* data), void* data) = nullptr;
    // The name of the object type with the index, or null. Default null.
    const char* (*objectName)(int32_t objectIndex) = nullptr;

    // --- Scripts (default: there are none) -------------------------------------
    // True when the index names a script, with its code object (null: it
    // has none). Default false.
    bool (*scriptLookup)(int32_t index, CCodeObject** code) = nullptr;
    // The script table's record of script `index`. Default null.
    CScriptEntry* (*scriptEntry)(int32_t index) = nullptr;
    // Whoever changes what scriptLookup answers calls VM_ScriptsChanged.

    // --- Extensions (default: no extension functions) ------------------------
    // Calls extension function `number` (id - 500000); false when no
    // function has the number. Default false.
    bool (*extensionCall)(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args,
                          RValue* result) = nullptr;

    // --- Rollback (default: inactive) ------------------------------------------
    // The flag that is true while rollback runs the game: read by every
    // store into an instance, so a flag rather than a call. Default none
    // (inactive).
    const bool* rollbackActive = nullptr;
    // Above 0 while managed objects are read-only. Default 0.
    int32_t (*rollbackReadOnlyDepth)() = nullptr;
    // Why they are read-only. Default "".
    const char* (*rollbackReadOnlyReason)() = nullptr;

    // --- Dates -------------------------------------------------------------------
    // True when dates break down as local time, false for UTC. Default true.
    bool (*dateIsLocalTimeZone)() = nullptr;
};

extern VMHooks g_VMHooks;
inline VMHooks& VM_Hooks() { return g_VMHooks; }
// Empties every entry (shutdown, tests).
void VM_ResetHooks();

// The hooks as the interpreter calls them: each gives its default when its
// entry is empty. VM_InstanceGetId and VM_FirstInstanceOf ask the object
// model's world entries (instanceId, findInstance).
int32_t VM_InstanceGetId(const CScriptObject* instance);
CInstance* VM_InstanceFindById(int32_t id);
bool VM_InstanceObjectIsManaged(const CScriptObject* instance);
bool VM_InstanceIsManaged(const CScriptObject* instance);
const char* VM_InstanceGetObjectName(const CScriptObject* instance);
bool VM_ReadOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow);
bool VM_WriteOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value);
CInstance* VM_FirstInstanceOf(int32_t target);
void VM_CollectInstances(int32_t target, void (*add)(CInstance* instance, void* data), void* data);
const char* VM_ObjectName(int32_t objectIndex);
bool VM_ScriptLookup(int32_t index, CCodeObject** code);
// The script table's epoch: moved (never to 0) whenever a script's code
// object may have changed or gone (scripts prepared or freed, the hooks
// replaced), so a call site may keep the code object it found while the
// epoch stays.
extern uint32_t g_VMScriptEpoch;
void VM_ScriptsChanged();
CScriptEntry* VM_ScriptEntry(int32_t index);
bool VM_ExtensionCall(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args, RValue* result);
inline bool VM_RollbackIsActive()
{
    const bool* active = g_VMHooks.rollbackActive;
    return active && *active;
}
int32_t VM_RollbackReadOnlyDepth();
const char* VM_RollbackReadOnlyReason();
bool VM_DateIsLocalTimeZone();
