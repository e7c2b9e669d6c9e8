#include "vm/Calls.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "vm/ArgGetters.h"
#include "vm/CallFrames.h"
#include "vm/CodeObject.h"
#include "vm/FrameSlots.h"
#include "vm/FunctionTable.h"
#include "vm/HandlerPrep.h"
#include "vm/Methods.h"
#include "vm/ProfileMarker.h"
#include "core/GCOwnerStack.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace vm;

namespace {

bool FindScript(int32_t index, CCodeObject** code) { return VM_ScriptLookup(index, code); }

// Arguments handed to native code as an RValue array: an int32 left below
// them on the stack may leave them 4-byte aligned; there is room below the
// stack top to move them down.
RValue* AlignArguments(uint8_t* sp, int32_t argc)
{
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) return reinterpret_cast<RValue*>(sp);
    memmove(sp - 4, sp, static_cast<size_t>(argc) * sizeof(RValue));
    return reinterpret_cast<RValue*>(sp - 4);
}

void ReleasePushedArguments(uint8_t* sp, int32_t argc) { VM_ReleasePushedArguments(sp, argc); }

// A call that cannot be made: its arguments go (nothing else would
// release them), then the fatal error ends the code.
uint8_t* FailCall(CExecContext* context, uint8_t* sp, int32_t argc, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
uint8_t* FailCall(CExecContext* context, uint8_t* sp, int32_t argc, const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    ReleasePushedArguments(sp, argc);
    Error_FatalVM(context, "%s", message);
    return sp;
}

void ReleaseArguments(RValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) RValue_Free(&args[i]);
}

// Releases the arguments and puts the result in the deepest one's slot (a
// new slot when there were none); returns the new stack top.
uint8_t* ReplaceArguments(uint8_t* sp, RValue* args, int32_t argc, const RValue& result)
{
    ReleaseArguments(args, argc);
    uint8_t* slot = sp + (static_cast<ptrdiff_t>(argc) - 1) * static_cast<ptrdiff_t>(sizeof(RValue));
    StackPut(slot, result);
    return slot;
}

// After a native call returns: the context is current again and the result
// replaces the arguments, unless an exception dispatch now owns the stack.
uint8_t* FinishNativeCall(uint8_t* sp, RValue* args, int32_t argc, RValue& result, CExecContext* context)
{
    VM_MakeCurrent(context);
    if (g_VMPendingDispatch.pending) {
        // The exception path resumes elsewhere: the call's own values go.
        ReleaseArguments(args, argc);
        RValue_Free(&result);
        return sp;
    }
    context->nativeTop = nullptr;  // only a call in progress has one
    return ReplaceArguments(sp, args, argc, result);
}

// A built-in's handler inside its profiler marker.
__attribute__((noinline)) void CallHandlerProfiled(const FunctionEntry* entry, int32_t id, RValue& result,
                                                   CExecContext* context, int32_t argc, RValue* args)
{
    const ProfileMarker marker(PROFILER_KIND_BUILTIN, id);
    entry->handler(result, context->self, context->other, argc, args);
}

uint8_t* CallBuiltin(int32_t id, int32_t argc, uint8_t* sp, CExecContext* context, bool ownerless)
{
    const FunctionEntry* entry = Function_GetEntry(id);
    if (!entry || !entry->handler) return FailCall(context, sp, argc, "call to non-existent function %d", id);
    RValue result = MakeUndefined();
    context->nativeTop = sp + static_cast<ptrdiff_t>(argc) * 16;
    RValue* args = AlignArguments(sp, argc);
    const FunctionEntry* previous = g_CurrentBuiltIn;
    g_CurrentBuiltIn = entry;
    if (ownerless) GC_PushOwner(nullptr);
    try {
        if (VM_ProfilerActive()) {
            CallHandlerProfiled(entry, id, result, context, argc, args);
        } else {
            entry->handler(result, context->self, context->other, argc, args);
        }
    } catch (...) {
        // The arguments are the call's: nothing else will release them.
        ReleaseArguments(args, argc);
        RValue_Free(&result);
        if (ownerless) GC_PopOwner();
        g_CurrentBuiltIn = previous;
        throw;
    }
    if (ownerless) GC_PopOwner();
    g_CurrentBuiltIn = previous;
    return FinishNativeCall(sp, args, argc, result, context);
}

uint8_t* CallExtension(int32_t id, int32_t argc, uint8_t* sp, CExecContext* context)
{
    RValue result = MakeUndefined();
    context->nativeTop = sp + static_cast<ptrdiff_t>(argc) * 16;
    RValue* args = AlignArguments(sp, argc);
    try {
        VM_ExtensionCall(context->self, context->other, id - kExtensionIdBase, argc, args, &result);
    } catch (...) {
        ReleaseArguments(args, argc);
        RValue_Free(&result);
        throw;
    }
    return FinishNativeCall(sp, args, argc, result, context);
}

