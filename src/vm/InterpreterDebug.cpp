#include "vm/InterpreterDebug.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "os/Clock.h"
#include "vm/CodeObject.h"
#include "vm/HandlerPrep.h"
#include "vm/InterpreterLoop.h"
#include "vm/Listing.h"
#include "vm/VMState.h"

#include <cstring>

using namespace vm;

const bool kVMProfilerOff = false;
VMDebugHooks g_VMDebugHooks;

namespace {

VMDebugHooks& g_hooks = g_VMDebugHooks;

int64_t NowMicros() { return g_hooks.nowMicros ? g_hooks.nowMicros() : os::Clock_Micros(); }

// The break word, an armed one or the one the loop injects: the extended
// operation's sub-operation 0.
bool IsBreakWord(uint32_t word) { return Instr_Opcode(word) == kOpExtended && Instr_Immediate(word) == 0; }

uint32_t ReadCodeWord(const uint8_t* at) { return StackGet<uint32_t>(at); }

void WriteWord(uintptr_t address, uint32_t word) { std::memcpy(reinterpret_cast<void*>(address), &word, 4); }

// The debugger says where to write; only the start of an instruction of
// prepared code is taken, so a stale or wrong address cannot damage
// operands, other data or freed code.
// Prepares the game's code holding the address (a breakpoint may be set
// before its code first runs). False when no code holds it.
bool PrepareCodeAt(const uint8_t* at)
{
    for (CCodeObject* code = Code_ListHead(); code; code = code->m_next) {
        CBytecode* b = code->m_bytecode;
        if (b && b->m_words && at >= b->m_words && at < b->m_words + b->m_length) return b->Prepare();
    }
    return false;
}

bool IsLiveInstructionStart(uintptr_t address)
{
    const auto* at = reinterpret_cast<const uint8_t*>(address);
    const VMPrepared* p = CodeHandlerMap::FindContaining(at);
    if (!p && PrepareCodeAt(at)) p = CodeHandlerMap::FindContaining(at);
    if (!p || p->bad || !p->wordIndex) return false;
    const int64_t offset = at - p->words;
    return (offset & 3) == 0 && p->wordIndex[offset >> 2] >= 0;
}

const VMBreakpoint* FindBreakpointSlot(const VMDebugLink& link, const uint8_t* at)
{
    for (const VMBreakpoint& slot : link.breakpoints) {
        if (slot.address == reinterpret_cast<uintptr_t>(at)) return &slot;
    }
    return nullptr;
}

// A condition stops when it cannot be evaluated, raised an error, or its
// payload read as a number is above 0.5 (a true comparison is 1.0).
bool ConditionStops(const VMBreakpoint& slot)
{
    RValue value = MakeUndefined();
    g_ErrorState.happened = false;
    const bool evaluated = g_hooks.evaluateCodeBuffer &&
                           g_hooks.evaluateCodeBuffer(slot.condition, slot.conditionLength, &value);
    const bool stop = !evaluated || g_ErrorState.happened || value.real > 0.5;
    RValue_Free(&value);
    g_ErrorState.happened = false;
    return stop;
}

bool BreakpointStops(const VMDebugLink& link, const uint8_t* at)
{
    const VMBreakpoint* slot = FindBreakpointSlot(link, at);
    return !slot || !slot->condition || ConditionStops(*slot);
}

// --- Stepping --------------------------------------------------------------------------

int32_t LineAt(const CExecContext* context)
{
    const CBytecode* positions = context->positions;
    if (!positions) return -1;
    const CodePosition* p =
        Code_FindPosition(positions->Positions(), positions->PositionCount(), context->currentInstr);
    return Code_GetLineNumber(p, context->sourceKey, nullptr);
}

int32_t TotalDepth(const CExecContext* context)
{
    int32_t depth = 0;
    for (const CExecContext* c = context; c; c = c->outer) depth += c->callDepth + 1;
    return depth;
}

// Into stops on any other line; over on any other line not deeper than
// where it began; out only in other code or for another self, not deeper.
bool SameCode(const CExecContext* context, const VMStepState& step)
{
    if (context->self != step.self) return false;
    return context->sourceKey ? context->sourceKey == step.sourceKey : context->words == step.words;
}

bool StepStops(const CExecContext* context, const VMStepState& step)
{
    if (!context->sourceKey && !context->words) return false;
    const int32_t line = LineAt(context);
    const bool sameCode = SameCode(context, step);
    if (sameCode && line == step.line) return false;
    if (step.mode == VM_STEP_INTO) return true;
    if (TotalDepth(context) > step.depth) return false;
    return step.mode != VM_STEP_OUT || !sameCode;
}

bool ShouldBreak(const CExecContext* context, const VMStepState& step)
{
    if (step.pauseRequested) return true;
    return step.mode != VM_STEP_NONE && StepStops(context, step);
}

void Poll(VMStepState& step)
{
    if (!step.pollingEnabled || ++step.pollCount < kPollInstructions) return;
    step.pollCount = 0;
    if (NowMicros() - step.lastUpdateMicros > kPollMicros && g_hooks.updateServer) g_hooks.updateServer();
}

// The word to run at pc: the code's own, or the break word when the
// debugger wants the game to stop before it.
uint32_t WordToRun(const CExecContext* context, VMDebugLink* link, uint32_t word)
{
    if (!link || !link->present) return word;
    Poll(link->step);
    if (!ShouldBreak(context, link->step)) return word;
    link->step.pauseRequested = false;
    link->step.mode = VM_STEP_NONE;
    return kInjectedBreakWord;
}

// The fast loop's instruction step, by the plain handler table: every word
// is read afresh, so breakpoints written into the code are seen.
void RunInstructionsDebug(CExecContext* context, uint8_t*& sp)
{
    for (;;) {
        if (context->pc >= context->codeLength) {
            if (VM_EndOfCode(context, sp)) return;
            continue;
        }
        if (sp - context->stackBlock < kStackMargin) {
            context->betweenInstructions = true;
            sp = VM_GrowStack(sp, context, kStackGrowStep);
            if (context->abandoned) return;
            context->betweenInstructions = false;
        }
        const uint8_t* at = context->words + context->pc;
        context->currentInstr = context->pc;
        const uint32_t word = WordToRun(context, g_hooks.link, ReadCodeWord(at));
        context->pc += Instr_Length(word);
        VM_MakeCurrent(context);
        sp = g_VMHandlers[Instr_Operation(word)](word, sp, at + 4, context);
        VM_MakeCurrent(context);
        if (g_VMPendingDispatch.pending && !VM_ResumeDispatch(context, &sp)) return;
    }
}

// Breakpoints go back into the code however the instruction under them ends.
struct RearmOnExit {
    RearmOnExit() = default;
    RearmOnExit(const RearmOnExit&) = delete;
    RearmOnExit& operator=(const RearmOnExit&) = delete;
    ~RearmOnExit() { Debug_ArmBreakpoints(); }
};

}  // namespace

