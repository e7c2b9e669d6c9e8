// The register loop: runs the register form of the running code (see
// vm/RegisterForm.h), and the handlers where the form has no operation or
// an operation's check fails. Threaded like the fast loop: the instruction
// index, the stack top and the cells of the locals stay in registers; the
// context learns where the code is only before a handler runs.
#include "vm/RegisterForm.h"

#include "vm/CodeObject.h"
#include "vm/Compare.h"
#include "vm/FastOps.h"
#include "vm/HandlerPrep.h"
#include "vm/InterpreterLoop.h"
#include "vm/VMHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vm;

namespace {

// The running frame's locals by slot: its own slots while it has them
// (vm/FrameSlots.h), else the cells of its locals object. A cell once found
// stays valid while only register operations run: they add locals as the
// plain store does (a map cell never moves) and never remove one. Anything
// else (a handler, a call, the message pump) starts afresh: it may have
// made the locals object from the slots.
struct LocalCells {
    const CExecContext* context;
    RValue* slots;
    const int32_t* ids;
    RValue* cells[kRegMaxSlots];

    LocalCells(const CExecContext* c, const RegisterProgram* program) : context(c), ids(program->slotIds)
    {
        Forget(program->slotCount);
    }
    // Runs on every call and return: a fixed size for the usual few slots
    // is a couple of stores where a sized clear is a library call.
    __attribute__((always_inline)) void Forget(int32_t slotCount)
    {
        slots = context->slots;
        if (slots) return;
        constexpr int32_t kFew = 8;
        static_assert(kFew <= kRegMaxSlots, "the few fit in the cache");
        if (slotCount <= kFew) {
            std::fill_n(cells, kFew, nullptr);
        } else {
            memset(cells, 0, sizeof(RValue*) * static_cast<size_t>(slotCount));
        }
    }
    // A slot's cell; in the slots an absent local is an unset cell.
    __attribute__((always_inline)) RValue* Cell(int32_t slot)
    {
        if (__builtin_expect(slots != nullptr, 1)) return slots + slot;
        RValue* c = cells[slot];
        if (!c) c = cells[slot] = Locals_Cell(context->locals, ids[slot], false);
        return c;
    }
    // The cell a number may be written over (a number or unset), made as
    // the plain store makes it when the local has none yet.
    __attribute__((always_inline)) RValue* Plain(int32_t slot)
    {
        RValue* c;
        if (__builtin_expect(slots != nullptr, 1)) {
            c = slots + slot;
        } else {
            c = cells[slot];
            if (!c) c = cells[slot] = Locals_Cell(context->locals, ids[slot], true);
        }
        return c && (c->kind == RV_NUMBER || c->kind == RV_UNSET) ? c : nullptr;
    }
    __attribute__((always_inline)) RValue* Member(int32_t slot, int32_t id)
    {
        const RValue* c = Cell(slot);
        return c && RValue_GetKind(c) == RV_OBJECT ? Fast_StructCell(c->obj, id) : nullptr;
    }
};

__attribute__((always_inline)) inline const RValue* NumberOrNull(const RValue* cell) { return cell && cell->kind == RV_NUMBER ? cell : nullptr; }

// The cell a named operand reads, when it holds a number.
__attribute__((always_inline)) inline const RValue* NumberCell(LocalCells& f, const CExecContext* context, const RegOperand& o)
{
    switch (o.source) {
    case REG_SRC_LOCAL:
        return NumberOrNull(f.Cell(o.slot));
    case REG_SRC_ARG:
        return o.index < context->argc ? NumberOrNull(&context->args[o.index]) : nullptr;
    case REG_SRC_MEMBER:
        return NumberOrNull(f.Member(o.slot, o.index));
    case REG_SRC_ELEMENT:
        return Fast_Element(f.Cell(o.slot), f.Cell(o.index));
    case REG_SRC_SELF:
        return Fast_SelfNumberCell(context->self, o.index);
    default:
        return nullptr;
    }
}

// An operand as a real; false when it is not a number.
__attribute__((always_inline)) inline bool Fetch(LocalCells& f, const CExecContext* context, const RegOperand& o, const uint8_t* sp, double* out)
{
    if (o.source == REG_SRC_CONST) {
        *out = o.k;
        return true;
    }
    if (o.source != REG_SRC_STACK) {
        const RValue* cell = NumberCell(f, context, o);
        if (!cell) return false;
        *out = cell->real;
        return true;
    }
    const uint8_t* at = sp + o.index;
    switch (o.cls) {
    case REG_CLASS_VALUE:
        if (StackGet<uint32_t>(at + 12) != RV_NUMBER) return false;
        *out = StackGet<double>(at);
        return true;
    case REG_CLASS_REAL:
        *out = StackGet<double>(at);
        return true;
    case REG_CLASS_INT32:
        *out = StackGet<int32_t>(at);
        return true;
    default:
        *out = static_cast<double>(StackGet<int64_t>(at));
        return true;
    }
}

// A number operand as a whole value (its flags kept as a copy keeps them).
__attribute__((always_inline)) inline bool FetchNumber(LocalCells& f, const CExecContext* context, const RegOperand& o, const uint8_t* sp, RValue* out)
{
    if (o.source == REG_SRC_CONST) {
        *out = MakeReal(o.k);
        return true;
    }
    if (o.source == REG_SRC_STACK) {
        *out = StackGet<RValue>(sp + o.index);
        return out->kind == RV_NUMBER;
    }
    const RValue* cell = NumberCell(f, context, o);
    if (!cell) return false;
    *out = *cell;
    out->flags = RValue_CopiedFlags(cell);
    return true;
}

// Pushes a named operand as the item its instructions push; false (nothing
// pushed) when only the handlers can.
__attribute__((always_inline)) inline bool PushOperand(LocalCells& f, const CExecContext* context, const RegOperand& o, uint8_t*& sp)
{
    if (o.source == REG_SRC_CONST) {
        switch (o.stackType) {
        case kTypeVariable:
            sp = StackPush(sp, MakeReal(o.k));
            return true;
        case kTypeInt32:
            sp = StackPush(sp, static_cast<int32_t>(o.bits));
            return true;
        default:
            sp = StackPush(sp, o.bits);  // a real's or an int64's bits
            return true;
        }
    }
    const RValue* cell = o.source == REG_SRC_LOCAL    ? f.Cell(o.slot)
                         : o.source == REG_SRC_MEMBER ? f.Member(o.slot, o.index)
                         : o.source == REG_SRC_SELF   ? Fast_StructCell(InstanceAsObject(context->self), o.index)
                                                      : NumberCell(f, context, o);
    // A struct or method is pushed as its reference: the self of a call, say.
    if (!cell || (cell->kind != RV_NUMBER && cell->kind != RV_OBJECT)) return false;
    sp = StackPush(sp, Fast_StackCopy(cell));
    return true;
}

// Where a result goes, checked before anything is written: the cell, or
// null for the stack.
__attribute__((always_inline)) inline bool DestCell(LocalCells& f, const CExecContext* context, const RegOp* op, RValue** cell)
{
    switch (op->dest) {
    case REG_DEST_SELF:
        *cell = Fast_SelfNumberCellForWrite(context->self, op->member);
        return *cell != nullptr;
    case REG_DEST_LOCAL:
        *cell = f.Plain(op->slot);
        return *cell != nullptr;
    case REG_DEST_MEMBER:
        *cell = Fast_NumberCell(f.Member(op->slot, op->member));
        return *cell != nullptr;
    case REG_DEST_ELEMENT:
        *cell = Fast_ElementForWrite(f.Cell(op->slot), f.Cell(op->member));
        return *cell != nullptr;
    default:
        *cell = nullptr;
        return true;
    }
}

__attribute__((always_inline)) inline void WriteNumber(RValue* cell, const RValue& v)
{
    cell->i64 = v.i64;
    cell->flags = RValue_CopiedFlags(&v);
    cell->kind = RV_NUMBER;
}

__attribute__((always_inline)) inline bool Compute(uint8_t compute, bool intDivisor, double a, double b, double* r)
{
    switch (compute) {
    case REG_ADD:
        *r = a + b;
        return true;
    case REG_SUB:
        *r = a - b;
        return true;
    case REG_MUL:
        *r = a * b;
        return true;
    case REG_DIV:
        *r = a / b;  // reals: no zero check
        return true;
    default:
        // The divisor counts as zero below 1e-10 when it is a real.
        if (intDivisor ? b == 0 : !(std::fabs(b) >= 1e-10)) return false;
        *r = std::fmod(a, b);
        return true;
    }
}

}  // namespace

