// Method values as callables: which values name something to call, and
// binding a function id into a method object. Main thread only.
#pragma once

#include <cstdint>

class CScriptMethod;
struct RValue;

// True for a method object, or for a number, int32, int64, bool or script
// reference naming an existing built-in or script.
bool Method_IsCallable(const RValue* value);

// Makes a method object call the callable with a function id (a built-in
// index, or 100000 + script index). False when the id names nothing it
// can call.
bool Method_SetCallable(CScriptMethod* method, int32_t functionId);
