// The frame of a script call and the context's switch into the callee,
// shared by VM_CallScript and the threaded loops' inline call. The inline
// call takes the common case (a checked callee given all its arguments,
// aligned, with room for the frame) without the general call's function
// call, padding and moves; anything else returns null and goes to
// VM_CallScript. Interpreter internals: src/vm only.
#pragma once

#include "vm/Calls.h"
#include "vm/CodeObject.h"
#include "vm/FrameSlots.h"
#include "vm/HandlerPrep.h"
#include "vm/Interpreter.h"
#include "vm/ProfileMarker.h"

#include <cstdint>

// Writes the header of a call whose argument 0 is at base, from the
// caller's state; pad is the step the arguments were moved down by.
inline VMCallFrame* VM_WriteCallFrame(const CExecContext* context, uint8_t* base, int32_t pad)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(base - sizeof(VMCallFrame));
    const uint8_t* end = context->BlockEnd();
    frame->marker = vm::kFrameMarker;
    frame->savedPc = context->pc;
    frame->savedArgc = context->argc;
    frame->savedFrameOffset = context->frame ? static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(context->frame)) : -1;
    frame->savedLocalsBorrowed = context->localsBorrowed;
    frame->savedArgsOffset = static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(context->args));
    frame->argumentPad = pad;
    frame->savedSelf = context->self;
    frame->savedOther = context->other;
    frame->savedCode = context->code;
    frame->tryRecords = nullptr;
    frame->savedLocals = context->locals;
    frame->savedSlots = context->slots;
    frame->slots = nullptr;
    return frame;
}

// The code a context runs and its bytecode, without the rest of what
// follows from them: the register loop defers that while only its own
// operations run, and completes it (VM_EnterCode) before anything else
// may read the context.
__attribute__((always_inline)) inline void VM_EnterCodeOnly(CExecContext* context, CCodeObject* code)
{
    context->code = code;
    context->bytecode = code->m_bytecode;
}

// Points the context at the callee's entry (`next`: its first operation
// index) with the frame and its n arguments at base; the code is the
// caller's to enter.
__attribute__((always_inline)) inline void VM_SwitchToEntry(CExecContext* context, VMCallFrame* frame, uint8_t* base, int32_t n,
                                                            int32_t entry, int32_t next)
{
    context->pc = entry;
    context->currentInstr = entry;
    context->frame = frame;
    context->args = reinterpret_cast<RValue*>(base);
    context->argc = n;
    context->nextHandler = next;
    g_CurrentArgCount = n;
    g_CurrentArgs = context->args;
    VM_SetArrayOwner(context->self);
    ++context->callDepth;
}

// Switches the context to the code's entry with the frame and its n
// arguments at base, and gives the call its locals (the given object, or
// its own); returns the callee's stack top. Without `codeState`, the code's
// state is the caller's to complete (see VM_EnterCodeOnly); the profiler's
// marker reads only the code's index.
__attribute__((always_inline)) inline uint8_t* VM_EnterCalleeInline(CExecContext* context, CCodeObject* code, VMCallFrame* frame,
                                                                     uint8_t* base, int32_t n, int32_t entry,
                                                                     CScriptObject* locals, bool codeState = true)
{
    // Read before the stores below, which the compiler cannot tell from it.
    const int32_t next = code->m_bytecode->m_wordIndex[entry >> 2];
    if (codeState) {
        VM_EnterCode(context, code);
    } else {
        VM_EnterCodeOnly(context, code);
    }
    VM_SwitchToEntry(context, frame, base, n, entry, next);

    if (!locals && !(code->m_codeFlags & CODE_FLAG_NO_LOCALS)) {
        frame->slots = VM_StartLocals(context, code);
    } else {
        context->locals = locals;
        context->slots = nullptr;
        context->localsBorrowed = 1;
    }
    // The script's marker closes when its frame is popped.
    if (VM_ProfilerActive()) g_VMDebugHooks.profilerBegin(PROFILER_KIND_CODE, code->m_codeIndex);
    return reinterpret_cast<uint8_t*>(frame);
}

// The same where the compiler picks whether to inline it (the general
// call, the fast loop).
inline uint8_t* VM_EnterCallee(CExecContext* context, CCodeObject* code, VMCallFrame* frame, uint8_t* base, int32_t n,
                               int32_t entry, CScriptObject* locals)
{
    return VM_EnterCalleeInline(context, code, frame, base, n, entry, locals);
}

// What of the common script call's conditions stays while the script
// table's epoch does (the check's verdicts change it: CBytecode::VerifyEntry):
// a checked callee given all its arguments.
__attribute__((always_inline)) inline bool VM_CalleeInline(const CCodeObject* code, int32_t entry, int32_t argc)
{
    const CBytecode* bytecode = code->m_bytecode;
    if (!bytecode || bytecode->m_length <= 0 || (code->m_codeFlags & CODE_FLAG_CONSTRUCTOR)) return false;
    // The entry the check accepted last (VM_EntryVerified, a test at a time).
    if (entry != bytecode->m_checkedEntry) return false;
    const VMPrepared* prepared = bytecode->m_prepared;
    return prepared && !prepared->bad && argc >= code->m_arguments;
}

