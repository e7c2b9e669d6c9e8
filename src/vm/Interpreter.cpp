#include "vm/Interpreter.h"

#include "core/DebugConsole.h"
#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/ScriptObject.h"
#include "os/MessagePump.h"
#include "vm/Calls.h"
#include "vm/Exceptions.h"
#include "core/ObjectOps.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/FastOps.h"
#include "vm/FrameSlots.h"
#include "vm/HandlerPrep.h"
#include "vm/InterpreterDebug.h"
#include "vm/InterpreterLoop.h"
#include "vm/Listing.h"
#include "vm/ProfileMarker.h"
#include "vm/StackPool.h"
#include "vm/ValueMakers.h"
#include "vm/Methods.h"
#include "vm/RegisterForm.h"
#include "vm/VMHooks.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace vm;

VMState g_VM;

const VMHandler g_VMHandlers[kOperationCount] = {
    DoPush,    DoPushLocal, DoPushGlobal,    DoPushBuiltin,   DoPushI, DoPop,   DoDup,   DoConv,
    DoMul,     DoDiv,       DoRem,           DoMod,           DoAdd,   DoSub,   DoAnd,   DoOr,
    DoXor,     DoNeg,       DoNot,           DoShl,           DoShr,   DoSet,   DoB,     DoBt,
    DoBf,      DoCall,      DoPushEnv,       DoPopEnv,        DoRet,   DoExit,  DoPopNull, DoPopNull,
};

namespace {

// Script code run from native code run from script code... each level costs
// native stack, so the nesting has a bound.
constexpr int32_t kMaxNesting = 1024;

bool InBlock(const void* p, const uint8_t* block, int32_t size)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= block && b <= block + size;
}

template <class T>
T* Rebase(T* p, const uint8_t* oldBlock, uint8_t* newBase)
{
    return reinterpret_cast<T*>(newBase + (reinterpret_cast<const uint8_t*>(p) - oldBlock));
}

void ReleaseBlock(uint8_t* block)
{
    if (!VMStackPool_Release(block)) MemoryManager::Free(block);
}

void ReleaseValues(RValue* values, int32_t count)
{
    auto* at = reinterpret_cast<uint8_t*>(values);
    for (int32_t i = 0; i < count; ++i, at += sizeof(RValue)) {
        RValue v = StackGet<RValue>(at);
        RValue_Free(&v);
    }
}

}  // namespace

bool VM_ResumeDispatch(CExecContext* context, uint8_t** sp)
{
    VMPendingDispatch& d = g_VMPendingDispatch;
    if (d.target != context) return false;
    if (!VM_UnwindToTry(context)) {
        // The search said it was here: the code cannot go on.
        d.pending = false;
        d.target = nullptr;
        RValue_Free(&d.value);
        d.value = MakeUndefined();
        VM_AbandonCode(context);
        return false;
    }
    *sp = d.stackPosition - sizeof(RValue);
    StackPut(*sp, d.value);
    d.value = MakeUndefined();
    d.pending = false;
    d.target = nullptr;
    g_CurrentArgCount = context->argc = d.argc;
    g_CurrentArgs = context->args = d.args;
    context->nativeTop = nullptr;
    // The stack is now the one the target instruction starts with: should
    // the pump below end the code, its items are released from there (the
    // throwing instruction's items went as the frame was unwound).
    context->currentInstr = context->pc;
    context->betweenInstructions = true;
    // Code can loop through its own handler (throw, catch, throw again)
    // without a branch instruction: the resume counts as one, so that such
    // a loop still pumps the messages.
    VM_CountBranch();
    context->betweenInstructions = false;
    return true;
}

