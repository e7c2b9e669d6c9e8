// Fused handlers: runs of instructions that loops execute over and over,
// run by one handler in the slot of the run's first instruction. The other
// instructions keep their own slots, so a branch into the middle of a run
// runs them one by one. A fused handler checks everything that could make
// the run differ from its instructions (a local unset or not a plain
// number, a store that is not a plain one) before it changes anything, and
// otherwise runs the first instruction's own handler: errors and the
// instruction they are reported at stay those of the plain code.
#include "core/ScriptObject.h"
#include "vm/Compare.h"
#include "vm/HandlerPrep.h"
#include "vm/Variables.h"

#include <cstring>

using namespace vm;

namespace {

uint32_t WordAt(const uint8_t* at)
{
    uint32_t w;
    memcpy(&w, at, 4);
    return w;
}

bool IsPushLocal(uint32_t w)
{
    return Instr_Operation(w) == kOperationPushLocal && Instr_Type1(w) == kTypeVariable && Instr_HasOperand(w);
}

// An int32 pushed: push.i.e K or push.i K.
bool IsPushInt(uint32_t w)
{
    if (Instr_Operation(w) == kOperationPushI) return true;
    return Instr_Operation(w) == kOperationPush && Instr_Type1(w) == kTypeInt32 && Instr_HasOperand(w);
}

int32_t PushedInt(const uint8_t* at)
{
    const uint32_t w = WordAt(at);
    if (Instr_Operation(w) == kOperationPushI) return Instr_Immediate(w);
    int32_t k;
    memcpy(&k, at + 4, 4);
    return k;
}

bool IsVarVar(uint32_t w, uint8_t operation)
{
    return Instr_Operation(w) == operation && ((w >> 16) & 0xFF) == 0x55;
}

// pop.v.v to a local named by the immediate scope, with no index.
bool IsPlainLocalStore(uint32_t w, const uint8_t* operand)
{
    if (Instr_Operation(w) != kOperationPop || !Instr_HasOperand(w) || Instr_Type1(w) != kTypeVariable ||
        Instr_Type2(w) != kTypeVariable || Instr_Immediate(w) != kScopeLocal) {
        return false;
    }
    const uint32_t ref = WordAt(operand);
    return (ref & kVarScopeImmediate) && (ref & kVarNoIndex) && !(ref & (kVarScopeInstance | kVarModifier));
}

int32_t LocalId(const uint8_t* operand) { return static_cast<int32_t>(WordAt(operand) & kVarIdMask); }

// The local's value when it is set to a plain number, else null.
const RValue* NumberLocal(CExecContext* context, const uint8_t* operand)
{
    const RValue* cell = Locals_Cell(context->locals, LocalId(operand), false);
    return cell && cell->kind == RV_NUMBER ? cell : nullptr;
}

// A local cell that a number may be written over without the general
// store: it holds nothing counted, no object and no accessor.
RValue* PlainLocalCell(CExecContext* context, const uint8_t* operand)
{
    RValue* cell = Locals_Cell(context->locals, LocalId(operand), false);
    return cell && (cell->kind == RV_NUMBER || cell->kind == RV_UNSET) ? cell : nullptr;
}

// The run of `count` instructions ended without a branch at the one at
// `last`: that one counts as run (what ran off the end of the code reads
// it), and the loop goes on after it.
void Continue(CExecContext* context, int32_t last, int32_t end, int32_t count)
{
    context->currentInstr = last;
    context->pc = end;
    context->nextHandler += count - 1;
}

// --- push.i K, conv.i.v ------------------------------------------------------------

uint8_t* DoFusedPushReal(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const uint8_t* at = operand - 4;
    const int32_t k = PushedInt(at);
    const int32_t conv = context->currentInstr + Instr_Length(word);
    Continue(context, conv, conv + 4, 2);
    return StackPush(sp, MakeReal(k));
}

// --- push.l.v A, push.i K, conv.i.v, set.v.v, bt/bf --------------------------------

uint8_t* DoFusedCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const RValue* a = NumberLocal(context, operand);
    if (!a) return DoPushLocal(word, sp, operand, context);
    const uint8_t* push = operand + 4;
    const int32_t k = PushedInt(push);
    const uint8_t* set = push + Instr_Length(WordAt(push)) + 4;
    const uint32_t branch = WordAt(set + 4);
    const bool r = Compare_Reals((WordAt(set) >> 8) & 0xF, a->real, static_cast<double>(k));
    // The branch is the instruction running from here on.
    const int32_t at = context->currentInstr + static_cast<int32_t>(set + 4 - (operand - 4));
    context->currentInstr = at;
    VM_CountBranch();
    if (r == (Instr_Operation(branch) == kOperationBt)) {
        VM_Jump(context, Instr_BranchTarget(branch, at));
    } else {
        Continue(context, at, at + 4, 5);
    }
    return sp;
}

// --- push.l.v A, push.i K, conv.i.v, add/sub.v.v, pop.v.v B --------------------------

template <bool ADD>
uint8_t* DoFusedLocalStep(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const RValue* a = NumberLocal(context, operand);
    const uint8_t* push = operand + 4;
    const uint8_t* pop = push + Instr_Length(WordAt(push)) + 8;
    RValue* b = a ? PlainLocalCell(context, pop + 4) : nullptr;
    if (!b) return DoPushLocal(word, sp, operand, context);
    const double k = PushedInt(push);
    *b = MakeReal(ADD ? a->real + k : a->real - k);
    const int32_t last = context->currentInstr + static_cast<int32_t>(pop - (operand - 4));
    Continue(context, last, last + 8, 5);
    return sp;
}

}  // namespace

int32_t VM_ChooseFused(const uint8_t* words, const int32_t* offsets, int32_t count, int32_t i, VMHandler* handler)
{
    auto word = [&](int32_t k) { return i + k < count ? WordAt(words + offsets[i + k]) : 0u; };
    auto operand = [&](int32_t k) { return words + offsets[i + k] + 4; };
    const uint32_t w0 = word(0);
    if (IsPushInt(w0) && VM_IsConvIntToVar(word(1))) {
        *handler = DoFusedPushReal;
        return 2;
    }
    if (i + 5 > count || !IsPushLocal(w0) || !IsPushInt(word(1)) || !VM_IsConvIntToVar(word(2))) return 0;
    const uint32_t w3 = word(3), w4 = word(4);
    if (IsVarVar(w3, kOperationSet) && (Instr_Operation(w4) == kOperationBt || Instr_Operation(w4) == kOperationBf)) {
        *handler = DoFusedCompareBranch;
        return 5;
    }
    if (!IsPlainLocalStore(w4, operand(4))) return 0;
    if (IsVarVar(w3, kOperationAdd)) {
        *handler = DoFusedLocalStep<true>;
        return 5;
    }
    if (IsVarVar(w3, kOperationSub)) {
        *handler = DoFusedLocalStep<false>;
        return 5;
    }
    return 0;
}