// The rest: the arguments need no padding and no move to align them, there
// is room for the frame, and nothing traces the calls or gave up the code.
__attribute__((always_inline)) inline bool VM_CallRoomInline(const uint8_t* argBase, const CExecContext* context)
{
    if (g_VMTrace || (reinterpret_cast<uintptr_t>(argBase) & 7) != 0) return false;
    constexpr int32_t kRoom = 8 + static_cast<int32_t>(sizeof(VMCallFrame));
    return VM_StackHasRoom(argBase, context, kRoom) && !context->abandoned;
}

// Whether the common script call applies: both of the above (no locals
// given, none declared by the caller). Otherwise VM_CallScript must make it.
__attribute__((always_inline)) inline bool VM_CallsInline(const CCodeObject* code, int32_t entry, int32_t argc,
                                                          const uint8_t* argBase, const CExecContext* context)
{
    return VM_CalleeInline(code, entry, argc) && VM_CallRoomInline(argBase, context);
}

// The common script call inline; null when VM_CallScript must make it.
inline uint8_t* VM_CallScriptInline(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context)
{
    const int32_t entry = code->EntryOffset();
    if (!VM_CallsInline(code, entry, argc, argBase, context)) return nullptr;
    VMCallFrame* frame = VM_WriteCallFrame(context, argBase, 0);
    return VM_EnterCallee(context, code, frame, argBase, argc, entry, nullptr);
}

// What a call leaves behind: its locals (when it made them), try records and
// arguments.
// A light frame has no try records (see below).
__attribute__((always_inline)) inline void VM_ReleaseCallState(CExecContext* context, VMCallFrame* frame, bool light = false)
{
    if (context->locals && context->localsBorrowed == 0) VM_FreeLocals(context->locals);
    if (frame->slots) FrameSlots_Release(context->slotStack, frame->slots);
    if (!light && frame->tryRecords) VM_ReleaseTryRecords(frame);
    // Bounds read once: a release may write anywhere.
    for (RValue *arg = context->args, *end = arg + context->argc; arg < end; ++arg) {
        if (RValue_NeedsRelease(arg)) RValue_Free(arg);
    }
}

// A light frame: the register loop's own script call, made and returned
// while only its operations run. It writes the record but for what the
// register loop's return needs not read back: the caller's self and other
// when the call keeps them (a call by name: a register-only callee changes
// neither), the argument step (none: the arguments are aligned), the try
// records (a try hook is a handler) and the marker of a whole record. A
// method call (`method`) runs the callee with a self and other of its own
// (`self`, `other`): its frame keeps the caller's, and says so. The link,
// the caller's code and position are there, so the call stack reads as it
// does with whole records (its offsets
// count up from the light frame itself rather than from the block's end:
// VM_OuterFrame and VM_FrameArgs read both). Before
// anything but register operations runs, VM_CompleteLightFrames makes them
// whole records (the light frames are always the innermost: a whole record
// is made only once they are complete).
__attribute__((always_inline)) inline uint8_t* VM_EnterLightCallee(CExecContext* context, CCodeObject* code, uint8_t* base,
                                                                    int32_t n, int32_t entry, int32_t resumePc,
                                                                    int32_t resumeIndex, int32_t slotCount, bool method,
                                                                    CInstance* self, CInstance* other)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(base - sizeof(VMCallFrame));
    const uint8_t* at = reinterpret_cast<const uint8_t*>(frame);
    frame->marker = vm::kLightFrameMarker;
    frame->savedPc = resumePc;
    frame->resumeIndex = resumeIndex;
    frame->savedArgc = context->argc;
    // Running code has a frame: its activation writes the first.
    frame->savedFrameOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(context->frame) - at);
    frame->savedLocalsBorrowed = context->localsBorrowed;
    frame->savedArgsOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(context->args) - at);
    frame->savedCode = context->code;
    frame->savedLocals = context->locals;
    frame->savedSlots = context->slots;
    frame->lightMethod = method;
    if (method) {
        frame->savedSelf = context->self;
        frame->savedOther = context->other;
        context->self = self;
        context->other = other;
    }
    // The profiler is off (its marker makes the call a whole record), and
    // the callee's form is made: its slots are one reservation of its count.
    const int32_t next = code->m_bytecode->m_wordIndex[entry >> 2];
    VM_EnterCodeOnly(context, code);
    VM_SwitchToEntry(context, frame, base, n, entry, next);
    if (__builtin_expect(!(code->m_codeFlags & CODE_FLAG_NO_LOCALS), 1)) {
        frame->slots = VM_StartLocalsCounted(context, code, slotCount);
    } else {
        context->locals = nullptr;
        context->slots = nullptr;
        context->localsBorrowed = 1;
        frame->slots = nullptr;
    }
    return reinterpret_cast<uint8_t*>(frame);
}

