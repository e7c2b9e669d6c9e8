// Fused handlers: runs of instructions that loops execute over and over,
// run by one handler in the slot of the run's first instruction. The other
// instructions keep their own slots, so a branch into the middle of a run
// runs them one by one. A fused handler checks everything that could make
// the run differ from its instructions (a local unset or not a plain
// number, a store that is not a plain one) before it changes anything, and
// otherwise runs the first instruction's own handler: errors and the
// instruction they are reported at stay those of the plain code.
#include "core/ScriptObject.h"
#include "vm/CodeObject.h"
#include "vm/Compare.h"
#include "vm/FastOps.h"
#include "vm/FrameSlots.h"
#include "vm/HandlerPrep.h"
#include "vm/Variables.h"

#include <cstring>

using namespace vm;

namespace {

uint32_t CodeWordAt(const uint8_t* at)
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
    const uint32_t w = CodeWordAt(at);
    if (Instr_Operation(w) == kOperationPushI) return Instr_Immediate(w);
    int32_t k;
    memcpy(&k, at + 4, 4);
    return k;
}

// The plain two-type form of the operation, with no flag bits: a word with
// an operand bit is followed by an operand the fused handlers do not expect.
bool IsPlain(uint32_t w, uint8_t opcode) { return Instr_Opcode(w) == opcode; }

bool IsVarVar(uint32_t w, uint8_t opcode) { return IsPlain(w, opcode) && ((w >> 16) & 0xFF) == 0x55; }

bool IsConvIntToVar(uint32_t w) { return IsPlain(w, kOpConv) && VM_IsConvIntToVar(w); }

// pop.v.v to a local named by the immediate scope, with no index.
bool IsPlainLocalStore(uint32_t w, const uint8_t* operand)
{
    if (Instr_Operation(w) != kOperationPop || !Instr_HasOperand(w) || Instr_Type1(w) != kTypeVariable ||
        Instr_Type2(w) != kTypeVariable || Instr_Immediate(w) != kScopeLocal) {
        return false;
    }
    const uint32_t ref = CodeWordAt(operand);
    return (ref & kVarScopeImmediate) && (ref & kVarNoIndex) && !(ref & (kVarScopeInstance | kVarModifier));
}

int32_t LocalId(const uint8_t* operand) { return static_cast<int32_t>(CodeWordAt(operand) & kVarIdMask); }

// The locals are read in the call's slots while it runs on them (vm/FrameSlots.h).
const RValue* NumberLocal(CExecContext* context, const uint8_t* operand)
{
    const RValue* cell = VM_LocalCell(context, LocalId(operand));
    return cell && cell->kind == RV_NUMBER ? cell : nullptr;
}

RValue* PlainLocalCell(CExecContext* context, const uint8_t* operand)
{
    RValue* cell = VM_LocalCell(context, LocalId(operand));
    return cell && (cell->kind == RV_NUMBER || cell->kind == RV_UNSET) ? cell : nullptr;
}

// The cell of member m of the struct local s holds.
RValue* LocalMemberCell(CExecContext* context, const uint8_t* s, const uint8_t* m)
{
    const RValue* cell = VM_LocalCell(context, LocalId(s));
    return cell && RValue_GetKind(cell) == RV_OBJECT ? Fast_StructCell(cell->obj, LocalId(m)) : nullptr;
}

// The fused run whose handler is running: the loop has pointed nextHandler
// past its first instruction. Positions come from the instruction table.
struct FusedRun {
    const VMPrepared* p;
    int32_t first;

    explicit FusedRun(const CExecContext* context)
        : p(context->bytecode->m_prepared), first(context->nextHandler - 1)
    {
    }
    // Byte offset of the run's k-th instruction (the code length past the end).
    int32_t Offset(int32_t k) const { return first + k < p->count ? p->offsets[first + k] : p->length; }
    const uint8_t* At(int32_t k) const { return p->words + p->offsets[first + k]; }
    const uint8_t* Operand(int32_t k) const { return At(k) + 4; }
};

// The run of `count` instructions ended without a branch: its last one
// counts as run (what ran off the end of the code reads it), and the loop
// goes on after it.
void Continue(CExecContext* context, const FusedRun& run, int32_t count)
{
    context->currentInstr = run.Offset(count - 1);
    context->pc = run.Offset(count);
    context->nextHandler = run.first + count;
}

