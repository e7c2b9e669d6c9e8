// Object operations: property access through the per-object hooks and the
// prototype chain, accessor pairs, array and "Arguments" elements, the
// shared "Object" and "Function" prototypes, native functions, the callable
// test and function calls, conversions by the script language's rules, the
// default struct printer, error objects, the exception dispatcher and the
// intrinsics (ObjectIntrinsics.cpp). What they need of the interpreter and
// the game world goes through Object_Hooks() (core/ScriptObject.h).
// Main thread only.
#pragma once

#include "core/ScriptObject.h"

#include <vector>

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
bool Object_HasProperty(CScriptObject* object, const char* name);
// Whether a write of the name would be taken (writable bits, setters, the
// extensible flag).
bool Object_CanPut(CScriptObject* object, const char* name);
// A read: an accessor's getter runs with the object as self (one without a
// getter reads undefined); any other value as found; unset when none.
void Object_GetProperty(CScriptObject* object, RValue* out, const char* name);
// A write: refused silently when Object_CanPut is false; a setter found on
// the chain runs; a new member gets flags 7; "Array" and "Arguments"
// objects store numeric names as elements.
void Object_SetProperty(CScriptObject* object, RValue* value, const char* name);

// Accessor pairs (objects of kind 2: variable 0 the getter, 1 the setter).
void Accessor_CallGetter(CScriptObject* self, RValue* out, const RValue* accessor);
void Accessor_CallSetter(CScriptObject* self, RValue* value, const RValue* accessor);

// Elements of "Array" and "Arguments" objects, kept in the fixed slots of
// their element store (variable 1).
void Array_PutProperty(CScriptObject* object, RValue* value, const char* name);
void Object_SetElement(CScriptObject* store, int32_t index, const RValue* value);
void Arguments_GetOwnProperty(CScriptObject* object, RValue* out, const char* name);
void Arguments_PutProperty(CScriptObject* object, RValue* value, const char* name);
// out = a new "Arguments" object: "length", the elements, "callee".
void Arguments_Create(RValue* out, CScriptMethod* function, int32_t argc, const RValue* args);

// The object a value denotes: its object; an instance id or object index
// (numbers, bools, int32, int64, object and instance references) through
// the world's instances; null otherwise.
CScriptObject* RValue_ToObject(const RValue* value);

// --- Shared objects ----------------------------------------------------------

// The "Object" prototype, made on first use and rooted.
CScriptObject* Object_CreatePrototype();
// result = a new plain struct of class "Object" chained to the "Object"
// prototype.
CScriptObject* Object_NewPlain(RValue* result);
// The prototype of native functions ("Function"), made on first use.
CScriptObject* Function_GetPrototype();
// A native function object of class "Function" with a "length" member.
CScriptMethod* Function_MakeNative(TRoutine handler, int32_t length);
// The declared "length" of a function object (0 when it has none, or an
// open count).
int32_t Function_DeclaredLength(CScriptMethod* function);
// Calls a built-in handler with at least `declared` arguments: the missing
// ones are undefined. The given cells are lent to the handler as they are
// (moved into the longer array and back), so it sees and changes the
// caller's values as a call without padding would.
void Function_CallPadded(TRoutine handler, int32_t declared, RValue& result, CInstance* self, CInstance* other,
                         int32_t argc, RValue* args);
// The has-instance hook of native functions: 0 no, 1 yes, 2 the function
// has no prototype object to look for.
int Function_HasInstance(CScriptMethod* function, const RValue* lhs);

// The global object (set by the loader); self and other of engine-made calls.
CScriptObject* Object_GetGlobal();
void Object_SetGlobal(CScriptObject* global);
// The global-scope object (set by the loader beside the global object).
CScriptObject* Object_GetGlobalScope();
void Object_SetGlobalScope(CScriptObject* scope);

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
// ScriptFunction_InvokeValue with other = self.
int ScriptFunction_InvokeIfCallable(CScriptObject* self, RValue* result, const RValue* function, int32_t argc,
                                    RValue* args);

// --- Conversions ---------------------------------------------------------------

// 0 done, 1 failed, 2 exception pending.
int F_JS_ToPrimitive(RValue* out, const RValue* value, int hint);
int Object_DefaultValue(CScriptObject* object, RValue* out, int hint);
// out becomes a new string: the script text of the value.
int JS_ToString(RValue* out, const RValue* value);
// out becomes the number of the value (an int64 for hexadecimal text past
// the int32 range, or any hexadecimal text with keep64); other kinds
// (arrays, pointers, vectors, unset) leave out alone and fail.
int JS_ToNumber(RValue* out, const RValue* value, bool keep64);
bool JS_SameValue(const RValue* a, const RValue* b);

// The members a script lists of an object, in order: the set members of
// its own map, then the native properties (accessors: the members of the
// engine's structs) that its prototypes give it under other ids. Names
// are not filtered.
std::vector<int32_t> Struct_ListedMemberIds(const CScriptObject* object);
// out (released first) = the member of the id as a reader of the object
// sees it, found on the object or its prototype chain: a native property
// through its getter; unset when there is none.
void Struct_ReadMember(RValue* out, CScriptObject* object, int32_t id);

// "{ name : value, ... }" of a struct into result (a new string).
void Struct_DefaultToString(RValue* result, CScriptObject* object);
// The native "toString" of the shared prototypes: Struct_DefaultToString of self.
void Struct_ToStringHandler(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// --- Error objects, exceptions and intrinsics (ObjectIntrinsics.cpp) ----------

// A new plain object of class "Error": "message" (the text of the value),
// "name", "callstack", and as variable 0 a prototype object whose
// "constructor" points back.
void Error_CreateObject(const char* name, RValue* out, const RValue* message);
// Copies the value into the pending exception and dispatches it.
void Exception_ThrowValue(const RValue* value);
// Throws an "Error" object named "ReferenceError" with the message.
void Exception_ThrowReferenceError(const char* message);
// Hands the pending exception to the interpreter's handler search; when no
// try block takes it, the pending flag is cleared and it is reported: a
// runtime error struct is thrown on natively, anything else raised as
// "Unable to find a handler for exception ...".
void Exception_Dispatch();
// The pending exception is handled: the flag is cleared and the value let
// go (nothing roots it, so it must not outlive the code that caught it).
void Exception_Finish();

// Set while `new` runs a constructor, so that the interpreter lets a
// constructor run (a direct call of one is refused).
extern bool g_ObjectConstructing;

// Registers the intrinsics through the function table's add routine
// (argument count -1: any).
using IntrinsicAdd = void (*)(const char* name, TRoutine handler, int32_t argc);
void InitIntrinsicFunctions(IntrinsicAdd add);

// A value released when the scope ends (temporaries of calls and
// conversions that must not leak when a script error passes through).
struct ScopedRValue {
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    ScopedRValue() = default;
    ScopedRValue(const ScopedRValue&) = delete;
    ScopedRValue& operator=(const ScopedRValue&) = delete;
    ~ScopedRValue() { RValue_Free(&v); }
};