// Makes the light frames of the context whole records (see above): a call
// by name's self and other are those its callee runs with, the running
// call's or what the next method frame inside it kept.
void VM_CompleteLightFrames(CExecContext* context);
__attribute__((always_inline)) inline void VM_CompleteFrames(CExecContext* context)
{
    if (context->frame && __builtin_expect(context->frame->marker == vm::kLightFrameMarker, 0)) VM_CompleteLightFrames(context);
}

// What both returns take back from the caller's frame record: its position,
// frame, locals, slots and arguments (`end` is the block's end the offsets
// count from).
// With `sign` -1 the offsets count down from `from` (the block's end), with
// 1 up from it (a light frame).
template <int sign>
__attribute__((always_inline)) inline void VM_ResumeCallerAt(CExecContext* context, const VMCallFrame* frame, uint8_t* from,
                                                             int32_t next)
{
    context->pc = frame->savedPc;
    context->nextHandler = next;
    const int32_t frameOffset = frame->savedFrameOffset;
    // A light frame's caller has a frame (see VM_EnterLightCallee); the first frame has none.
    const bool none = sign < 0 && frameOffset < 0;
    context->frame = none ? nullptr : reinterpret_cast<VMCallFrame*>(from + sign * static_cast<ptrdiff_t>(frameOffset));
    context->locals = frame->savedLocals;
    context->slots = frame->savedSlots;
    context->localsBorrowed = frame->savedLocalsBorrowed;
    const int32_t argc = frame->savedArgc;
    RValue* args = reinterpret_cast<RValue*>(from + sign * static_cast<ptrdiff_t>(frame->savedArgsOffset));
    context->argc = argc;
    context->args = args;
    g_CurrentArgCount = argc;
    g_CurrentArgs = args;
}

__attribute__((always_inline)) inline void VM_ResumeCaller(CExecContext* context, const VMCallFrame* frame, CCodeObject* code,
                                                           uint8_t* end)
{
    VM_ResumeCallerAt<-1>(context, frame, end, code->m_bytecode->m_wordIndex[frame->savedPc >> 2]);
}

// The register loop's return from a light frame (VM_PopCallFrame for one):
// what the light frame left out stays as it is; a method call's self and
// other are the caller's again.
__attribute__((always_inline)) inline uint8_t* VM_PopLightFrame(CExecContext* context)
{
    ++g_VMStats.returns;
    VMCallFrame* frame = context->frame;
    --context->callDepth;
    uint8_t* argsEnd = reinterpret_cast<uint8_t*>(context->args) + static_cast<ptrdiff_t>(context->argc) * 16;
    VM_ReleaseCallState(context, frame, true);
    CCodeObject* code = frame->savedCode;
    VM_EnterCodeOnly(context, code);
    VM_ResumeCallerAt<1>(context, frame, reinterpret_cast<uint8_t*>(frame), frame->resumeIndex);
    if (frame->lightMethod) {
        CInstance* self = frame->savedSelf;
        context->self = self;
        context->other = frame->savedOther;
        VM_SetArrayOwner(self);
    }
    return argsEnd;
}

// Removes the current frame and returns to the caller (VM_PopFrame, inline
// for the register loop): the position just above the callee's arguments.
// Without `codeState`, as VM_EnterCallee.
__attribute__((always_inline)) inline uint8_t* VM_PopCallFrame(CExecContext* context, bool codeState = true)
{
    ++g_VMStats.returns;
    VMCallFrame* frame = context->frame;
    if (__builtin_expect(frame->marker != vm::kFrameMarker, 0)) {
        // Only register operations ran since a light call: none returns here.
        VM_CheckFrame(frame);
        VM_CompleteLightFrames(context);
    }
    --context->callDepth;
    if (!frame->savedCode) return reinterpret_cast<uint8_t*>(frame + 1);
    if (VM_ProfilerActive()) g_VMDebugHooks.profilerEnd();

    uint8_t* argsEnd = reinterpret_cast<uint8_t*>(context->args) + static_cast<ptrdiff_t>(context->argc) * 16 +
                       frame->argumentPad;
    VM_ReleaseCallState(context, frame);

    uint8_t* end = context->BlockEnd();
    CInstance* self = frame->savedSelf;
    context->self = self;
    context->other = frame->savedOther;
    // The caller's code, the dispatch state that follows from it, and its pc.
    CCodeObject* code = frame->savedCode;
    if (codeState) {
        VM_EnterCode(context, code);
    } else {
        VM_EnterCodeOnly(context, code);
    }
    VM_ResumeCaller(context, frame, code, end);
    VM_SetArrayOwner(self);
    return argsEnd;
}
