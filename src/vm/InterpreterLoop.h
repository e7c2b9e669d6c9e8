// What the fast loop and the debugger-aware loop share (interpreter
// internals: only src/vm/Interpreter*.cpp include this).
#pragma once

#include "vm/Interpreter.h"

// Runs the context's instructions until its code ends at call depth 0, is
// given up, or an exception resumes elsewhere; sp follows the stack top.
using VMInstructionRunner = void (*)(CExecContext* context, uint8_t*& sp);

// Entry, exception handling and result copy around a runner.
void VM_RunLoop(CExecContext* context, RValue* result, VMInstructionRunner run);
// pc reached the end of the code: true when the loop ends; false when a
// called script ended and its caller goes on (its 0 result pushed).
bool VM_EndOfCode(CExecContext* context, uint8_t*& sp);
// Resumes at a catch or finally target that the exception dispatcher set
// for this context. False when the dispatch is for an outer context.
bool VM_ResumeDispatch(CExecContext* context, uint8_t** sp);
// Runs instruction i through its handler, as the plain loop does: the
// context learns where it is, the stack gets its margin. False when the
// code was given up or an exception resumes elsewhere.
bool VM_RunHandler(CExecContext* context, uint8_t*& sp, int32_t i, const int32_t* offsets);
// The 4,096th branch (instruction index `branch`, already run) pumps the
// messages; the context is told where it is first.
void VM_PumpAtBranch(CExecContext* context, const int32_t* offsets, int32_t branch);