namespace {

// A runtime error raised natively inside the loop: when a try block exists
// it becomes a script exception and the loop resumes at its handler (true);
// otherwise it passes on. sp is the stack top before the failing
// instruction.
bool CatchInScript(CExecContext* context, const ZAVOZIrorezedu& raised, uint8_t** sp)
{
    if (context->abandoned || !VM_FindTryFrame()) return false;
    context->nativeTop = context->betweenInstructions ? *sp : VM_UntouchedTop(context, *sp);
    Exception_ThrowValue(&raised.m_value);
    return g_VMPendingDispatch.pending;
}

// --- What the error report reads ----------------------------------------------

CExecContext* ContextAt(int32_t index)
{
    CExecContext* c = g_pCurrentExec;
    while (c && index-- > 0) c = c->outer;
    return c;
}

// The report asks for the frames one after another, so the walk goes on
// from the last one asked for instead of starting over each time.
VMCallFrame* FrameAt(CExecContext* context, int32_t index)
{
    VMFrameWalk& last = g_VM.frameWalk;
    VMCallFrame* f = context->frame;
    int32_t at = 0;
    if (last.head == context->frame && last.block == context->stackBlock && last.index >= 0 && last.index <= index) {
        f = static_cast<VMCallFrame*>(last.frame);
        at = last.index;
    }
    for (; f && at < index; ++at) f = VM_OuterFrame(context, f);
    last = {context->frame, context->stackBlock, at, f};
    return f;
}

void DescribeSite(ErrorCodeSite* out, const char* name, CBytecode* positions, const char* source, int32_t at,
                  std::string* fileKeep, std::string* lineKeep)
{
    out->codeName = name;
    out->hasPositions = positions != nullptr;
    if (!positions) return;
    const CodePosition* p = Code_FindPosition(positions->Positions(), positions->PositionCount(), at);
    char* file = nullptr;
    out->line = Code_GetLineNumber(p, source, &file);
    if (file) {
        *fileKeep = file;
        MemoryManager::Free(file);
        out->fileName = fileKeep->c_str();
    }
    *lineKeep = Code_GetSourceLine(p, source);
    out->sourceLine = lineKeep->c_str();
}

int32_t HookContextCount()
{
    int32_t n = 0;
    for (CExecContext* c = g_pCurrentExec; c; c = c->outer) ++n;
    return n;
}

int32_t HookFrameCount(int32_t index)
{
    CExecContext* c = ContextAt(index);
    return c ? c->callDepth : 0;
}

void HookDescribeContext(int32_t index, ErrorCodeSite* out)
{
    // The current context's site is read after the others are described.
    const int k = index == 0 ? 0 : 1;
    // Through the code: the register loop may not have completed the
    // context's copies of its name and positions when something raises.
    if (CExecContext* c = ContextAt(index); c && c->code) {
        const CCodeObject* code = c->code;
        DescribeSite(out, code->m_name, code->m_positions, code->m_source, c->currentInstr, &g_VM.siteFile[k],
                     &g_VM.siteLine[k]);
    }
}

void HookDescribeFrame(int32_t index, int32_t frame, ErrorCodeSite* out)
{
    CExecContext* c = ContextAt(index);
    VMCallFrame* f = c ? FrameAt(c, frame) : nullptr;
    if (f && f->savedCode) {
        const CCodeObject* code = f->savedCode;
        DescribeSite(out, code->m_name, code->m_positions, code->m_source, f->savedPc, &g_VM.siteFile[2],
                     &g_VM.siteLine[2]);
    }
}

void InstallErrorHooks()
{
    VM_InstallObjectHooks();
    ErrorHooks& h = Error_Hooks();
    if (h.abandonCode == VM_AbandonCode) return;
    h.contextCount = HookContextCount;
    h.frameCount = HookFrameCount;
    h.describeContext = HookDescribeContext;
    h.describeFrame = HookDescribeFrame;
    h.abandonCode = VM_AbandonCode;
}

void ListCode(const CCodeObject* code)
{
    const ListingSource source = Code_ListingSource(code);
    for (int32_t at = 0; at < source.length;) at = Code_DisassembleInstruction(source, at);
}

// One run of CCodeObject::Execute, from taking a stack block to giving it
// back. Leaving the scope by any path - the normal end, an early return or
// a native exception passing through - unwinds the frames, frees the
// locals and the block and takes the context out of the chain.
class Activation {
public:
    Activation(CExecContext* context, uint8_t* block)
        : m_context(context), m_savedArgs(g_CurrentArgs), m_savedArgCount(g_CurrentArgCount),
          m_savedOwnerCount(g_GCOwnerStack.count), m_savedBuiltIn(g_CurrentBuiltIn),
          m_savedArrayOwner(CurrentArrayOwner)
    {
        context->stackBlock = block;
        context->blockSize = kStackBlockSize;
        ++g_VM.nesting;
        context->outer = g_pCurrentExec;
        if (context->outer) context->outer->inner = context;
        g_pCurrentExec = context;
    }
    ~Activation()
    {
        const bool unwinding = m_unwinding;
        Finish(unwinding);
        if (!unwinding) return;
        g_GCOwnerStack.count = std::min(g_GCOwnerStack.count, m_savedOwnerCount);
        g_CurrentBuiltIn = m_savedBuiltIn;
    }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

