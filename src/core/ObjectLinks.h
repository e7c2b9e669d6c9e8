// What the object model calls in the variable tables and the struct
// built-ins of the virtual machine. Until those are linked in,
// ObjectLinks.cpp supplies weak stand-ins that their own definitions
// replace at link time: no name has an id, and copies are shallow.
#pragma once

#include <cstdint>

class CScriptObject;

// The id of a name, creating a user variable id for a name that has none.
// -1 when no id can be given.
int32_t Variable_GetOrCreateId(const char* name);
// The id of a name without creating one; -1 when it has none.
int32_t Variable_GetId(const char* name);
// The name of an id: null, "<unknown built-in variable>" or
// "<unknown variable>" when it names nothing.
const char* Variable_GetName(int32_t id);
// True once the data file's variable names are loaded (the user variable
// name table exists). Errors before that are fatal.
bool Variable_UserTableExists();

// Copies every member of source into destination with a depth of 1.
void Variable_CopyAllDeep(CScriptObject* destination, CScriptObject* source);

// True while a game runs; dispose methods are only looked up then.
bool World_GameRunning();
