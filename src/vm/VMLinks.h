// What the argument getters and conversions ask of parts of the engine that
// are linked in after them: the game world and the interpreter's call path. VMLinks.cpp supplies weak stand-ins that their
// own definitions replace at link time.
#pragma once

#include <cstdint>

class CScriptObject;
struct RValue;

// The id of an instance (an object of kind 1).
int32_t Instance_GetId(const CScriptObject* instance);

// True for a method object, or for a number, int32, int64, bool or script
// reference naming an existing built-in or script.
bool Method_IsCallable(const RValue* value);
