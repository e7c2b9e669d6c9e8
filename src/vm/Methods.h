// Method values as callables: which values name something to call, and
// binding a function id into a method object. Main thread only.
#pragma once

#include <cstdint>

class CCodeObject;
class CExecContext;
class CInstance;
class CScriptMethod;
class CScriptObject;
struct RValue;

// The game's method-other option (on unless the options chunk turns it
// off): a script method called on a self value, and a bound method called
// from native code, get the caller's self as other. A callable given as a
// bare function number never does.
extern bool g_MethodCallerAsOther;

// True for a method object, or for a number, int32, int64, bool or script
// reference naming an existing built-in or script.
bool Method_IsCallable(const RValue* value);

// Makes a method object call the callable with a function id (a built-in
// index, or 100000 + script index). False when the id names nothing it
// can call.
bool Method_SetCallable(CScriptMethod* method, int32_t functionId);

// call.v: the callable on top, the self value below it, then argc
// arguments; returns the new stack top (the callee's frame for a script
// method, else the result in place of the arguments).
uint8_t* VM_CallValue(int32_t argc, uint8_t* sp, CExecContext* context);

// The script code of a call.v that needs nothing of VM_CallValue but the
// switch of self and other (`self`, `other`: what the call runs with): a
// method object of script code with no members (so no bound arguments and
// no declared count), no scope, locals that go to slots, on a self value
// that names its object without a look-up. Null for any other call, which
// VM_CallValue makes. The callee's own checks are the caller's to make.
CCodeObject* Method_LightCallee(const RValue& callable, const RValue& selfValue, CExecContext* context,
                                CInstance** self, CInstance** other);

// The statics struct of a script id (100000 + script index, made on first
// use); null below 100000 or for an id that names no script.
CScriptObject* Statics_GetForScript(int32_t functionId);

// Static inheritance (@@CopyStatic@@): the running function's statics get
// those of the script id as their prototype.
void Statics_Inherit(int32_t scriptId);
// @@SetStatic@@: self's prototype becomes the running function's statics.
void Statics_SetOn(CScriptObject* self);

// Runs a callable for native code with the arguments (pointers to
// values); the result is cleared first. Returns result.
RValue* Method_Call(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args,
                    const RValue* callable);