    // A native exception is leaving the activation (told by the catch that
    // passes it on: cheaper per run than asking the runtime).
    void Unwinding() { m_unwinding = true; }

private:
    // unwinding: an exception or a given-up code left the frames in the
    // middle of instructions.
    void Finish(bool unwinding)
    {
        CExecContext& c = *m_context;
        // An exception resumes in an outer context: this one's frames go
        // with the values their code left.
        if (!unwinding && g_VMPendingDispatch.pending && g_VMPendingDispatch.target != &c) {
            for (;;) {
                const bool first = c.callDepth == 0;
                VM_DropFrame(&c);
                if (first) break;
            }
        }
        // A script error passing through knows the running frame's top
        // (nativeTop) and, frame by frame, each caller's: they are released
        // from their tops down, with-frames included. Otherwise each
        // frame's items are found from its start, up to a with-frame.
        uint8_t* top = unwinding ? c.nativeTop : nullptr;
        unwinding = unwinding || c.abandoned;
        for (;;) {
            if (top) {
                VM_ReleaseFrameDownTo(&c, top, nullptr);
            } else if (unwinding) {
                VM_ReleaseFrameOnError(&c);
            }
            c.betweenInstructions = false;
            if (c.callDepth == 0) break;
            uint8_t* callerTop = VM_PopFrame(&c);
            if (top) top = callerTop;
            c.currentInstr = VM_InstructionBefore(&c, c.pc);  // the call
        }
        c.nativeTop = nullptr;
        VM_FreeWithLists(&c);
        if (c.frame) VM_ReleaseTryRecords(c.frame);  // the first frame's
        ReleaseValues(c.args, c.argc);
        c.args = nullptr;
        c.argc = 0;
        if (c.locals && c.localsBorrowed == 0) VM_FreeLocals(c.locals);
        c.locals = nullptr;
        c.slots = nullptr;
        if (c.slotStack && c.frame && c.frame->slots) FrameSlots_Release(c.slotStack, c.frame->slots);
        ReleaseBlock(c.stackBlock);
        c.stackBlock = nullptr;
        g_pCurrentExec = c.outer;
        if (c.outer) c.outer->inner = nullptr;
        // The outermost code has ended: an exception it left pending (a
        // finally block left by exit or return) ends with it. Kept, it
        // would be thrown by the next finally block of any code, after the
        // collector had freed what it holds (nothing roots it).
        if (!c.outer) Exception_Finish();
        g_CurrentArgs = m_savedArgs;
        g_CurrentArgCount = m_savedArgCount;
        // The code that started this run goes on as the array owner it was
        // (a new instance's Create event must not leave its own behind).
        CurrentArrayOwner = m_savedArrayOwner;
        --g_VM.nesting;
    }

    CExecContext* m_context;
    RValue* m_savedArgs;
    int32_t m_savedArgCount;
    int32_t m_savedOwnerCount;
    const FunctionEntry* m_savedBuiltIn;
    int64_t m_savedArrayOwner;
    bool m_unwinding = false;
};

}  // namespace

void VM_InstallHooks() { InstallErrorHooks(); }

// Code at depth 0 ran off its end: a whole value on top is the result, the
// rest is released.
static uint8_t* TakeEndResult(CExecContext* context, uint8_t* sp)
{
    const int32_t node = VM_StackStateAtEnd(context);
    context->resultState = 0;
    if (node <= 0) return sp;
    const int32_t kept = VM_StackTopIsValue(context, node) ? 1 : 0;
    context->resultState = static_cast<int8_t>(kept);
    VM_ReleaseItems(context, node, kept, sp + kept * static_cast<int32_t>(sizeof(RValue)));
    return sp;
}

