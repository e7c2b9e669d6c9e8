// Object operations: the property hooks of plain objects, the shared
// "Object" and "Function" prototypes, native functions, the callable test
// and function calls, conversion to text, and the default struct printer.
// Main thread only.
#pragma once

#include "core/ScriptObject.h"

class CScriptMethod;

// --- Property hooks of plain objects ---------------------------------------

// The own map cell of the name copied into out; unset when there is none.
void Object_DefaultGetOwnProperty(CScriptObject* object, RValue* out, const char* name);
// out becomes a bool: whether the member is gone.
void Object_DefaultDeleteProperty(CScriptObject* object, RValue* out, const char* name, bool strict);
// 1 done, 0 rejected, 2 rejected with strict set.
int Object_DefaultDefineOwnProperty(CScriptObject* object, const char* name, RValue* value, bool strict);

// Along the object and then each prototype, the first get-own-property hook
// result that is not unset; unset when none.
void Object_FindProperty(CScriptObject* object, RValue* out, const char* name);

// --- Shared objects ----------------------------------------------------------

// The "Object" prototype, made on first use and rooted.
CScriptObject* Object_CreatePrototype();
// The prototype of native functions ("Function"), made on first use.
CScriptObject* Function_GetPrototype();
// A native function object of class "Function" with a "length" member.
CScriptMethod* Function_MakeNative(TRoutine handler, int32_t length);
// The has-instance hook of native functions: 0 no, 1 yes, 2 the function
// has no prototype object to look for.
int Function_HasInstance(CScriptMethod* function, const RValue* lhs);

// The global object (set by the loader); self and other of engine-made calls.
CScriptObject* Object_GetGlobal();
void Object_SetGlobal(CScriptObject* global);

// Forgets the shared prototypes and the global object (before the collector
// destroys them at game change, and between tests).
void Object_ForgetSharedObjects();

// --- Calls ------------------------------------------------------------------

// The pending script exception.
extern RValue g_PendingException;
extern bool g_ExceptionPending;

bool JS_IsCallable(const RValue* value);
// Calls a function object: 0, or 2 when an exception is pending afterwards.
int ScriptFunction_Invoke(CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod* function,
                          int32_t argc, RValue* args);
// 1 when the value is not a callable object, else as ScriptFunction_Invoke
// with the function's bound self in place of self when it has one.
int ScriptFunction_InvokeValue(CScriptObject* self, CScriptObject* other, RValue* result, const RValue* function,
                               int32_t argc, RValue* args);

// --- Conversions ---------------------------------------------------------------

// 0 done, 1 failed, 2 exception pending.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int Object_DefaultValue(CScriptObject* object, RValue* out, int hint);
// out becomes a new string: the script text of the value.
int JS_ToString(RValue* out, const RValue* value);
bool JS_SameValue(const RValue* a, const RValue* b);

// "{ name : value, ... }" of a struct into result (a new string).
void Struct_DefaultToString(RValue* result, CScriptObject* object);
// The native "toString" of the shared prototypes: Struct_DefaultToString of self.
void Struct_ToStringHandler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
