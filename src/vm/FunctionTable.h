// The built-in function table: every natively written function that scripts
// can call, by name and by index.
//
// Function ids share one number space: built-ins by table index (always
// below 100000), scripts 100000 + index, extension functions 500000 + id,
// -1 none. Main thread only.
#pragma once

#include <cstdint>

#include "core/ScriptObject.h"  // TRoutine
#include "vm/VMState.h"

struct FunctionEntry {
    const char* name;  // not copied: registrars pass literals
    TRoutine handler;
    int32_t argc;      // declared argument count, -1 for any number
};

// Appends an entry and binds the name to it. A name already bound is
// reported ("Function_Add being called twice for the same function name %s");
// the new entry still takes the name, the older one stays callable by index.
void Function_Add(const char* name, TRoutine handler, int32_t argc);
// Replaces the handler of the entry bound to the name; an unbound name changes nothing.
void Function_Replace(const char* name, TRoutine handler);
// Resolves any callable name: scripts, then extension functions, then
// built-ins. False (and id -1) when nothing has the name.
bool Function_Find(const char* name, int32_t* id);

int32_t Function_Count();
// The entry of a built-in id, or null outside 0 .. count - 1.
const FunctionEntry* Function_GetEntry(int32_t id);
// Calls built-in `id` with the current built-in set to it for the duration.
// False (nothing called) when the id is outside the table.
bool Function_Call(int32_t id, RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// g_CurrentBuiltIn (vm/VMState.h) is the built-in being run (read by
// argument messages); the call paths set it around each handler call and
// restore the previous one afterwards.

// Shutdown: frees the entries and empties the name index, so that a restart
// in the same process registers every name afresh under the same indices.
void Function_Shutdown();

// Where names of scripts and extension functions are looked up; installed
// by the script table and the extension loader. Either may be null.
struct CallableNameLookup {
    int32_t (*scriptIndex)(const char* name);        // script index, or -1
    int32_t (*extensionFunction)(const char* name);  // extension function id (0 or more), or -1
};
void Function_SetCallableLookup(const CallableNameLookup& lookup);
const CallableNameLookup& Function_CallableLookup();
// Sets only the extension entry (the script table sets the other).
void Function_SetExtensionLookup(int32_t (*extensionFunction)(const char* name));

// Release mode. A fixed set of built-ins has a checked handler (the one the
// game starts with) and an unchecked one; their registrars hand both over
// here. False when the name is not one of that set.
bool Function_SetCheckedPair(const char* name, TRoutine checked, TRoutine unchecked);
// The body of vxl_release_mode given its argument as a number: release mode
// is on unless the value is below 0.5 (so NaN turns it on). Installs the
// unchecked handlers when on, the checked ones when off.
void Function_SetReleaseMode(double value);
// True while the checked handlers are in force (the grid queries' warnings).
bool Function_ChecksOn();
