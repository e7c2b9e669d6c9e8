// Calls and returns of running code: built-ins, scripts (a frame on the
// value stack, no native recursion), extension functions, ret and exit.
// Main thread only.
#pragma once

#include "vm/Interpreter.h"

#include <cstdint>

// The script table as calls see it (installed by the script table): true
// when the index names a script, with its code object (null: it has none).
using ScriptLookupFn = bool (*)(int32_t index, CCodeObject** code);
void VM_SetScriptLookup(ScriptLookupFn lookup);

// Switches the context to the script's code with a frame written below its
// argc arguments at argBase (argument 0 lowest); returns the callee's stack
// top. A null code object pushes undefined in place of the arguments.
uint8_t* VM_CallScript(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context,
                       CScriptObject* locals);
// Removes the current frame and returns to the caller: the position just
// above the callee's arguments.
uint8_t* VM_PopFrame(CExecContext* context);

// Raised around a constructor call by `new`; a direct call of a constructor
// finds it at 0.
extern int32_t g_VMNewAllowance;

// The extension layer's entry for ids from 500001 (number = id - 500000);
// false when no extension function has the number.
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t number, int32_t argc, RValue* args,
                            RValue* result);