bool VM_EndOfCode(CExecContext* context, uint8_t*& sp)
{
    if (context->abandoned || g_VMPendingDispatch.pending) return true;
    if (context->callDepth == 0) {
        if (context->resultState < 0) sp = TakeEndResult(context, sp);
        return true;
    }
    // The end of a called script: what it left goes, and it returns the real 0.
    const int32_t node = VM_StackStateAtEnd(context);
    if (node > 0) VM_ReleaseItems(context, node, 0, sp);
    sp = VM_PopFrame(context) - sizeof(RValue);
    StackPut(sp, MakeReal(0.0));
    return false;
}

void VM_CheckFrame(const VMCallFrame* frame)
{
    if (frame->marker == kFrameMarker || frame->marker == kLightFrameMarker) return;
    g_DebugConsole.Output("VM call frame %p is damaged (marker %08x)\n", static_cast<const void*>(frame),
                          frame->marker);
    abort();
}

VMCallFrame* VM_OuterFrame(const CExecContext* context, const VMCallFrame* frame)
{
    VM_CheckFrame(frame);
    if (frame->savedFrameOffset < 0) return nullptr;
    return reinterpret_cast<VMCallFrame*>(VM_FrameOffsetBase(context, frame) + VM_FrameOffsetSign(frame) * frame->savedFrameOffset);
}

RValue* VM_FrameArgs(const CExecContext* context, const VMCallFrame* frame)
{
    return reinterpret_cast<RValue*>(VM_FrameOffsetBase(context, frame) + VM_FrameOffsetSign(frame) * frame->savedArgsOffset);
}

void VM_Jump(CExecContext* context, int32_t target)
{
    context->pc = target;
    context->nextHandler = context->wordIndex[target >> 2];
}

void VM_AbandonCode(CExecContext* context)
{
    context->pc = context->codeLength;
    context->abandoned = true;
}

uint8_t* VM_GrowStack(uint8_t* sp, CExecContext* context, int32_t extra, int32_t need)
{
    if (VM_StackHasRoom(sp, context, need)) return sp;
    const int64_t free = sp - context->stackBlock;
    // At least half the block, so that a deep chain copies in linear time.
    int64_t grow = std::max<int64_t>({extra, context->blockSize / 2, kStackMargin + static_cast<int64_t>(need) - free});
    grow = (grow + 15) & ~int64_t{15};
    const int64_t size = context->blockSize + grow;
    if (size > g_VMStackLimit) {
        Error_Raise("Stack overflow: script calls nested %d deep", context->callDepth);
        VM_AbandonCode(context);
        return sp;
    }
    auto* fresh = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(size), __FILE__, __LINE__, false));
    if (!fresh) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(size));
        VM_AbandonCode(context);
        return sp;
    }
    uint8_t* old = context->stackBlock;
    const int32_t oldSize = context->blockSize;
    uint8_t* base = fresh + grow;  // the old block's bytes land at the new end
    memcpy(base, old, static_cast<size_t>(oldSize));
    if (context->frame) context->frame = Rebase(context->frame, old, base);
    if (InBlock(context->nativeTop, old, oldSize)) context->nativeTop = Rebase(context->nativeTop, old, base);
    if (InBlock(context->args, old, oldSize)) context->args = Rebase(context->args, old, base);
    if (InBlock(g_CurrentArgs, old, oldSize)) g_CurrentArgs = Rebase(g_CurrentArgs, old, base);
    ReleaseBlock(old);
    context->stackBlock = fresh;
    context->blockSize = static_cast<int32_t>(size);
    return Rebase(sp, old, base);
}

static void RunInstructions(CExecContext* context, uint8_t*& sp);
static void FinishLoop(CExecContext* context, uint8_t* sp, RValue* result, int32_t savedArgCount);

void VM_ExecLoop(CExecContext* context, RValue* result)
{
    VM_RunLoop(context, result, RegisterForm_Enabled() ? VM_RunRegisters : RunInstructions);
}

