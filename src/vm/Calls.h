// Calls and returns of running code: built-ins, scripts (a frame on the
// value stack, no native recursion), extension functions, ret and exit.
// Main thread only.
#pragma once

#include "core/ScriptObject.h"
#include "vm/Interpreter.h"

#include <cstdint>

// Scripts and extension functions are reached through VM_Hooks()
// (vm/VMHooks.h).

// Switches the context to the script's code with a frame written below its
// argc arguments at argBase (argument 0 lowest); returns the callee's stack
// top. A null code object pushes undefined in place of the arguments.
// Arguments are padded with undefined up to the larger of the code's
// declared count and `declared`.
uint8_t* VM_CallScript(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context,
                       CScriptObject* locals, int32_t declared = 0);
// Removes the current frame and returns to the caller: the position just
// above the callee's arguments.
uint8_t* VM_PopFrame(CExecContext* context);

// The value a ret of the item type returns, taken off the stack (.e:
// undefined, nothing taken); a string item's reference moves into it.
RValue VM_TakeReturnValue(uint8_t** sp, int type);
// The item types whose ret returns through VM_TakeReturnValue as a value
// (any other returns undefined and takes nothing).
inline bool VM_ReturnsItemType(int type)
{
    return (type >= vm::kTypeReal && type <= vm::kTypeString2) || type == vm::kTypeImmediate;
}

// Frees the try records still open in a frame.
void VM_ReleaseTryRecords(VMCallFrame* frame);

// g_VMNewAllowance (vm/VMState.h) is raised around a constructor call by
// `new`; a direct call of a constructor finds it at 0.

// Arguments still where the caller pushed them (maybe 4-byte aligned) go.
void VM_ReleasePushedArguments(uint8_t* sp, int32_t argc);
// Undefined takes the place of the argc arguments at sp; the new top.
uint8_t* VM_ReturnUndefined(uint8_t* sp, int32_t argc);
// Calls a method's native handler (built-in or pointer form) with the
// arguments at argBase; the result replaces them. Neither: "Invalid callv
// target #1".
uint8_t* VM_CallNative(TRoutine builtin, NativeHandler native, CInstance* self, CInstance* other, int32_t argc,
                       uint8_t* argBase, CExecContext* context);
// Calls a script method's code with its own locals (linked to the
// method's enclosing scope when it has one) and the call's self and other,
// the arguments padded up to `declared`; returns the callee's stack top.
uint8_t* VM_CallMethodScript(CCodeObject* code, CInstance* self, CInstance* other, int32_t argc, uint8_t* argBase,
                             CExecContext* context, CScriptObject* scope = nullptr, int32_t declared = 0);