// --- push.i K, conv.i.v ------------------------------------------------------------

uint8_t* DoFusedPushReal(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const FusedRun run(context);
    const int32_t k = PushedInt(run.At(0));
    Continue(context, run, 2);
    return StackPush(sp, MakeReal(k));
}

// --- push.l.v A, push.i K, conv.i.v, set.v.v, bt/bf --------------------------------

uint8_t* DoFusedCompareBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const RValue* a = NumberLocal(context, operand);
    if (!a) return DoPushLocal(word, sp, operand, context);
    const FusedRun run(context);
    const int32_t k = PushedInt(run.At(1));
    const uint32_t branch = CodeWordAt(run.At(4));
    const bool r = Compare_Reals((CodeWordAt(run.At(3)) >> 8) & 0xF, a->real, static_cast<double>(k));
    // The branch is the instruction running from here on.
    const int32_t at = run.Offset(4);
    context->currentInstr = at;
    VM_CountBranch();
    if (r == (Instr_Operation(branch) == kOperationBt)) {
        VM_Jump(context, Instr_BranchTarget(branch, at));
    } else {
        Continue(context, run, 5);
    }
    return sp;
}

// --- push.l.v A, push.i K, conv.i.v, add/sub.v.v, pop.v.v B --------------------------

template <bool ADD>
uint8_t* DoFusedLocalStep(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const FusedRun run(context);
    const RValue* a = NumberLocal(context, operand);
    RValue* b = a ? PlainLocalCell(context, run.Operand(4)) : nullptr;
    if (!b) return DoPushLocal(word, sp, operand, context);
    const double k = PushedInt(run.At(1));
    *b = MakeReal(ADD ? a->real + k : a->real - k);
    Continue(context, run, 5);
    return sp;
}

// --- push.l.v S, push.v M {-9} / push.l.v S, pop.v.v M {-9} -----------------------

// The struct in local S is read in place: it is never pushed, so nothing
// takes or drops its reference. Only a plain struct's number or object member.
uint8_t* DoFusedMemberPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const FusedRun run(context);
    const RValue* cell = LocalMemberCell(context, operand, run.Operand(1));
    if (!Fast_PushableMember(cell)) return DoPushLocal(word, sp, operand, context);
    Continue(context, run, 2);
    return StackPush(sp, Fast_StackCopy(cell));
}

// A number over a number member: no reference changes, no barrier.
uint8_t* DoFusedMemberPop(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const FusedRun run(context);
    RValue* cell = StackGet<uint32_t>(sp + 12) == RV_NUMBER
                       ? Fast_NumberCell(LocalMemberCell(context, operand, run.Operand(1)))
                       : nullptr;
    if (!cell) return DoPushLocal(word, sp, operand, context);
    const RValue value = StackGet<RValue>(sp);
    cell->i64 = value.i64;
    cell->flags = RValue_CopiedFlags(&value);
    Continue(context, run, 2);
    return sp + sizeof(RValue);
}

// --- push.l.v A, push.l.v I, conv.v.i, pushaf --------------------------------------

bool IsConvVarToInt(uint32_t w) { return IsPlain(w, kOpConv) && (w & 0x0F00u) == 0 && ((w >> 16) & 0xFF) == 0x25; }

// The extended opcode byte carries the operand bit: pushaf's types must
// give it no operand.
bool IsPushAF(uint32_t w)
{
    return Instr_Opcode(w) == kOpExtended && Instr_Immediate(w) == kExtPushAF && Instr_Length(w) == 4;
}

uint8_t* DoFusedElementPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const FusedRun run(context);
    const RValue* element = Fast_Element(VM_LocalCell(context, LocalId(operand)), VM_LocalCell(context, LocalId(run.Operand(1))));
    if (!element) return DoPushLocal(word, sp, operand, context);
    Continue(context, run, 4);
    return Fast_PushNumber(sp, element);
}