void VM_RunLoop(CExecContext* context, RValue* result, VMInstructionRunner run)
{
    ++g_VMStats.loopEntries;
    const int32_t savedArgCount = g_CurrentArgCount;
    VM_MakeCurrent(context);
    uint8_t* sp = reinterpret_cast<uint8_t*>(context->frame);
    context->nextHandler = context->wordIndex[context->pc >> 2];
    for (;;) {
        try {
            run(context, sp);
        } catch (const ZAVOZIrorezedu& raised) {
            if (!CatchInScript(context, raised, &sp)) {
                // The activation releases the frames from here as the
                // error leaves (a with-frame's size is known only there).
                context->nativeTop = context->betweenInstructions ? sp : VM_UntouchedTop(context, sp);
                throw;
            }
            if (!VM_ResumeDispatch(context, &sp)) break;
            // The fast loop calls the try hook with one owner pushed: the
            // record's top (set as the dispatch resumed at it) is the
            // script's own level, which whatever raised may have left above it.
            const int32_t ownerTop = g_VMPendingDispatch.ownerTop;
            if (run == RunInstructions || run == VM_RunRegisters) g_GCOwnerStack.count = std::min(g_GCOwnerStack.count, ownerTop);
            continue;
        } catch (...) {
            context->nativeTop = nullptr;  // where the stack ends is not known
            throw;
        }
        break;
    }
    FinishLoop(context, sp, result, savedArgCount);
}

// Runs the instruction with index i through its handler, as the plain loop
// does: the context learns where it is, the stack gets its margin. False
// when the code was given up or an exception resumes elsewhere.
bool VM_RunHandler(CExecContext* context, uint8_t*& sp, int32_t i, const int32_t* offsets)
{
    const int32_t pc = offsets[i];
    context->currentInstr = pc;
    if (__builtin_expect(sp - context->stackBlock < kStackMargin, 0)) {
        context->betweenInstructions = true;
        sp = VM_GrowStack(sp, context, kStackGrowStep);
        if (context->abandoned) return false;
        context->betweenInstructions = false;
    }
    const uint8_t* at = context->words + pc;
    const uint32_t word = StackGet<uint32_t>(at);
    context->pc = pc + Instr_Length(word);
    context->nextHandler = i + 1;
    sp = context->handlers[i](word, sp, at + 4, context);
    if (__builtin_expect(g_VMPendingDispatch.pending, 0)) return VM_ResumeDispatch(context, &sp);
    return true;
}

// The 4,096th branch pumps the messages: the context is told where it is
// first (the branch, of instruction index `branch`, has run).
__attribute__((noinline)) void VM_PumpAtBranch(CExecContext* context, const int32_t* offsets, int32_t branch)
{
    context->currentInstr = offsets[branch];
    context->pc = offsets[branch] + 4;
    context->nextHandler = branch + 1;
    // The register loop may have deferred what follows from the code and
    // the records of its calls; the pump may read anything.
    VM_EnterCode(context, context->code);
    VM_CompleteFrames(context);
    os::MessagePump_Run();
}


