// Debug references: named places that hold a script value (a variable of an
// instance or struct, an element of an array, a member of a struct, to any
// depth), read and written by the overlay's debug controls every frame.
// References live in one process-wide table that only grows; a script sees
// one as a typed reference of kind dbgref holding its table index. A
// reference into an instance or struct that has gone reads and writes
// nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CScriptObject;
class CWeakRef;
struct RValue;

constexpr int32_t kDebugRefNoIndex = static_cast<int32_t>(0x80000000u);

struct DebugRef {
    DebugRef* parent = nullptr;    // its value is the container; null: the holder's target is
    DebugRef* indexRef = nullptr;  // its value is the array index
    CWeakRef* holder = nullptr;    // the instance or struct whose variable is named
    int32_t slot = -1;             // variable id, -1 for none
    int32_t index = kDebugRefNoIndex;
    std::string name;
};

// Stores the reference in the first empty entry (or at the end, growing
// the capacity to max(10, count) * 3 / 2 when full); returns its index.
int32_t DebugRef_Add(DebugRef* ref);
int32_t DebugRef_Count();
int32_t DebugRef_Capacity();
// The entry at index, null outside 0 .. count - 1.
DebugRef* DebugRef_At(int32_t index);

// The makers; each returns the new table index. A parent or index
// reference index outside the table gives -1 and makes nothing.
int32_t DebugRef_CreateVariable(const char* name, CScriptObject* target, int32_t slot, int32_t index);
int32_t DebugRef_CreateVariableByRef(const char* name, CScriptObject* target, int32_t slot, int32_t indexRef);
int32_t DebugRef_Create(int32_t parent, int32_t index);
int32_t DebugRef_CreateMember(int32_t parent, int32_t slot, int32_t index);
int32_t DebugRef_CreateElementByRef(int32_t parent, int32_t indexRef);

// Reads the referenced value into out (which holds nothing to release).
// False when the place cannot be reached; out is then what the access left
// (unset for a missing variable) or untouched. Never raises.
bool DebugRef_Read(const DebugRef* ref, RValue* out);
// Writes the value to the referenced place; false when it cannot be
// reached or the write was refused. Never raises.
bool DebugRef_Write(const DebugRef* ref, RValue* value);

// Empties the table (the game's end): every reference is freed and its
// holder let go; the next reference made has index 0.
void DebugRef_FreeAll();

// A dbgref script value for a table index.
void DebugRef_SetResult(RValue& result, int32_t index);

// ref_create.
void DbgRef_RegisterFunctions();