uint8_t* CallScriptId(int32_t id, int32_t argc, uint8_t* sp, CExecContext* context)
{
    if (id == kScriptByArgumentId) {
        // The script to call is the first argument; the others pass on.
        if (argc < 1) return FailCall(context, sp, argc, "call to non-existent script\n");
        RValue first = StackGet<RValue>(sp);
        try {
            id = QZGI32(&first, 0);
        } catch (...) {
            ReleasePushedArguments(sp, argc);
            throw;
        }
        RValue_Free(&first);
        sp += sizeof(RValue);
        --argc;
    }
    CCodeObject* code;
    if (!FindScript(id - kScriptIdBase, &code)) return FailCall(context, sp, argc, "call to non-existent script\n");
    return VM_CallScript(code, argc, sp, context, nullptr);
}

// The check's verdict on the entry, cached by the last call into it.
bool EntryAccepted(const CBytecode* bytecode, int32_t entry)
{
    return entry == bytecode->m_checkedEntry && bytecode->m_prepared && !bytecode->m_prepared->bad;
}

}  // namespace

void VM_ReleaseTryRecords(VMCallFrame* frame)
{
    for (VMTryRecord* r = frame->tryRecords; r;) {
        VMTryRecord* next = r->next;
        MemoryManager::Free(r);
        r = next;
    }
    frame->tryRecords = nullptr;
}

namespace {

// Code that has nothing to run: undefined takes the arguments' place.
uint8_t* ReturnUndefined(uint8_t* sp, int32_t argc) { return VM_ReturnUndefined(sp, argc); }

constexpr int32_t kPointerArgs = 32;

// A native handler of the pointer form gets the arguments as pointers.
void CallPointerForm(NativeHandler handler, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args)
{
    RValue* fixed[kPointerArgs];
    RValue** pointers = argc <= kPointerArgs ? fixed
                                             : static_cast<RValue**>(MemoryManager::AllocOrRaise(
                                                   static_cast<size_t>(argc) * sizeof(RValue*), __FILE__, __LINE__, false));
    for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
    try {
        handler(self, other, result, argc, pointers);
    } catch (...) {
        if (pointers != fixed) MemoryManager::Free(pointers);
        throw;
    }
    if (pointers != fixed) MemoryManager::Free(pointers);
}

}  // namespace

void VM_ReleasePushedArguments(uint8_t* sp, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) {
        RValue v = StackGet<RValue>(sp + i * sizeof(RValue));
        RValue_Free(&v);
    }
}

uint8_t* VM_ReturnUndefined(uint8_t* sp, int32_t argc)
{
    VM_ReleasePushedArguments(sp, argc);
    uint8_t* slot = sp + (static_cast<ptrdiff_t>(argc) - 1) * static_cast<ptrdiff_t>(sizeof(RValue));
    StackPut(slot, MakeUndefined());
    return slot;
}

uint8_t* VM_CallNative(TRoutine builtin, NativeHandler native, CInstance* self, CInstance* other, int32_t argc,
                       uint8_t* argBase, CExecContext* context)
{
    if (!builtin && !native) {
        VM_ReleasePushedArguments(argBase, argc);
        Error_Raise("Invalid callv target #1");
        return VM_ReturnUndefined(argBase, 0);
    }
    RValue result = MakeUndefined();
    context->nativeTop = argBase + static_cast<ptrdiff_t>(argc) * 16;
    RValue* args = AlignArguments(argBase, argc);
    GCOwnerScope owner(nullptr);
    try {
        if (builtin) {
            builtin(result, self, other, argc, args);
        } else {
            CallPointerForm(native, self, other, &result, argc, args);
        }
    } catch (...) {
        ReleaseArguments(args, argc);
        RValue_Free(&result);
        throw;
    }
    return FinishNativeCall(argBase, args, argc, result, context);
}

uint8_t* VM_CallMethodScript(CCodeObject* code, CInstance* self, CInstance* other, int32_t argc, uint8_t* argBase,
                             CExecContext* context, CScriptObject* scope, int32_t declared)
{
    const bool ownLocals = code && !(code->m_codeFlags & CODE_FLAG_NO_LOCALS);
    // Locals that need nothing but the call itself go to slots, as a plain
    // call's do: no enclosing scope to link, none kept past the return.
    const bool inSlots = ownLocals && !scope && !(code->m_codeFlags & CODE_FLAG_KEEP_LOCALS) && context->slotStack;
    CScriptObject* locals = ownLocals && !inSlots ? Locals_Create(code->m_locals) : nullptr;
    if (locals) locals->m_prev = scope;
    const int32_t depth = context->callDepth;
    uint8_t* top;
    try {
        top = VM_CallScript(code, argc, argBase, context, locals, declared);
    } catch (...) {
        // Refused before the frame took the locals (a constructor called
        // directly, no room for the frame): nobody else would free them.
        VM_FreeLocals(locals);
        throw;
    }
    if (context->callDepth == depth) {
        if (locals) VM_FreeLocals(locals);
        return top;
    }
    if (locals && !(code->m_codeFlags & CODE_FLAG_KEEP_LOCALS)) {
        context->localsBorrowed = 0;
    } else {
        Locals_LeaveToCollector(locals);
    }
    context->self = self;
    context->other = other;
    VM_SetArrayOwner(self);
    return top;
}