// The fast loop proper: returns when the code ends at call depth 0, is
// given up, or an exception resumes elsewhere. Threaded: the instruction
// index, the stack top and the running code's tables stay in registers
// while the inline kinds (VMOp) run; the context is told where the code is
// only before a handler runs. sp is written back before anything that may
// throw, so that the caller's catch sees the stack of the raising instruction.
static void RunInstructions(CExecContext* context, uint8_t*& spOut)
{
    static void* const kLabels[] = {
        &&general, &&push_real, &&compare_branch, &&step_add, &&step_sub, &&push_local, &&pop_local, &&push_int,
        &&conv_iv, &&add,       &&sub,            &&mul,      &&mod,      &&set,        &&b,         &&bt,
        &&bf,      &&member_push, &&member_pop,   &&push_arg, &&push_self, &&ret,
        &&element_push, &&call_script, &&call_value, &&element_store};
    static_assert(sizeof kLabels / sizeof kLabels[0] == VM_OP_KIND_COUNT, "one label per inline kind");
    uint8_t* sp = spOut;
    for (;;) {
        if (context->pc >= context->codeLength) {
            if (VM_EndOfCode(context, sp)) break;
            continue;
        }
        const VMPrepared* prepared = context->bytecode->m_prepared;
        const VMOp* const ops = prepared->ops;
        const int32_t* const offsets = prepared->offsets;
        CScriptObject* const locals = VM_Locals(context);
        const uint8_t* const floor = context->stackBlock + kStackMargin;
        int32_t i = context->nextHandler;
        const VMOp* op;
        double x, y;

#define VM_NEXT(step)                                   \
    do {                                                \
        i += (step);                                    \
        goto dispatch;                                  \
    } while (0)
#define VM_BRANCH_COUNTED(at) VM_LoopCountBranch(context, offsets, (at), sp, spOut)

    dispatch:
        op = &ops[i];
        if (__builtin_expect(sp < floor, 0)) goto general;
        goto *kLabels[op->kind];

    push_real:
        sp = StackPush(sp, MakeReal(op->a));
        VM_NEXT(2);
    compare_branch: {
        const RValue* a = Fast_NumberLocal(locals, op->a);
        if (!a) goto general;
        const bool r = Compare_Reals(op->cmp, a->real, static_cast<double>(op->b));
        VM_BRANCH_COUNTED(i + 4);
        if (r == static_cast<bool>(op->onTrue)) {
            i = op->c;
            goto dispatch;
        }
        VM_NEXT(5);
    }
    step_add:
    step_sub: {
        const RValue* a = Fast_NumberLocal(locals, op->a);
        RValue* b = a ? Fast_PlainLocal(locals, op->c) : nullptr;
        if (!b) goto general;
        const double k = op->b;
        *b = MakeReal(op->kind == VM_OP_STEP_ADD ? a->real + k : a->real - k);
        VM_NEXT(5);
    }
    push_local:
        if (!Fast_PushLocal(locals, op->a, sp)) {
            // A struct or method (the self of a call, say): its reference only.
            const RValue* cell = Locals_Cell(locals, op->a, false);
            if (!cell || cell->kind != RV_OBJECT) goto general;
            sp = StackPush(sp, Fast_StackCopy(cell));
        }
        VM_NEXT(1);
    pop_local:
        if (!Fast_PopLocal(locals, op->a, sp)) goto general;
        VM_NEXT(1);
    push_int:
        sp = StackPush<int32_t>(sp, op->a);
        VM_NEXT(1);
    conv_iv:
        sp = Fast_ConvIntToVar(sp);
        VM_NEXT(1);
    add:
        if (!Fast_TwoNumbers(sp, &x, &y)) goto general;
        sp += sizeof(RValue);
        StackPut(sp, MakeReal(x + y));
        VM_NEXT(1);
    sub:
        if (!Fast_TwoNumbers(sp, &x, &y)) goto general;
        sp += sizeof(RValue);
        StackPut(sp, MakeReal(x - y));
        VM_NEXT(1);
    mul:
        if (!Fast_TwoNumbers(sp, &x, &y)) goto general;
        sp += sizeof(RValue);
        StackPut(sp, MakeReal(x * y));
        VM_NEXT(1);
    mod:
        if (!Fast_TwoNumbers(sp, &x, &y) || !Fast_Mod(x, y, &y)) goto general;
        sp += sizeof(RValue);
        StackPut(sp, MakeReal(y));
        VM_NEXT(1);
    set:
        if (!Fast_TwoNumbers(sp, &x, &y)) goto general;
        sp += 2 * sizeof(RValue) - 4;
        StackPut<int32_t>(sp, Compare_Reals(op->cmp, x, y));
        VM_NEXT(1);
    b:
        VM_BRANCH_COUNTED(i);
        i = op->c;
        goto dispatch;
    bt:
    bf: {
        VM_BRANCH_COUNTED(i);
        const bool taken = (StackGet<int32_t>(sp) != 0) == (op->kind == VM_OP_BT);
        sp += 4;
        i = taken ? op->c : i + 1;
        goto dispatch;
    }
    member_push: {
        const RValue* cell = Fast_LocalMemberCell(locals, op->a, op->b);
        if (!Fast_PushableMember(cell)) goto general;
        sp = StackPush(sp, Fast_StackCopy(cell));
        VM_NEXT(2);
    }
    member_pop: {
        RValue* cell = StackGet<uint32_t>(sp + 12) == RV_NUMBER
                           ? Fast_NumberCell(Fast_LocalMemberCell(locals, op->a, op->b))
                           : nullptr;
        if (!cell) goto general;
        const RValue value = StackGet<RValue>(sp);
        cell->i64 = value.i64;
        cell->flags = RValue_CopiedFlags(&value);
        sp += sizeof(RValue);
        VM_NEXT(2);
    }
    push_arg: {
        const RValue* cell = Fast_NumberArgument(context, op->a);
        if (!cell) goto general;
        sp = Fast_PushNumber(sp, cell);
        VM_NEXT(1);
    }
    push_self: {
        const RValue* cell = Fast_StructCell(InstanceAsObject(context->self), op->a);
        if (!Fast_PushableMember(cell)) goto general;
        sp = StackPush(sp, Fast_StackCopy(cell));
        VM_NEXT(1);
    }
    ret:
        if (context->callDepth == 0 || (prepared->facts[i] & VM_FACT_DEAD_ITEMS)) goto general;
        VM_LoopReturn(context, sp, spOut, i, offsets);
        continue;
    element_push: {
        const RValue* element = Fast_LocalElement(locals, op->a, op->b);
        if (!element) goto general;
        sp = Fast_PushNumber(sp, element);
        VM_NEXT(4);
    }
    call_script:
    call_value: {
        // A script found without code takes the call's own handler too.
        CCodeObject* code = nullptr;
        if (op->kind == VM_OP_CALL_SCRIPT && (!VM_ScriptLookup(op->a, &code) || !code)) goto general;
        if (!VM_LoopCall(context, sp, spOut, i, offsets, code, op->b)) return;
        continue;
    }
    element_store: {
        const RValue* value = Fast_NumberLocal(locals, op->c);
        RValue* element = value ? Fast_LocalElementForWrite(locals, op->a, op->b) : nullptr;
        if (!element) goto general;
        element->i64 = value->i64;
        element->flags = RValue_CopiedFlags(value);
        VM_NEXT(4);
    }
#undef VM_NEXT
#undef VM_BRANCH_COUNTED

    general:
        if (!VM_LoopGeneral(context, sp, spOut, i, offsets)) return;
    }
    spOut = sp;
}