uint8_t* DoFusedElementStore(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context)
{
    const FusedRun run(context);
    const RValue* value = NumberLocal(context, operand);
    RValue* element =
        value ? Fast_ElementForWrite(VM_LocalCell(context, LocalId(run.Operand(3))), VM_LocalCell(context, LocalId(run.Operand(1))))
              : nullptr;
    if (!element) return DoPushLocal(word, sp, operand, context);
    element->i64 = value->i64;
    element->flags = RValue_CopiedFlags(value);
    Continue(context, run, 4);
    return sp;
}

// pop.v.v to a local array element, the index on top.
bool IsLocalElementStore(uint32_t w, const uint8_t* operand, VMHandler h)
{
    return h == DoPopLocalFast && Instr_Operation(w) == kOperationPop && !(CodeWordAt(operand) & kVarNoIndex);
}

}  // namespace

int32_t VM_ChooseFused(const uint8_t* words, const int32_t* offsets, int32_t count, int32_t i, VMHandler* handler)
{
    auto word = [&](int32_t k) { return i + k < count ? CodeWordAt(words + offsets[i + k]) : 0u; };
    auto operand = [&](int32_t k) { return words + offsets[i + k] + 4; };
    const uint32_t w0 = word(0);
    if (IsPushInt(w0) && IsConvIntToVar(word(1))) {
        *handler = DoFusedPushReal;
        return 2;
    }
    if (i + 1 < count && IsPushLocal(w0) && (handler[1] == DoPushMemberFast || handler[1] == DoPopMemberFast)) {
        *handler = handler[1] == DoPushMemberFast ? DoFusedMemberPush : DoFusedMemberPop;
        return 2;
    }
    if (i + 4 <= count && IsPushLocal(w0) && IsPushLocal(word(1)) && IsConvVarToInt(word(2))) {
        if (IsPushAF(word(3))) {
            *handler = DoFusedElementPush;
            return 4;
        }
        if (IsLocalElementStore(word(3), operand(3), handler[3])) {
            *handler = DoFusedElementStore;
            return 4;
        }
    }
    if (i + 5 > count || !IsPushLocal(w0) || !IsPushInt(word(1)) || !IsConvIntToVar(word(2))) return 0;
    const uint32_t w3 = word(3), w4 = word(4);
    if (IsVarVar(w3, kOpSet) && (Instr_Operation(w4) == kOperationBt || Instr_Operation(w4) == kOperationBf)) {
        *handler = DoFusedCompareBranch;
        return 5;
    }
    if (!IsPlainLocalStore(w4, operand(4))) return 0;
    if (IsVarVar(w3, kOpAdd)) {
        *handler = DoFusedLocalStep<true>;
        return 5;
    }
    if (IsVarVar(w3, kOpSub)) {
        *handler = DoFusedLocalStep<false>;
        return 5;
    }
    return 0;
}