uint8_t* VM_CallScript(CCodeObject* code, int32_t argc, uint8_t* argBase, CExecContext* context, CScriptObject* locals,
                       int32_t declaredByCaller)
{
    CBytecode* bytecode = code ? code->m_bytecode : nullptr;
    if (!bytecode || bytecode->m_length <= 0) return ReturnUndefined(argBase, argc);
    if (g_VMTrace) g_DebugConsole.Output("script call = %s\n", code->m_name ? code->m_name : "");
    if (code->m_codeFlags & CODE_FLAG_CONSTRUCTOR) {
        const bool direct = --g_VMNewAllowance < 0;
        ++g_VMNewAllowance;
        if (direct) {
            try {
                Error_Raise("calling a constructor directly - constructors should only be called using new");
            } catch (...) {
                ReleasePushedArguments(argBase, argc);
                throw;
            }
        }
    }
    const int32_t entry = code->EntryOffset();
    if (!EntryAccepted(bytecode, entry) && !bytecode->VerifyEntry(entry)) {
        return FailCall(context, argBase, argc, "Malformed bytecode in %s: %s",
                        code->m_name ? code->m_name : "<unknown>", bytecode->Error());
    }

    // Room for the padding arguments, an alignment step and the frame.
    const int32_t declared = std::max({code->m_arguments, declaredByCaller, 0});
    const int32_t n = std::max(argc, declared);
    const int64_t need = static_cast<int64_t>(n - argc) * 16 + 8 + static_cast<int64_t>(sizeof(VMCallFrame));
    // A call that cannot be made leaves its arguments to nobody else.
    const int32_t room = static_cast<int32_t>(std::min<int64_t>(need, g_VMStackLimit));
    if (!VM_StackHasRoom(argBase, context, room)) {
        try {
            argBase = VM_GrowStack(argBase, context, kStackGrowStep, room);
        } catch (...) {
            ReleasePushedArguments(argBase, argc);
            throw;
        }
    }
    if (context->abandoned) {
        ReleasePushedArguments(argBase, argc);
        return argBase;
    }

    // Arguments lie 8-byte aligned for the code's built-ins; the frame
    // remembers the step so the return finds the caller's slots.
    uint8_t* argsEnd = argBase + static_cast<ptrdiff_t>(argc) * 16;
    uint8_t* base = argsEnd - static_cast<ptrdiff_t>(n) * 16;
    const int32_t pad = (reinterpret_cast<uintptr_t>(base) & 7) ? 4 : 0;
    base -= pad;
    if (base != argBase) memmove(base, argBase, static_cast<size_t>(argc) * 16);
    for (int32_t i = argc; i < n; ++i) StackPut(base + static_cast<ptrdiff_t>(i) * 16, MakeUndefined());

    VMCallFrame* frame = VM_WriteCallFrame(context, base, pad);
    return VM_EnterCallee(context, code, frame, base, n, entry, locals);
}

uint8_t* VM_PopFrame(CExecContext* context) { return VM_PopCallFrame(context); }

void VM_CompleteLightFrames(CExecContext* context)
{
    uint8_t* end = context->BlockEnd();
    CInstance* self = context->self;
    CInstance* other = context->other;
    VMCallFrame* outer;
    for (VMCallFrame* f = context->frame; f && f->marker == kLightFrameMarker; f = outer) {
        // Its offsets from the block's end, as a whole record's.
        outer = VM_OuterFrame(context, f);
        const RValue* args = VM_FrameArgs(context, f);
        f->savedFrameOffset = outer ? static_cast<int32_t>(end - reinterpret_cast<uint8_t*>(outer)) : -1;
        f->savedArgsOffset = static_cast<int32_t>(end - reinterpret_cast<const uint8_t*>(args));
        f->marker = kFrameMarker;
        f->argumentPad = 0;
        if (f->lightMethod) {
            self = f->savedSelf;
            other = f->savedOther;
        } else {
            f->savedSelf = self;
            f->savedOther = other;
        }
        f->lightMethod = 0;
        f->tryRecords = nullptr;
    }
}