static void FinishLoop(CExecContext* context, uint8_t* sp, RValue* result, int32_t savedArgCount)
{
    g_CurrentArgCount = savedArgCount;
    if (context->abandoned || g_VMPendingDispatch.pending || context->resultState <= 0) return;
    // The value moves out of the stack with its reference.
    RValue value = StackGet<RValue>(sp);
    if (result) {
        RValue_Free(result);
        *result = value;
    } else {
        RValue_Free(&value);
    }
}

// --- Branches -------------------------------------------------------------------

namespace {

inline void Branch(uint32_t word, CExecContext* context)
{
    VM_Jump(context, Instr_BranchTarget(word, context->currentInstr));
}

}  // namespace

uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    VM_CountBranch();
    Branch(word, context);
    return sp;
}

uint8_t* DoBt(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    VM_CountBranch();
    if (StackGet<int32_t>(sp) != 0) Branch(word, context);
    return sp + 4;
}

uint8_t* DoBf(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    VM_CountBranch();
    if (StackGet<int32_t>(sp) == 0) Branch(word, context);
    return sp + 4;
}

// --- Running a code object ----------------------------------------------------------

// The first frame of an activation: nothing to return to. Field by field:
// a memset of the header costs a string store's start-up on every event.
static void WriteFirstFrame(VMCallFrame* frame, int32_t argc, int32_t argsOffset)
{
    frame->marker = kFrameMarker;
    frame->savedPc = 0;
    frame->savedArgc = argc;
    frame->savedFrameOffset = -1;
    frame->savedLocalsBorrowed = 0;
    frame->savedArgsOffset = argsOffset;
    frame->argumentPad = 0;
    frame->savedSelf = nullptr;
    frame->savedOther = nullptr;
    frame->savedCode = nullptr;
    frame->tryRecords = nullptr;
    frame->savedLocals = nullptr;
    frame->savedSlots = nullptr;
    frame->slots = nullptr;
}

