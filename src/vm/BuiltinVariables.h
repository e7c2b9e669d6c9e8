// The built-in variable table: the engine state that scripts see as
// variables, one slot per name, and the slot-level reads and writes that
// every variable access ends in.
//
// Slots below the instance mark are instance variables, reached only
// through an instance; slots from the mark up are global variables, whose
// accessors the interpreter calls directly. Ids from 100000 up are user
// variables (vm/VariableNames.h). Main thread only.
#pragma once

#include "core/ScriptObject.h"
#include "vm/BuiltinVariableList.h"

#include <cstddef>
#include <cstdint>

class CStringMap;

struct BuiltInVariable {
    char* name;  // a heap copy owned by the entry
    BuiltInGetter getter;
    BuiltInSetter setter;  // null: read only
    bool can_set;          // exactly when there is a setter
    // Registered among the instance's variables but read from no instance
    // (the frame's delta, the asynchronous payloads, device facts).
    bool instance_free;
};

constexpr int32_t kBuiltInVariableCapacity = 500;
// Built-in slots are always at most this: the access paths test it before
// they look at the table.
constexpr int32_t kBuiltInSlotLimit = 9999;

extern BuiltInVariable g_BuiltInVariables[kBuiltInVariableCapacity];
extern int32_t g_BuiltInVariableCount;
extern int32_t g_BuiltInInstanceMark;
// Name -> slot. Keys are the registering code's own texts (string constants).
extern CStringMap* g_BuiltInNameMap;

// Whether the slot of an instance's variable is a built-in one (its getter
// and setter take the access).
inline bool Variable_IsBuiltInInstanceSlot(const CScriptObject* object, int32_t slot)
{
    return slot >= 0 && slot <= kBuiltInSlotLimit && slot < g_BuiltInInstanceMark &&
           object->m_objectKind == OBJECT_KIND_INSTANCE;
}

// A growable byte array.
struct CByteArray {
    int32_t length = 0;
    uint8_t* data = nullptr;  // null when the length is 0

    // Keeps the bytes both lengths share and zeroes the rest; 0 (or less)
    // frees the data.
    void SetLength(int32_t n);
};

// One byte per user variable (index = id - 100000): 1 declares the id a
// global variable.
extern CByteArray g_GlobalVarFlags;

// The object that array operations charge with the arrays they create or
// copy while a variable is read; restored by whoever sets it.
extern CScriptObject* g_VariableHolder;

// Set-up: a new name map (capacity 8) and 500 cleared entries; the variable
// names learn to look built-in names up here.
void Variable_BuiltIn_Init();
// Appends one entry; the table holds 500 ("INTERNAL ERROR: Adding too many
// variables" is shown when it is full, and nothing is added).
void Variable_BuiltIn_Add(const char* name, BuiltInGetter getter, BuiltInSetter setter);
// The 93 instance variables, slots 0 to 92.
void Variable_BuiltIn_AddInstance();
// Sets the instance mark, then registers the global variables and those of
// the platform, rollback and wallpaper services.
void Variable_BuiltIn_AddGlobals();
// Gives a registered variable its subsystem's accessors (a setter exactly
// when scripts may assign the variable). Until then its accessors raise
// "built-in variable %s is not available in this build yet". False (nothing
// changed) for an unknown name or a setter that does not fit. A restart
// registers the table afresh, so subsystems install after it.
bool Variable_BuiltIn_Install(const char* name, BuiltInGetter getter, BuiltInSetter setter);
// One variable's accessors in a subsystem's table of them.
struct BuiltInAccessors {
    const char* name;
    BuiltInGetter getter;
    BuiltInSetter setter;  // null: read only
};
// Installs every entry of a table.
template <size_t N>
void Variable_BuiltIn_InstallAll(const BuiltInAccessors (&table)[N])
{
    for (const BuiltInAccessors& v : table) Variable_BuiltIn_Install(v.name, v.getter, v.setter);
}
// Installs the interpreter's own globals: the constants, the calendar and
// the error state (src/vm/BuiltinGlobalsBasic.cpp).
void Variable_BuiltIn_InstallBasic();
// The running call's arguments (src/vm/BuiltinArgumentVariables.cpp).
void Variable_BuiltIn_InstallArguments();
// Shutdown: frees the names, empties the table and the global flags.
void Variable_BuiltIn_Free();

// The slot of a built-in name, or -1.
int32_t Variable_BuiltIn_Find(const char* name);
// The name of a registered slot, or null.
const char* Variable_BuiltIn_GetName(int32_t slot);

// Reads variable `slot` of an instance or struct: built-in instance
// variables through their getter; other variables from the object, then
// along its prototypes. Not found: for-write makes the object's own cell an
// empty array; otherwise out becomes unset and the result is false.
bool Variable_GetValueBySlot(CScriptObject* object, int32_t slot, int32_t index, RValue* out, bool forWrite,
                             bool grow);
// Writes variable `slot` of an instance or struct (a built-in instance
// variable through its setter; "unable to set built in variable %s\n" when
// it has none).
bool Variable_SetValueBySlot(CScriptObject* object, int32_t slot, int32_t index, RValue* value);

// Reads a variable of the global object. An unset global named like
// something callable reads as a method value that calls it.
bool Variable_Global_GetBySlot(int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow);
// Writes a variable of the global object; a cell written for the first time
// gets the attributes 7, later writes keep what it has.
void Variable_Global_SetBySlot(int32_t slot, int32_t index, RValue* value);