RValue VM_TakeReturnValue(uint8_t** sp, int type)
{
    RValue v = MakeUndefined();
    switch (type) {
    case kTypeReal:
        v = MakeReal(StackGet<double>(*sp));
        break;
    case kTypeFloat:
        v = MakeReal(StackGet<float>(*sp));
        break;
    case kTypeInt32:
        v = MakeReal(StackGet<int32_t>(*sp));
        break;
    case kTypeInt64:
        v.i64 = StackGet<int64_t>(*sp);
        v.kind = RV_INT64;
        break;
    case kTypeBool:
        v = MakeReal(StackGet<int32_t>(*sp) != 0 ? 1.0 : 0.0);
        v.kind = RV_BOOL;
        break;
    case kTypeString:
    case kTypeString2:
        v.str = StackGet<ScriptString*>(*sp);
        v.kind = RV_STRING;
        break;
    case kTypeVariable:
        v = StackGet<RValue>(*sp);
        break;
    default:
        return v;  // .e: undefined, nothing popped
    }
    *sp += kStackSize[type];
    return v;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const int32_t argc = Instr_Immediate(word);
    switch (Instr_Type1(word)) {
    case kTypeInt32: {
        const int32_t id = StackGet<int32_t>(operand);
        if (id < kScriptIdBase) return CallBuiltin(id, argc, sp, context, false);
        if (id <= kExtensionIdBase) return CallScriptId(id, argc, sp, context);
        return CallExtension(id, argc, sp, context);
    }
    case kTypeVariable:
        return VM_CallValue(argc, sp, context);
    default:
        Error_FatalVM(context, "DoCall :: Execution Engine type error");
        return sp;
    }
}

uint8_t* DoCallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    CCodeObject* code;
    if (!FindScript(StackGet<int32_t>(operand) - kScriptIdBase, &code)) {
        return FailCall(context, sp, Instr_Immediate(word), "call to non-existent script\n");
    }
    return VM_CallScript(code, Instr_Immediate(word), sp, context, nullptr);
}

uint8_t* DoCallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    return CallBuiltin(StackGet<int32_t>(operand), Instr_Immediate(word), sp, context, true);
}

namespace {

// A stack value as its two 8-byte halves. The instruction before a return
// usually wrote the value as two 8-byte stores: one 16-byte load of it
// would wait for both to retire instead of forwarding from them.
struct ValueWords {
    uint64_t low;
    uint64_t high;
};

inline ValueWords LoadWords(const uint8_t* at)
{
    ValueWords w;
    std::memcpy(&w.low, at, 8);
    std::memcpy(&w.high, at + 8, 8);
    // Keeps the compiler from fusing the halves into one wide load.
    asm("" : "+r"(w.low), "+r"(w.high));
    return w;
}

inline void StoreWords(uint8_t* at, ValueWords w)
{
    std::memcpy(at, &w.low, 8);
    std::memcpy(at + 8, &w.high, 8);
}

}  // namespace

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const int type = Instr_Type1(word);
    if (type == kTypeVariable && context->callDepth > 0 && !(VM_Facts(context) & VM_FACT_DEAD_ITEMS)) {
        // The common return of a value from a nested call.
        const ValueWords v = LoadWords(sp);
        uint8_t* slot = VM_PopFrame(context) - sizeof(RValue);
        StoreWords(slot, v);
        return slot;
    }
    const RValue v = VM_TakeReturnValue(&sp, type);
    // Whatever the code left below its value goes with the frame.
    if (VM_Facts(context) & VM_FACT_DEAD_ITEMS) {
        VM_ReleaseItems(context, VM_StackStateNow(context), type == kTypeImmediate ? 0 : 1, sp);
    }
    if (context->callDepth == 0) {
        // The value stays on top as the result, as a whole value.
        sp -= sizeof(RValue);
        StackPut(sp, v);
        context->resultState = 1;
        context->pc = context->codeLength;
        return sp;
    }
    uint8_t* slot = VM_PopFrame(context) - sizeof(RValue);
    StackPut(slot, v);
    return slot;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const bool dead = (VM_Facts(context) & VM_FACT_DEAD_ITEMS) != 0;
    const int32_t node = dead ? VM_StackStateNow(context) : 0;
    if (context->callDepth == 0) {
        // A value on top is the result; the rest is released.
        context->resultState = VM_StackTopIsValue(context, node) ? 1 : 0;
        if (dead) {
            const int32_t kept = context->resultState;
            VM_ReleaseItems(context, node, kept, sp + kept * static_cast<int32_t>(sizeof(RValue)));
        }
        context->pc = context->codeLength;
        return sp;
    }
    if (dead) VM_ReleaseItems(context, node, 0, sp);
    uint8_t* slot = VM_PopFrame(context) - sizeof(RValue);
    StackPut(slot, MakeUndefined());
    return slot;
}