VMDebugHooks& VM_DebugHooks() { return g_hooks; }

void VM_ResetDebugHooks() { g_hooks = VMDebugHooks{}; }

bool VM_DebuggerPresent() { return g_hooks.link && g_hooks.link->present; }

void VM_ExecLoopDebug(CExecContext* context, RValue* result, bool freeLocals)
{
    VM_RunLoop(context, result, RunInstructionsDebug);
    if (freeLocals && context->locals) {
        VM_FreeLocals(context->locals);
        context->locals = nullptr;
    }
}

bool Debug_IsBreakpointAddress(uintptr_t address) { return IsLiveInstructionStart(address); }

void VM_RecordStepStart(VMStepState* step)
{
    const CExecContext* context = g_pCurrentExec;
    step->sourceKey = context ? context->sourceKey : nullptr;
    step->words = context ? context->words : nullptr;
    step->line = context ? LineAt(context) : -1;
    step->self = context ? context->self : nullptr;
    step->depth = context ? TotalDepth(context) : 0;
}

void Debug_ArmBreakpoints()
{
    VMDebugLink* link = g_hooks.link;
    if (!link || link->suspended) return;
    for (VMBreakpoint& slot : link->breakpoints) {
        if (slot.address == kFreeBreakpoint || slot.armed || !IsLiveInstructionStart(slot.address)) continue;
        // What is put back is what was overwritten.
        slot.savedWord = ReadCodeWord(reinterpret_cast<const uint8_t*>(slot.address));
        WriteWord(slot.address, kBreakpointWord);
        slot.armed = true;
    }
}

void Debug_DisarmBreakpoints()
{
    VMDebugLink* link = g_hooks.link;
    if (!link) return;
    for (VMBreakpoint& slot : link->breakpoints) {
        if (!slot.armed) continue;
        WriteWord(slot.address, slot.savedWord);
        slot.armed = false;
    }
}

namespace {
bool AnyArmed()
{
    const VMDebugLink* link = g_hooks.link;
    if (!link) return false;
    for (const VMBreakpoint& slot : link->breakpoints)
        if (slot.armed) return true;
    return false;
}
}  // namespace

BreakpointsOut::BreakpointsOut() : m_wereArmed(AnyArmed())
{
    if (m_wereArmed) Debug_DisarmBreakpoints();
}

BreakpointsOut::~BreakpointsOut()
{
    if (m_wereArmed) Debug_ArmBreakpoints();
}

// Sub-operation 0: an armed breakpoint or the loop's break word. The word
// under it runs once, with the breakpoints out of the code.
uint8_t* DoBreak(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    VMDebugLink* link = g_hooks.link;
    if (!link) return sp;  // no debugger: nothing to stop for
    const int32_t at = context->currentInstr;
    const uint8_t* code = context->words + at;
    const bool stop = BreakpointStops(*link, code);
    if (stop) {
        link->stoppedAtBreakpoint = true;
        link->profilerActive = false;
        link->profilerSuspended = true;
    }
    context->pc = at;
    Debug_DisarmBreakpoints();
    RearmOnExit rearm;
    if (stop && link->present && g_hooks.waitWhilePaused) g_hooks.waitWhilePaused();
    const uint32_t word = ReadCodeWord(code);
    context->pc = at + Instr_Length(word);
    // A break word the code itself holds has nothing under it: running it
    // again would stop here for ever.
    if (IsBreakWord(word)) return sp;
    sp = g_VMHandlers[Instr_Operation(word)](word, sp, code + 4, context);
    VM_MakeCurrent(context);
    return sp;
}