// The argument area of a new activation, with 16 spare bytes at the block's
// end, n counted copies of the arguments (padded with undefined; the code
// may store into its argument slots) and the first frame below it. False
// when the stack cannot hold them (reported).
static bool PlaceArguments(CExecContext* context, int32_t argc, RValue* args, int32_t n)
{
    const int64_t area = static_cast<int64_t>(n) * 16 + 16;
    const int64_t need = area + static_cast<int64_t>(sizeof(VMCallFrame));
    if (need > g_VMStackLimit) {
        Error_Raise("Stack overflow: %d arguments", n);
        return false;
    }
    if (!VM_StackHasRoom(context->BlockEnd(), context, static_cast<int32_t>(need))) {
        VM_GrowStack(context->BlockEnd(), context, 0, static_cast<int32_t>(need));
        if (context->abandoned) return false;
    }
    auto* argBase = reinterpret_cast<RValue*>(context->BlockEnd() - area);
    auto* slot = reinterpret_cast<uint8_t*>(argBase);
    for (int32_t i = 0; i < n; ++i, slot += sizeof(RValue)) {
        RValue v = MakeUndefined();
        if (i < argc) RValue_InitCopy(&v, &args[i]);
        StackPut(slot, v);
    }
    context->args = argBase;
    context->argc = n;
    g_CurrentArgs = argBase;
    g_CurrentArgCount = n;

    auto* frame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(argBase) - sizeof(VMCallFrame));
    WriteFirstFrame(frame, n, static_cast<int32_t>(context->BlockEnd() - reinterpret_cast<uint8_t*>(argBase)));
    context->frame = frame;
    return true;
}

// The activation's first frame and state, then its run (an activation of
// code that has a verified entry).
static void RunActivation(CCodeObject* code, int32_t entry, CExecContext* context, CInstance* self, CInstance* other,
                          RValue* result, CScriptObject* locals, int32_t argc, RValue* args)
{
    if (!PlaceArguments(context, argc, args, std::max(argc, std::max(code->m_arguments, 0)))) return;
    VM_SetArrayOwner(self);
    context->self = self;
    context->other = other;
    VM_EnterCode(context, code);
    context->pc = entry;
    context->currentInstr = entry;
    const bool debugging = VM_DebuggerPresent();
    context->slotStack = RegisterForm_Enabled() && !debugging ? FrameSlots_Current() : nullptr;
    // The first frame's base: the activation gives back all above it.
    if (context->slotStack) context->frame->slots = context->slotStack->top;
    if (locals) {
        context->locals = locals;
        context->localsBorrowed = 1;
    } else {
        VM_StartLocals(context, code);
    }
    if (debugging) {
        VM_ExecLoopDebug(context, result, false);
    } else {
        VM_ExecLoop(context, result);
    }
}

void CCodeObject::Execute(CInstance* self, CInstance* other, RValue* result, CScriptObject* locals, int32_t argc,
                          RValue* args, int32_t)
{
    if (g_VMTrace) g_DebugConsole.Output("script = %s\n", m_name ? m_name : "");
    if (g_VMListCode) ListCode(this);
    CBytecode* bytecode = m_bytecode;
    if (!bytecode || bytecode->m_length <= 0) return;
    VM_InstallHooks();
    const int32_t entry = EntryOffset();
    if (!VM_EntryVerified(bytecode, entry) && !bytecode->VerifyEntry(entry)) {
        Error_FatalVM(nullptr, "Malformed bytecode in %s: %s", m_name ? m_name : "<unknown>", bytecode->Error());
        return;
    }
    if (g_VM.nesting >= kMaxNesting) {
        Error_Raise("Stack overflow: script runs nested %d deep", g_VM.nesting);
        return;
    }
    if (!args || argc < 0) argc = 0;

    // Outlives the activation: the frames it unwinds close their markers first.
    const ProfileMarker marker(PROFILER_KIND_CODE, m_codeIndex);
    uint8_t* block = VMStackPool_Acquire();
    if (!block) return;
    CExecContext context;
    Activation activation(&context, block);
    try {
        RunActivation(this, entry, &context, self, other, result, locals, argc, args);
    } catch (...) {
        activation.Unwinding();
        throw;
    }
}
