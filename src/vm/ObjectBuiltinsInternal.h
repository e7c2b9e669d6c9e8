// What the object built-ins share: how a target argument is resolved, the
// result setters, and handlers registered from another file. For this
// folder only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <vector>

class CInstance;
class CScriptObject;

// An object value is its object; any other value is read as an integer:
// -1 self, -2 other, -3 every instance, an instance id, or an object index
// with its children. Only live instances are listed.
std::vector<CScriptObject*> Target_Objects(const RValue* target, CInstance* self, CInstance* other);
// The first of them, or null.
CScriptObject* Target_First(const RValue* target, CInstance* self, CInstance* other);

// Result setters for built-ins (the result is released first).
void Result_SetBool(RValue& result, bool value);
void Result_SetReal(RValue& result, double value);
void Result_SetObject(RValue& result, CScriptObject* object);

// variable_clone (StructClone.cpp).
void F_VariableClone(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The weak-reference built-ins (WeakRefBuiltins.cpp).
void WeakRefBuiltins_Register();