void VM_RunRegisters(CExecContext* context, uint8_t*& spOut)
{
    static void* const kLabels[] = {&&general, &&copy,     &&arith,          &&compare,       &&pop_local,
                                    &&b,       &&bt,       &&bf,             &&ret,           &&call,
                                    &&call,    &&arith_lk, &&arith_top_k,    &&arith_top_top, &&end};
    static_assert(sizeof kLabels / sizeof kLabels[0] == REG_OP_KIND_COUNT, "one label per register operation");
    uint8_t* sp = spOut;
    for (;;) {
        if (context->pc >= context->codeLength) {
            if (VM_EndOfCode(context, sp)) break;
            continue;
        }
        VMPrepared* prepared = context->bytecode->m_prepared;
        const RegisterProgram* program = RegisterForm_Of(prepared);
        const RegOp* const ops = program->ops;
        const int32_t* const offsets = prepared->offsets;
        const uint8_t* const floor = context->stackBlock + kStackMargin;
        LocalCells f(context, program);
        int32_t i = context->nextHandler;
        const RegOp* op;
        double x, y, r;
        RValue* cell;
        RValue v;

#define REG_BRANCH_COUNTED(at)                                                                 \
    do {                                                                                       \
        if (VM_LoopCountBranch(context, offsets, (at), sp, spOut)) {                           \
            f.Forget(program->slotCount);                                                       \
        }                                                                                      \
    } while (0)

    dispatch:
        op = &ops[i];
        // The handlers want the margin below the stack top (the end runs none).
        if (__builtin_expect(sp < floor, 0) && op->kind != REG_OP_END) goto general;
        goto *kLabels[op->kind];

    copy:
        if (op->dest == REG_DEST_STACK) {
            if (!PushOperand(f, context, op->a, sp)) goto general;
        } else {
            if (!FetchNumber(f, context, op->a, sp, &v) || !DestCell(f, context, op, &cell)) goto general;
            WriteNumber(cell, v);
            sp += op->consumed;
        }
        i = op->next;
        goto dispatch;
    arith:
        if (!Fetch(f, context, op->a, sp, &x) || !Fetch(f, context, op->b, sp, &y)) goto general;
        goto arith_compute;
    arith_lk: {
        const RValue* a = f.Cell(op->a.slot);
        if (!a || a->kind != RV_NUMBER) goto general;
        x = a->real;
        y = op->b.k;
        goto arith_compute;
    }
    arith_top_k:
        if (StackGet<uint32_t>(sp + 12) != RV_NUMBER) goto general;
        x = StackGet<double>(sp);
        y = op->b.k;
        goto arith_compute;
    arith_top_top:
        if (StackGet<uint32_t>(sp + 12) != RV_NUMBER || StackGet<uint32_t>(sp + 28) != RV_NUMBER) goto general;
        x = StackGet<double>(sp + 16);
        y = StackGet<double>(sp);
    arith_compute:
        if (!Compute(op->compute, op->intDivisor, x, y, &r) || !DestCell(f, context, op, &cell)) goto general;
        sp += op->consumed;
        if (cell) {
            WriteNumber(cell, MakeReal(r));
        } else {
            sp = op->resultType == kTypeVariable ? StackPush(sp, MakeReal(r)) : StackPush(sp, r);
        }
        i = op->next;
        goto dispatch;
    compare: {
        if (!Fetch(f, context, op->a, sp, &x) || !Fetch(f, context, op->b, sp, &y)) goto general;
        const bool result = Compare_Reals(op->cmp, x, y);
        sp += op->consumed;
        if (op->dest == REG_DEST_STACK) {
            sp = StackPush<int32_t>(sp, result);
            i = op->next;
            goto dispatch;
        }
        REG_BRANCH_COUNTED(op->branchAt);
        i = result == static_cast<bool>(op->onTrue) ? op->target : op->next;
        goto dispatch;
    }
    pop_local:
        v = StackGet<RValue>(sp);
        if (v.kind != RV_NUMBER || !(cell = f.Plain(op->slot))) goto general;
        WriteNumber(cell, v);
        sp += sizeof(RValue);
        i = op->next;
        goto dispatch;
    b:
        REG_BRANCH_COUNTED(i);
        i = op->target;
        goto dispatch;
    bt:
    bf: {
        REG_BRANCH_COUNTED(i);
        const bool taken = (StackGet<int32_t>(sp) != 0) == (op->kind == REG_OP_BT);
        sp += 4;
        i = taken ? op->target : op->next;
        goto dispatch;
    }
    ret:
        if (context->callDepth == 0 || (prepared->facts[i] & VM_FACT_DEAD_ITEMS)) goto general;
        VM_LoopReturn(context, sp, spOut, i, offsets);
        continue;
    call: {
        // A script found without code takes the call's own handler.
        CCodeObject* code = nullptr;
        if (op->kind == REG_OP_CALL_SCRIPT && (!VM_ScriptLookup(op->target, &code) || !code)) goto general;
        if (!VM_LoopCall(context, sp, spOut, i, offsets, code, op->argc)) return;
        continue;
    }
    end:
        // An operation ran the last instruction: the code ends as it would
        // after that instruction's handler.
        context->currentInstr = offsets[i - 1];
        context->pc = context->codeLength;
        continue;
#undef REG_BRANCH_COUNTED

    general:
        if (!VM_LoopGeneral(context, sp, spOut, i, offsets)) return;
    }
    spOut = sp;
}
