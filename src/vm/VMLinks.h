// What the argument getters, conversions and the variable slots ask of
// parts of the engine that are linked in after them: the game world, the
// interpreter's calls, the script table and rollback. VMLinks.cpp supplies
// weak stand-ins that their own definitions replace at link time.
#pragma once

#include <cstdint>

class CInstance;
class CScriptMethod;
class CScriptObject;
struct RValue;

// The id of an instance (an object of kind 1).
int32_t Instance_GetId(const CScriptObject* instance);

// True for a method object, or for a number, int32, int64, bool or script
// reference naming an existing built-in or script.
bool Method_IsCallable(const RValue* value);

// Makes a method object call the callable with a function id (a built-in
// index, 100000 + script index, 500000 + extension function). False when
// the id names nothing it can call.
bool Method_SetCallable(CScriptMethod* method, int32_t functionId);

// --- Rollback and managed instances ------------------------------------------

// True while rollback runs the game.
bool Rollback_IsActive();
// Above 0 while managed objects are read-only, with the reason text.
int32_t Rollback_ReadOnlyDepth();
const char* Rollback_ReadOnlyReason();
// Whether an instance's object type is marked managed.
bool Instance_ObjectIsManaged(const CScriptObject* instance);
// Whether an instance carries the managed flag.
bool Instance_IsManaged(const CScriptObject* instance);
// The name of an instance's object type.
const char* Instance_GetObjectName(const CScriptObject* instance);
// The live instance with the id, or null.
CInstance* Instance_FindById(int32_t id);

// --- Dates -----------------------------------------------------------------

// True when dates break down as local time (the default), false for UTC.
bool Date_IsLocalTimeZone();