namespace {

// The instruction index a branch at instruction i goes to (count: the end).
int32_t TargetIndex(const VMPrepared* p, int32_t i)
{
    const int32_t target = Instr_BranchTarget(CodeWordAt(p->words + p->offsets[i]), p->offsets[i]);
    return target >= p->length ? p->count : p->wordIndex[target >> 2];
}

VMOpKind BinaryKind(uint32_t w)
{
    if (((w >> 16) & 0xFF) != 0x55) return VM_OP_GENERAL;
    switch (Instr_Operation(w)) {
    case kOperationAdd: return VM_OP_ADD;
    case kOperationSub: return VM_OP_SUB;
    case kOperationMul: return VM_OP_MUL;
    case kOperationMod: return VM_OP_MOD;
    case kOperationSet: return VM_OP_SET;
    default: return VM_OP_GENERAL;
    }
}

// The op of instruction i, whose handler is h; *run is how many
// instructions it covers, *branches whether it may jump (to op.c).
VMOp ChooseOp(const VMPrepared* p, int32_t i, VMHandler h, int32_t* run, bool* branches)
{
    const uint8_t* at = p->words + p->offsets[i];
    // The run's k-th instruction, and its operand.
    auto instr = [&](int32_t k) { return p->words + p->offsets[i + k]; };
    auto operand = [&](int32_t k) { return instr(k) + 4; };
    const uint32_t w = CodeWordAt(at);
    VMOp op = {};
    *run = 1;
    *branches = false;
    if (h == DoFusedPushReal) {
        op.kind = VM_OP_PUSH_REAL;
        op.a = PushedInt(at);
        *run = 2;
    } else if (h == DoFusedCompareBranch) {
        const uint32_t set = CodeWordAt(instr(3));
        op = {VM_OP_COMPARE_BRANCH, static_cast<uint8_t>((set >> 8) & 0xF),
              Instr_Operation(CodeWordAt(instr(4))) == kOperationBt, 0, LocalId(operand(0)), PushedInt(instr(1)),
              TargetIndex(p, i + 4)};
        *run = 5;
        *branches = true;
    } else if (h == DoFusedLocalStep<true> || h == DoFusedLocalStep<false>) {
        op = {h == DoFusedLocalStep<true> ? VM_OP_STEP_ADD : VM_OP_STEP_SUB, 0, 0, 0, LocalId(operand(0)),
              PushedInt(instr(1)), LocalId(operand(4))};
        *run = 5;
    } else if (h == DoFusedMemberPush || h == DoFusedMemberPop) {
        const uint8_t kind = h == DoFusedMemberPush ? VM_OP_MEMBER_PUSH : VM_OP_MEMBER_POP;
        op = {kind, 0, 0, 0, LocalId(operand(0)), LocalId(operand(1)), 0};
        *run = 2;
    } else if (h == DoFusedElementPush) {
        op = {VM_OP_ELEMENT_PUSH, 0, 0, 0, LocalId(operand(0)), LocalId(operand(1)), 0};
        *run = 4;
    } else if (h == DoFusedElementStore) {
        op = {VM_OP_ELEMENT_STORE, 0, 0, 0, LocalId(operand(3)), LocalId(operand(1)), LocalId(operand(0))};
        *run = 4;
    } else if (h == DoCallScriptFast) {
        op.kind = VM_OP_CALL_SCRIPT;
        op.a = PushedInt(at) - kScriptIdBase;
        op.b = Instr_Immediate(w);
    } else if (h == DoCall && Instr_Type1(w) == kTypeVariable) {
        op.kind = VM_OP_CALL_VALUE;
        op.b = Instr_Immediate(w);
    } else if (h == DoPushSelfFast) {
        op.kind = VM_OP_PUSH_SELF;
        op.a = LocalId(at + 4);
    } else if (h == DoPushArgumentFast) {
        op.kind = VM_OP_PUSH_ARG;
        op.a = LocalId(at + 4);
    } else if (h == g_VMHandlers[kOperationRet] && Instr_Operation(w) == kOperationRet &&
               Instr_Type1(w) == kTypeVariable) {
        op.kind = VM_OP_RET;
    } else if (h == DoPushLocal && IsPushLocal(w)) {
        op.kind = VM_OP_PUSH_LOCAL;
        op.a = LocalId(at + 4);
    } else if (h == DoPopLocalFast && (CodeWordAt(at + 4) & kVarNoIndex)) {
        op.kind = VM_OP_POP_LOCAL;
        op.a = LocalId(at + 4);
    } else if ((h == DoPushI || h == DoPush) && IsPushInt(w)) {
        op.kind = VM_OP_PUSH_INT;
        op.a = PushedInt(at);
    } else if (h == DoConvIntToVarFast) {
        op.kind = VM_OP_CONV_IV;
    } else if (h == g_VMHandlers[Instr_Operation(w)] && BinaryKind(w) != VM_OP_GENERAL) {
        op.kind = BinaryKind(w);
        op.cmp = static_cast<uint8_t>((w >> 8) & 0xF);
    } else if (h == DoB || h == DoBt || h == DoBf) {
        op.kind = h == DoB ? VM_OP_B : h == DoBt ? VM_OP_BT : VM_OP_BF;
        op.c = TargetIndex(p, i);
        *branches = true;
    }
    return op;
}

}  // namespace

void VM_ChooseOps(VMPrepared* p)
{
    for (int32_t i = 0; i < p->count; ++i) {
        int32_t run;
        bool branches;
        const VMOp op = ChooseOp(p, i, p->handlers[i], &run, &branches);
        // An unconditional branch never falls through.
        const bool fallsThrough = op.kind != VM_OP_B && op.kind != VM_OP_RET;
        if ((fallsThrough && i + run >= p->count) || (branches && op.c >= p->count)) continue;
        p->ops[i] = op;
    }
}
