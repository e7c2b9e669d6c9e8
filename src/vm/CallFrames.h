// The frame of a script call and the context's switch into the callee,
// shared by VM_CallScript and the threaded loops' inline call. The inline
// call takes the common case (a checked callee given all its arguments,
// aligned, with room for the frame) without the general call's function
// call, padding and moves; anything else returns null and goes to
// VM_CallScript. Interpreter internals: src/vm only.
#pragma once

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

// Switches the context to the code's entry with the frame and its n
// arguments at base, and gives the call its locals (the given object, or
// its own); returns the callee's stack top.
inline uint8_t* VM_EnterCallee(CExecContext* context, CCodeObject* code, VMCallFrame* frame, uint8_t* base, int32_t n,
                               int32_t entry, CScriptObject* locals)
{
    context->pc = entry;
    context->currentInstr = entry;
    VM_EnterCode(context, code);
    context->frame = frame;
    context->args = reinterpret_cast<RValue*>(base);
    context->argc = n;
    context->nextHandler = code->m_bytecode->m_wordIndex[entry >> 2];
    g_CurrentArgCount = n;
    g_CurrentArgs = context->args;
    VM_SetArrayOwner(context->self);
    ++context->callDepth;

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

// The common script call inline (no locals given, none declared by the
// caller); null when VM_CallScript must make it.
inline uint8_t* VM_CallScriptInline(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context)
{
    const CBytecode* bytecode = code->m_bytecode;
    if (!bytecode || bytecode->m_length <= 0 || g_VMTrace || (code->m_codeFlags & CODE_FLAG_CONSTRUCTOR)) return nullptr;
    const int32_t entry = code->EntryOffset();
    // The entry the check accepted last, and the arguments need no padding
    // and no move to align them.
    if (!VM_EntryVerified(bytecode, entry) || argc < code->m_arguments || (reinterpret_cast<uintptr_t>(argBase) & 7) != 0) {
        return nullptr;
    }
    constexpr int32_t kRoom = 8 + static_cast<int32_t>(sizeof(VMCallFrame));
    if (!VM_StackHasRoom(argBase, context, kRoom) || context->abandoned) return nullptr;
    VMCallFrame* frame = VM_WriteCallFrame(context, argBase, 0);
    return VM_EnterCallee(context, code, frame, argBase, argc, entry, nullptr);
}
