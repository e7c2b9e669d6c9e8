// The script calls running at a moment, as text: for error reports and
// allocation tracking (one text of lines "name:line"), and for scripts
// (debug_get_callstack). Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Every level of every context, innermost first, one "name:line\n" each;
// "allocated_outside_vm:-1" when no code runs. The caller frees the text
// with MemoryManager::Free.
char* VM_GetCallStackText();
// The same lines written straight to a file descriptor through fixed
// buffers, for crash handlers: a fault can stop a thread while it holds the
// allocator's lock, and an allocation there would never return.
void VM_WriteCallStack(int fd);
// "Failing function is\n" and the name of the code running innermost, each
// on its line, the same way; nothing when no code runs.
void VM_WriteFailingFunction(int fd);

// debug_get_callstack([maximum]): an array of up to maximum (default 100)
// level texts, innermost first, followed by the number 0.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void CallStack_RegisterFunctions();
