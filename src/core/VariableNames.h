// Variable ids and names.
//
// Ids 0..99999 are built-in variable slots (and, from the game's variable
// table, positions in the global name list, which share that range);
// 100000 + n is user variable name n; -1 is none. Main thread only.
#pragma once

#include <cstdint>

#include "core/StringMap.h"

// Variable id base of user variables.
constexpr int32_t kUserVariableBase = 100000;
// The array index of an access that has none (the whole variable), everywhere
// in the runtime.
constexpr int32_t kNoIndex = static_cast<int32_t>(0x80000000u);

// Growable pointer vector.
struct PtrVector {
    int32_t capacity = 0;
    int32_t count = 0;
    void** items = nullptr;

    // n equal to the capacity changes nothing; 0 frees the array (count and
    // capacity become 0); otherwise the array is reallocated to n entries,
    // new entries zero-filled.
    void SetCapacity(int32_t n);
};

// What the names need of the built-in variable table; the table installs it.
// Without one, no name is a built-in.
struct BuiltInVariableNames {
    int32_t (*findSlot)(const char* name);  // the slot of the name, or -1
    const char* (*slotName)(int32_t slot);  // the slot's name, null when not a registered slot
};
void Variable_SetBuiltInNames(const BuiltInVariableNames& names);

// The game file's variable table format: the newer one keeps user names in
// a table with a name map, the older one in a plain list. Newer by default.
void Variable_SetNewerFormat(bool newer);

// Empties the global name list and the user variable name table, sizes them
// for the given counts and makes a new user variable name map (capacity 8).
void VARI_InitTables(int32_t globalCount, int32_t nameCount);
// Forgets the global and user names (game end, restart).
void VARI_FreeTables();
// True between VARI_InitTables and VARI_FreeTables.
bool Variable_UserTableExists();
// Appends a name to the global name list (the loader, in the order the
// variable table declares the globals); returns its position.
int32_t VARI_AddGlobalName(const char* name);
// The name at a position of the global name list, or null.
const char* VARI_GetGlobalName(int32_t position);
// Resolves a declared name (newer format): global, user, built-in, or new.
int32_t VARI_FindOrAddName(const char* name);
// Resolves a declared name (older format): built-in, listed, or new.
int32_t Variable_FindOrAddInstanceName(const char* name);

int32_t Variable_GetId(const char* name);
int32_t Variable_GetOrCreateId(const char* name);
// The name of an id; "<unknown built-in variable>" or "<unknown variable>"
// for ids that name nothing; null for a table entry never filled.
const char* Variable_GetName(int32_t id);
// Entries of the user variable name table (filled or not): ids 100000 up.
int32_t VariableNames_Count();
// The user variable map entry {id, name, hash} of a name, or null.
const CStringMap::Entry* UserVariable_FindByName(const char* name);
// The debugger's lookup: built-ins for every scope kind, user variables for
// kinds 0, 1, 2 and 4.
int32_t Variable_GetIdForKind(const char* name, int32_t scopeKind);

// Appends a name to the user variable name table, growing it by half when
// full; returns the new entry's index. The table takes the pointer over: it
// must be a copy made with the memory manager (MemoryManager::StrDup).
int32_t VariableNames_Add(const char* name);
