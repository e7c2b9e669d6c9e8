// Calls and returns of running code: built-ins, scripts (a frame on the
// value stack, no native recursion), extension functions, ret and exit.
// Main thread only.
#pragma once

#include "vm/Interpreter.h"

#include <cstdint>

// Scripts and extension functions are reached through VM_Hooks()
// (vm/VMHooks.h).

// Switches the context to the script's code with a frame written below its
// argc arguments at argBase (argument 0 lowest); returns the callee's stack
// top. A null code object pushes undefined in place of the arguments.
uint8_t* VM_CallScript(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context,
                       CScriptObject* locals);
// Removes the current frame and returns to the caller: the position just
// above the callee's arguments.
uint8_t* VM_PopFrame(CExecContext* context);

// g_VMNewAllowance (vm/VMState.h) is raised around a constructor call by
// `new`; a direct call of a constructor finds it at 0.
