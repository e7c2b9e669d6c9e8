// Script exceptions in the interpreter. A try hook records a try block in
// the running call's frame; a throw (or a runtime error raised natively
// while a try block exists) unwinds the frames above the nearest one and
// the loop resumes at its catch code with the exception value on the
// stack, or at its finally code. Catch and finally targets are checked
// against the code's instruction starts and stack before the jump; a target
// the check refuses is not used.
//
// Conventions of the code around a try block: the hook call's result is
// dropped; the try body ends with the unhook; the catch code starts with
// the exception value where the hook's result was and ends with the unhook
// and finish_catch; the finally code ends with finish_finally. Resuming at
// the catch code leaves the record with its finally target only; resuming
// at the finally code removes it. Main thread only.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>

// True when some running context has, in one of its frames, a try block
// with a catch or finally target the interpreter may resume at.
bool VM_FindTryFrame();

class CExecContext;

// The exception dispatch named this context: pops its frames down to the
// nearest usable try block and sets it to resume there (pc, self, other;
// the stack position and arguments in the pending dispatch). False when it
// has none.
bool VM_UnwindToTry(CExecContext* context);
// Pops the context's running frame (the first frame: only its values go),
// releasing the values its code left on the stack.
void VM_DropFrame(CExecContext* context);

// Opens a try block in the running frame (the object model's openTry).
void VM_OpenTry(int32_t catchTarget, int32_t finallyTarget);
// Fills the interpreter's entries of the object model's hooks (runScript,
// the try entries, callStackText, scriptConstructor, methodForFunction).
void VM_FillObjectHooks();
// The same when they are not in place (every run asks: tests empty them).
inline void VM_InstallObjectHooks()
{
    if (Object_Hooks().openTry != VM_OpenTry) VM_FillObjectHooks();
}
