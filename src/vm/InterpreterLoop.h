// What the fast loop and the debugger-aware loop share (interpreter
// internals: only src/vm/Interpreter*.cpp include this).
#pragma once

#include "vm/CallFrames.h"
#include "vm/Calls.h"
#include "vm/Interpreter.h"
#include "vm/Methods.h"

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
// messages; the context is told where it is, and what follows from its
// code, first.
void VM_PumpAtBranch(CExecContext* context, const int32_t* offsets, int32_t branch);

// What the threaded loops share. sp is the loop's stack top, spOut the
// caller's copy of it: written before anything that may throw, so that an
// exception sees the stack of the instruction that raised.

// Instruction i through its handler. False: the loop returns.
inline bool VM_LoopGeneral(CExecContext* context, uint8_t*& sp, uint8_t*& spOut, int32_t i, const int32_t* offsets)
{
    spOut = sp;
    const bool goOn = VM_RunHandler(context, sp, i, offsets);
    spOut = sp;
    return goOn;
}

// Counts a branch run or passed at instruction index `at`; true when it
// was the 4,096th and the messages were pumped.
inline bool VM_LoopCountBranch(CExecContext* context, const int32_t* offsets, int32_t at, uint8_t* sp, uint8_t*& spOut)
{
    if (__builtin_expect((++g_VMBranchCount & 4095u) != 0, 1)) return false;
    spOut = sp;
    VM_PumpAtBranch(context, offsets, at);
    return true;
}

// ret.v of instruction i into script code: the frame goes, the value takes
// the place of the callee's arguments. The caller's tables are read afresh.
inline void VM_LoopReturn(CExecContext* context, uint8_t*& sp, uint8_t*& spOut, int32_t i, const int32_t* offsets)
{
    const RValue v = vm::StackGet<RValue>(sp);
    context->currentInstr = offsets[i];
    spOut = sp;
    sp = VM_PopFrame(context) - sizeof(RValue);
    vm::StackPut(sp, v);
    spOut = sp;
}

// The call of instruction i without its handler decoding it again: the
// script's code (null: the value below the arguments is called); the
// context learns where the call is, the callee's frame takes over. False
// when an exception resumes in an outer context: the loop returns.
__attribute__((always_inline)) inline bool VM_LoopCall(CExecContext* context, uint8_t*& sp, uint8_t*& spOut, int32_t i, const int32_t* offsets,
                        CCodeObject* code, int32_t argc)
{
    context->currentInstr = offsets[i];
    context->pc = offsets[i + 1];
    context->nextHandler = i + 1;
    spOut = sp;
    uint8_t* top = code ? VM_CallScriptInline(code, argc, sp, context) : nullptr;
    if (!top) top = code ? VM_CallScript(code, argc, sp, context, nullptr) : VM_CallValue(argc, sp, context);
    sp = top;
    spOut = sp;
    const bool goOn = !__builtin_expect(g_VMPendingDispatch.pending, 0) || VM_ResumeDispatch(context, &sp);
    spOut = sp;
    return goOn;
}
