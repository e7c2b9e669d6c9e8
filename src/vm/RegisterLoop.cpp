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
#include "vm/IntMath.h"
#include "vm/Methods.h"
#include "vm/VMHooks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace vm;

namespace {

// A number of any of the kinds the operations compute with: nothing counted,
// so a copy or an overwrite needs no release.
__attribute__((always_inline)) inline bool IsPlainNumber(uint32_t kindWord)
{
    constexpr uint32_t kPlain = 1u << RV_NUMBER | 1u << RV_INT32 | 1u << RV_INT64;
    return kindWord < 32 && ((kPlain >> kindWord) & 1u);
}

__attribute__((always_inline)) inline bool IsIntegerKind(uint32_t kindWord)
{
    return kindWord == RV_INT32 || kindWord == RV_INT64;
}

__attribute__((always_inline)) inline bool IsIntegerClass(uint8_t cls)
{
    return cls == REG_CLASS_INT32 || cls == REG_CLASS_INT64;
}

__attribute__((always_inline)) inline const RValue* NumberOrNull(const RValue* cell)
{
    return cell && IsPlainNumber(cell->kind) ? cell : nullptr;
}

// An operand's number: a real, or an integer (sign-extended in i) of the
// class REG_CLASS_INT32 or REG_CLASS_INT64.
struct Num {
    union {
        double d;
        int64_t i;
    };
    uint8_t cls;
};

// A number value's number. (Written into *n rather than returned: the
// checker build keeps a stack slot for each returned one at each of the
// loop's many inlined uses, and the loop's frame counts toward how deep
// scripts may nest through native code.)
__attribute__((always_inline)) inline void NumOf(const RValue& v, Num* n)
{
    if (v.kind == RV_NUMBER) {
        n->d = v.real;
        n->cls = REG_CLASS_REAL;
    } else {
        n->i = v.kind == RV_INT32 ? int64_t{v.i32} : v.i64;
        n->cls = v.kind == RV_INT32 ? REG_CLASS_INT32 : REG_CLASS_INT64;
    }
}

// The value a result of a value operation is: its kind follows the number's.
__attribute__((always_inline)) inline RValue ValueOf(const Num& n)
{
    if (n.cls == REG_CLASS_REAL) return MakeReal(n.d);
    RValue v;
    v.flags = 0;
    v.i64 = n.cls == REG_CLASS_INT32 ? int64_t{static_cast<int32_t>(n.i)} : n.i;
    v.kind = n.cls == REG_CLASS_INT32 ? RV_INT32 : RV_INT64;
    return v;
}

__attribute__((always_inline)) inline double RealOf(const Num& n)
{
    return n.cls == REG_CLASS_REAL ? n.d : static_cast<double>(n.i);
}

// A constant operand's number: a value made of a constant holds a real,
// or an int64 when it was one.
__attribute__((always_inline)) inline void ConstNum(const RegOperand& o, Num* n)
{
    if (o.cls == REG_CLASS_VALUE || o.cls == REG_CLASS_REAL) {
        n->d = o.k;
        n->cls = REG_CLASS_REAL;
    } else {
        n->i = o.bits;
        n->cls = o.cls;
    }
}

// A constant operand as the value its push makes.
__attribute__((always_inline)) inline RValue ConstValue(const RegOperand& o)
{
    Num n;
    ConstNum(o, &n);
    return ValueOf(n);
}

// The index of the element of the array in cell a at the index in cell i
// that holds a number, as the indexed read finds it; -1 when there is none.
// (Returned, not written through a pointer: the checker build gives every
// inlined use of an addressed local a slot of its own in the loop's frame.)
__attribute__((always_inline)) inline int32_t ElementIndex(const RValue* a, const RValue* i)
{
    if (!a || a->kind != RV_ARRAY || !a->arr || !i) return -1;
    int32_t at;
    if (i->kind == RV_NUMBER) {
        // The common in-range case without the conversion's call.
        const double d = i->real;
#if defined(__SSE2__)
        at = _mm_cvttsd_si32(_mm_set_sd(d));  // INT32_MIN out of range, as the conversion gives
#else
        at = d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : Real_ToInt32Trunc(d);
#endif
    } else if (i->kind == RV_INT32 || i->kind == RV_INT64) {
        at = static_cast<int32_t>(i->i64);  // the conversion keeps the low 32 bits
    } else {
        return -1;
    }
    return at >= 0 && at < a->arr->length && IsPlainNumber(a->arr->items[at].kind) ? at : -1;
}

// That element; stamps the owner as the indexed read does.
__attribute__((always_inline)) inline const RValue* Element(const RValue* a, const RValue* i)
{
    const int32_t at = ElementIndex(a, i);
    if (at < 0) return nullptr;
    ScriptArray* arr = a->arr;
    if (arr->owner == 0) arr->owner = CurrentArrayOwner;
    g_ArrayOutOfRange.flag = false;
    g_CurrentArrayHolder = nullptr;
    return &arr->items[at];
}

// The element a number may be written over in place: of an array that
// needs no copy for the write.
__attribute__((always_inline)) inline RValue* ElementForWrite(const RValue* a, const RValue* i)
{
    const int32_t at = ElementIndex(a, i);
    if (at < 0) return nullptr;
    ScriptArray* arr = a->arr;
    const bool mustCopy = g_ArrayCopyOnWrite && arr->owner != CurrentArrayOwner && arr->refCount != 1;
    if (mustCopy || (arr->flags & ARRAY_IMMUTABLE)) return nullptr;
    if (arr->owner == 0) arr->owner = CurrentArrayOwner;
    return &arr->items[at];
}

// Self's variable cells by self slot (vm/RegisterForm.h), each found at its
// first use in a run of register operations and kept while only they run:
// self changes only through a handler (with) or a call, and the operations
// create, remove and move none of self's variables (they write numbers into
// cells that are there). Anything else forgets them with the locals' cells.
// The cells a store may write in place are kept apart: in a rollback
// session the handlers check every store into an instance, and a session
// starts and ends only outside the operations.
// One for the main thread rather than one in each loop's frame (the frame
// counts toward how deep scripts may nest through native code): a nested
// loop runs only inside a handler or a call, after which the loop forgets
// them anyway. Forgetting clears only the slots found since the last time,
// so code without variables of self pays a test on each call and return.
struct SelfCells {
    uint64_t found = 0;                      // bit s: slot s may be set below
    RValue* cells[kRegMaxSelfSlots] = {};   // self slot s's cell, or null until found
    RValue* stores[kRegMaxSelfSlots] = {};  // the same once a number may be stored into it without the handlers

    __attribute__((noinline)) void Clear()
    {
        for (uint64_t left = found; left != 0; left &= left - 1) {
            const int s = std::countr_zero(left);
            cells[s] = nullptr;
            stores[s] = nullptr;
        }
        found = 0;
    }
    __attribute__((always_inline)) void Forget()
    {
        if (found) Clear();
    }

    // Whose numbering and self the cells are of: the block's slot table
    // (one per block) and its self.
    const int32_t* owner = nullptr;
    const CInstance* ownerSelf = nullptr;

    // Anything but register operations ran: start afresh for this block.
    __attribute__((always_inline)) void Reset(const int32_t* block, const CInstance* self)
    {
        Forget();
        owner = block;
        ownerSelf = self;
    }
    // A call or a return switched blocks while only register operations ran,
    // which move no variable of any instance: the cells stay good for their
    // owner, so a block naming no variable of self leaves them, and a block
    // coming back to cells of its own numbering and self finds them kept.
    __attribute__((always_inline)) void Enter(const RegisterProgram* program, const CInstance* self)
    {
        if (program->selfSlotCount == 0) return;
        if (owner != program->slotIds || ownerSelf != self) Reset(program->slotIds, self);
    }
};
SelfCells g_selfCells;

// The running frame's locals by slot: its own slots while it has them
// (vm/FrameSlots.h), else the cells of its locals object. A cell once found
// stays valid while only register operations run: they add locals as the
// plain store does (a map cell never moves) and never remove one. Anything
// else (a handler, a call, the message pump) starts afresh: it may have
// made the locals object from the slots.
struct LocalCells {
    const CExecContext* context;
    RValue* slots;
    const int32_t* ids;  // the running block's (and below them its member caches)
    RValue* cells[kRegMaxSlots];
    // Whose cells the cache holds: a locals object and the slot numbering
    // of the code that found them.
    const CScriptObject* cellsOf = nullptr;
    const int32_t* cellsIds = nullptr;

    LocalCells(const CExecContext* c, const RegisterProgram* program) : context(c), ids(program->slotIds)
    {
        Forget(program->slotCount);
    }
    // Runs on every call and return: a fixed size for the usual few slots
    // is a couple of stores where a sized clear is a library call.
    __attribute__((always_inline)) void Forget(int32_t slotCount)
    {
        g_selfCells.Reset(ids, context->self);
        ForgetLocals(slotCount);
    }
    // A call switched to the callee's block: its locals afresh; self's cells
    // as Enter says.
    __attribute__((always_inline)) void Call(const RegisterProgram* program)
    {
        ids = program->slotIds;
        g_selfCells.Enter(program, context->self);
        ForgetLocals(program->slotCount);
    }
    __attribute__((always_inline)) void ForgetLocals(int32_t slotCount)
    {
        slots = context->slots;
        if (slots) return;
        cellsOf = context->locals;
        cellsIds = ids;
        // Code without slots reads no cell: nothing to forget.
        if (slotCount == 0) return;
        constexpr int32_t kFew = 8;
        static_assert(kFew <= kRegMaxSlots, "the few fit in the cache");
        if (slotCount <= kFew) {
            std::fill_n(cells, kFew, nullptr);
        } else {
            memset(cells, 0, sizeof(RValue*) * static_cast<size_t>(slotCount));
        }
    }
    // A return switched back to the frame of the call: its own locals. The
    // cache is kept when it was filled for this frame's locals object and
    // numbering: from the call to the return only register operations ran
    // (anything else starts the loop afresh), and they touch no other
    // frame's locals; a callee on its own slots left the cache as it was,
    // and one on an object of its own refilled it for that object (live
    // alongside this one, so of another address). Calls always start afresh:
    // a callee's object may have the address of one freed before.
    __attribute__((always_inline)) void Return(const RegisterProgram* program)
    {
        // Self's slots are numbered per block: kept only for their own.
        // The numbering goes back to this frame's on every path: a miss looks
        // its slot up by it, and the next forget hands it to self's cells.
        ids = program->slotIds;
        g_selfCells.Enter(program, context->self);
        slots = context->slots;
        if (__builtin_expect(slots != nullptr, 1)) return;
        if (context->locals == cellsOf && ids == cellsIds && cellsOf) return;
        ForgetLocals(program->slotCount);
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
        return c && (IsPlainNumber(c->kind) || c->kind == RV_UNSET) ? c : nullptr;
    }
};

// Self's cell of the variable `id` of self slot `slot` when the operations
// may read it in place (FastOps.h), found and kept (kept out of line: the
// loop inlines the kept cell's test at every operand).
__attribute__((noinline)) RValue* SelfCellFind(const CExecContext* context, uint32_t slot, int32_t id)
{
    RValue* cell = Fast_SelfCell(context->self, id);
    if (cell) {
        g_selfCells.cells[slot] = cell;
        g_selfCells.found |= uint64_t{1} << slot;
    }
    return cell;
}

__attribute__((always_inline)) inline RValue* SelfCell(const CExecContext* context, uint32_t slot, int32_t id)
{
    RValue* cell = g_selfCells.cells[slot];
    if (__builtin_expect(cell != nullptr, 1)) return cell;
    return SelfCellFind(context, slot, id);
}

// The same for a store: none while a rollback session checks the stores
// into self.
__attribute__((noinline)) RValue* SelfCellFindForWrite(const CExecContext* context, uint32_t slot, int32_t id)
{
    const CScriptObject* object = InstanceAsObject(context->self);
    if (object && object->m_objectKind == OBJECT_KIND_INSTANCE && VM_RollbackIsActive()) return nullptr;
    RValue* cell = g_selfCells.cells[slot];
    if (!cell) cell = SelfCellFind(context, slot, id);
    if (cell) g_selfCells.stores[slot] = cell;
    return cell;
}

__attribute__((always_inline)) inline RValue* SelfCellForWrite(const CExecContext* context, uint32_t slot, int32_t id)
{
    RValue* cell = g_selfCells.stores[slot];
    if (__builtin_expect(cell != nullptr, 1)) return cell;
    return SelfCellFindForWrite(context, slot, id);
}

// The cell of a local slot, or of self's variable when `self` is set.
__attribute__((always_inline)) inline RValue* HeldCell(LocalCells& f, const CExecContext* context, bool self, int32_t at,
                                                       uint8_t selfSlot)
{
    return self ? SelfCell(context, selfSlot, at) : f.Cell(at);
}

// The cell of a local, an argument or a variable of self (null: an
// argument past the count, a local or a variable not there).
__attribute__((always_inline)) inline const RValue* VarCell(LocalCells& f, const CExecContext* context, const RegOperand& o)
{
    if (o.source == REG_SRC_LOCAL) return f.Cell(o.slot);
    if (o.source == REG_SRC_ARG) return o.index < context->argc ? &context->args[o.index] : nullptr;
    return SelfCell(context, o.selfIndex, o.index);
}

// Member `id` of a struct looked up, and kept in its cache (vm/RegisterForm.h)
// unless that is index 0.
__attribute__((noinline)) RValue* MemberCellFind(LocalCells& f, CScriptObject* object, int32_t id, uint16_t cache)
{
    RValue* cell = Fast_StructCell(object, id);
    if (cell && cache != 0) {
        RegMemberCache& kept = *RegisterForm_MemberCache(f.ids, cache);
        kept.map = object->m_variables;
        kept.version = object->m_variables->Version();
        kept.cell = cell;
    }
    return cell;
}

// Member `id` of the struct held where `holder` says: the kept cell while
// the struct's map and its version are the kept ones (a map that is kept is
// a plain struct's: its object stays one while the map lives, and fixed
// slots given to it change the version).
__attribute__((always_inline)) inline RValue* MemberCell(LocalCells& f, const CExecContext* context, uint8_t holder,
                                                         int32_t at, uint8_t selfSlot, int32_t id, uint16_t cache)
{
    const RValue* c = HeldCell(f, context, holder & REG_HOLDER_SELF, at, selfSlot);
    if (!c || RValue_GetKind(c) != RV_OBJECT) return nullptr;
    CScriptObject* object = c->obj;
    const RegMemberCache& kept = *RegisterForm_MemberCache(f.ids, cache);
    if (__builtin_expect(object && object->m_variables == kept.map && kept.map->Version() == kept.version, 1)) {
        return kept.cell;
    }
    return MemberCellFind(f, object, id, cache);
}

// The cell a named operand reads, when it holds a number.
__attribute__((always_inline)) inline const RValue* NumberCell(LocalCells& f, const CExecContext* context, const RegOperand& o)
{
    switch (o.source) {
    case REG_SRC_LOCAL:
        return NumberOrNull(f.Cell(o.slot));
    case REG_SRC_ARG:
        return o.index < context->argc ? NumberOrNull(&context->args[o.index]) : nullptr;
    case REG_SRC_MEMBER:
        return NumberOrNull(MemberCell(f, context, o.holder, o.slot, o.selfSlot, o.index, o.memberCache));
    case REG_SRC_ELEMENT:
        return Element(HeldCell(f, context, o.holder & REG_HOLDER_SELF, o.slot, o.selfSlot),
                       HeldCell(f, context, o.holder & REG_INDEX_SELF, o.index, o.selfIndex));
    case REG_SRC_SELF:
        return NumberOrNull(SelfCell(context, o.selfIndex, o.index));
    default:
        return nullptr;
    }
}

// An operand's number (not a result); false when it is not one.
__attribute__((always_inline)) inline bool FetchItem(LocalCells& f, const CExecContext* context, const RegOperand& o,
                                                     const uint8_t* sp, Num* out)
{
    if (o.source == REG_SRC_CONST) {
        ConstNum(o, out);
        return true;
    }
    if (o.source != REG_SRC_STACK) {
        const RValue* cell = NumberCell(f, context, o);
        if (!cell) return false;
        NumOf(*cell, out);
        return true;
    }
    const uint8_t* at = sp + o.index;
    switch (o.cls) {
    case REG_CLASS_VALUE: {
        const RValue v = StackGet<RValue>(at);
        if (!IsPlainNumber(v.kind)) return false;
        NumOf(v, out);
        return true;
    }
    case REG_CLASS_REAL:
        out->d = StackGet<double>(at);
        break;
    case REG_CLASS_INT32:
        out->i = StackGet<int32_t>(at);
        break;
    default:
        out->i = StackGet<int64_t>(at);
        break;
    }
    out->cls = o.cls;
    return true;
}

__attribute__((always_inline)) inline bool Compute(uint8_t compute, const Num& a, const Num& b, Num* r);

// The number an operation of named operands pushes, computed in place (out
// of line: only the general paths take it, and the loop's frame counts
// toward how deep scripts may nest through native code).
__attribute__((noinline)) bool ResultNum(LocalCells& f, const CExecContext* context, const RegOp* ops, const RegOperand& o,
                                         Num* out)
{
    // An operation a later pass of the form gave back to the handlers has no operands.
    const RegOp& in = ops[o.index];
    if (in.kind == REG_OP_GENERAL || in.a.source == REG_SRC_STACK || in.b.source == REG_SRC_STACK) return false;
    Num x, y;
    return FetchItem(f, context, in.a, nullptr, &x) && FetchItem(f, context, in.b, nullptr, &y) &&
           Compute(in.compute, x, y, out);
}

// An operand's number; false when it is not one.
__attribute__((always_inline)) inline bool Fetch(LocalCells& f, const CExecContext* context, const RegOp* ops,
                                                 const RegOperand& o, const uint8_t* sp, Num* out)
{
    if (o.source == REG_SRC_RESULT) return ResultNum(f, context, ops, o, out);
    return FetchItem(f, context, o, sp, out);
}

// An operand as a double when that is how it meets a real: a real value or
// item (*real set), or an integer item or constant (a real of the pair
// converts it). False for anything else: integer values take FetchAgain,
// given the number cell found here (*seen, else null).
__attribute__((always_inline)) inline bool FetchReal(LocalCells& f, const CExecContext* context, const RegOp* ops,
                                                     const RegOperand& o, const uint8_t* sp, double* out, bool* real,
                                                     const RValue** seen)
{
    if (o.source == REG_SRC_RESULT) {
        // A real result; an integer one is computed again by FetchAgain.
        Num n;
        if (!ResultNum(f, context, ops, o, &n) || n.cls != REG_CLASS_REAL) return false;
        *out = n.d;
        *real = true;
        return true;
    }
    if (o.source == REG_SRC_CONST) {
        *out = o.k;
        *real = o.cls == REG_CLASS_VALUE || o.cls == REG_CLASS_REAL;
        return true;
    }
    if (o.source != REG_SRC_STACK) {
        const RValue* cell = *seen = NumberCell(f, context, o);
        if (!cell || cell->kind != RV_NUMBER) return false;
        *out = cell->real;
        *real = true;
        return true;
    }
    const uint8_t* at = sp + o.index;
    *real = o.cls == REG_CLASS_VALUE || o.cls == REG_CLASS_REAL;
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

// Fetch after FetchReal: a number cell it found is not looked up again.
__attribute__((always_inline)) inline bool FetchAgain(LocalCells& f, const CExecContext* context, const RegOp* ops,
                                                      const RegOperand& o, const uint8_t* sp, const RValue* seen, Num* out)
{
    if (!seen) return Fetch(f, context, ops, o, sp, out);
    NumOf(*seen, out);
    return true;
}

// A number operand as a whole value (its flags kept as a copy keeps them).
__attribute__((always_inline)) inline bool FetchNumber(LocalCells& f, const CExecContext* context, const RegOperand& o, const uint8_t* sp, RValue* out)
{
    if (o.source == REG_SRC_CONST) {
        *out = ConstValue(o);
        return true;
    }
    if (o.source == REG_SRC_STACK) {
        *out = StackGet<RValue>(sp + o.index);
        return IsPlainNumber(out->kind);
    }
    const RValue* cell = NumberCell(f, context, o);
    if (!cell) return false;
    *out = *cell;
    out->flags = RValue_CopiedFlags(cell);
    return true;
}

// Self's variable as a push may copy it: any of a struct's, an instance's
// when it holds a number.
__attribute__((always_inline)) inline const RValue* SelfPushable(const CExecContext* context, const RegOperand& o)
{
    const RValue* cell = SelfCell(context, o.selfIndex, o.index);
    if (!cell || IsPlainNumber(cell->kind)) return cell;
    const CScriptObject* object = InstanceAsObject(context->self);
    return object && object->m_objectKind != OBJECT_KIND_INSTANCE ? cell : nullptr;
}

// Pushes a constant operand as the item its instructions push.
__attribute__((always_inline)) inline uint8_t* PushConstant(const RegOperand& o, uint8_t* sp)
{
    switch (o.stackType) {
    case kTypeVariable:
        return StackPush(sp, ConstValue(o));
    case kTypeInt32:
        return StackPush(sp, static_cast<int32_t>(o.bits));
    default:
        return StackPush(sp, o.bits);  // a real's or an int64's bits
    }
}

// Pushes a named operand as the item its instructions push; false (nothing
// pushed) when only the handlers can.
__attribute__((always_inline)) inline bool PushOperand(LocalCells& f, const CExecContext* context, const RegOperand& o, uint8_t*& sp)
{
    if (o.source == REG_SRC_CONST) {
        sp = PushConstant(o, sp);
        return true;
    }
    const RValue* cell = o.source == REG_SRC_LOCAL    ? f.Cell(o.slot)
                         : o.source == REG_SRC_MEMBER ? MemberCell(f, context, o.holder, o.slot, o.selfSlot, o.index, o.memberCache)
                         : o.source == REG_SRC_SELF   ? SelfPushable(context, o)
                                                      : NumberCell(f, context, o);
    // A struct or method is pushed as its reference: the self of a call, say;
    // an array a local holds as the push copies it.
    if (!cell) return false;
    if (IsPlainNumber(cell->kind)) {
        // Nothing counted: the copy is the bits (the general copy is a call).
        RValue v = *cell;
        v.flags = RValue_CopiedFlags(cell);
        sp = StackPush(sp, v);
        return true;
    }
    if (cell->kind != RV_OBJECT && !(cell->kind == RV_ARRAY && o.source == REG_SRC_LOCAL)) return false;
    sp = StackPush(sp, Fast_StackCopy(cell));
    return true;
}

// A call's named argument: null for a constant, else the variable's cell
// when it holds a number (*ok false when it does not).
__attribute__((always_inline)) inline const RValue* CallArgument(LocalCells& f, const CExecContext* context, const RegOperand& o,
                                                                 bool* ok)
{
    if (o.source == REG_SRC_CONST || o.source == REG_SRC_STACK) return nullptr;
    const RValue* cell = VarCell(f, context, o);
    *ok = *ok && cell && IsPlainNumber(cell->kind);
    return cell;
}

// Pushes a call's named argument (its cell from CallArgument).
__attribute__((always_inline)) inline uint8_t* PushCallArgument(const RegOperand& o, const RValue* cell, uint8_t* sp)
{
    if (o.source == REG_SRC_STACK) return sp;
    if (!cell) return PushConstant(o, sp);
    RValue v = *cell;
    v.flags = RValue_CopiedFlags(cell);
    return StackPush(sp, v);
}

// Where a result goes, checked before anything is written: the cell, or
// null for the stack.
// A real result of an operation whose store makes it an int32 first
// (conv.v.i, pop.v.i): a whole number of the int32 range stays itself (its
// int32 made a real again, so -0 becomes 0); anything else is the handlers'.
__attribute__((always_inline)) inline bool Int32Stored(const RegOp* op, double* r)
{
    if (!op->int32Store) return true;
#if defined(__SSE2__)
    // The machine's truncation gives INT32_MIN for anything out of range or
    // NaN, which then differs from the real (unless it is that number).
    const int32_t n = _mm_cvttsd_si32(_mm_set_sd(*r));
#else
    if (!(*r >= -2147483648.0 && *r <= 2147483647.0)) return false;
    const int32_t n = static_cast<int32_t>(*r);
#endif
    if (static_cast<double>(n) != *r) return false;
    *r = static_cast<double>(n);
    return true;
}

__attribute__((always_inline)) inline bool DestCell(LocalCells& f, const CExecContext* context, const RegOp* op, RValue** cell)
{
    // The commonest first, without the switch's table.
    if (__builtin_expect(op->dest == REG_DEST_LOCAL, 1)) {
        *cell = f.Plain(op->slot);
        return *cell != nullptr;
    }
    switch (op->dest) {
    case REG_DEST_SELF:
        *cell = const_cast<RValue*>(NumberOrNull(SelfCellForWrite(context, op->selfMember, op->member)));
        return *cell != nullptr;
    case REG_DEST_LOCAL:
        *cell = f.Plain(op->slot);
        return *cell != nullptr;
    case REG_DEST_MEMBER:
        *cell = const_cast<RValue*>(NumberOrNull(MemberCell(f, context, op->holder, op->slot, op->selfSlot, op->member, op->memberCache)));
        return *cell != nullptr;
    case REG_DEST_ELEMENT: {
        // A store into an array of self's is a store into self.
        const RValue* array = (op->holder & REG_HOLDER_SELF) ? SelfCellForWrite(context, op->selfSlot, op->slot)
                                                              : f.Cell(op->slot);
        *cell = ElementForWrite(array, HeldCell(f, context, op->holder & REG_INDEX_SELF, op->member, op->selfMember));
        return *cell != nullptr;
    }
    default:
        *cell = nullptr;
        return true;
    }
}

__attribute__((always_inline)) inline void WriteNumber(RValue* cell, const RValue& v)
{
    cell->i64 = v.i64;
    cell->flags = RValue_CopiedFlags(&v);
    cell->kind = v.kind;
}

__attribute__((always_inline)) inline bool ComputeReals(uint8_t compute, bool intDivisor, double a, double b, double* r)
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

// Integers wrap at their width; a zero divisor is the handler's error.
template <class T>
__attribute__((always_inline)) inline bool ComputeInts(uint8_t compute, T a, T b, T* r)
{
    using U = std::make_unsigned_t<T>;
    switch (compute) {
    case REG_ADD:
        *r = static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
        return true;
    case REG_SUB:
        *r = static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
        return true;
    case REG_MUL:
        *r = static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
        return true;
    case REG_DIV:
        if (b == 0) return false;
        *r = b == -1 ? static_cast<T>(U{0} - static_cast<U>(a)) : a / b;
        return true;
    default:
        if (b == 0) return false;
        *r = b == -1 ? 0 : a % b;
        return true;
    }
}

// Two numbers meet in reals when either is one, in 32 bits when both are
// int32, else in 64 bits.
__attribute__((always_inline)) inline bool Compute(uint8_t compute, const Num& a, const Num& b, Num* r)
{
    if (a.cls == REG_CLASS_REAL || b.cls == REG_CLASS_REAL) {
        r->cls = REG_CLASS_REAL;
        return ComputeReals(compute, b.cls != REG_CLASS_REAL, RealOf(a), RealOf(b), &r->d);
    }
    if (a.cls == REG_CLASS_INT32 && b.cls == REG_CLASS_INT32) {
        int32_t x;
        if (!ComputeInts<int32_t>(compute, static_cast<int32_t>(a.i), static_cast<int32_t>(b.i), &x)) return false;
        r->i = x;
        r->cls = REG_CLASS_INT32;
        return true;
    }
    r->cls = REG_CLASS_INT64;
    return ComputeInts<int64_t>(compute, a.i, b.i, &r->i);
}

// The code object of the script a call names, looked up once per script
// table epoch; null when the script is unknown or has no code (the call's
// own handler then says so, every time).
// With it, whether it passes the inline call's lasting checks.
__attribute__((noinline)) CCodeObject* LookUpCallee(const RegOp* op)
{
    CCodeObject* code = nullptr;
    if (!VM_ScriptLookup(op->target, &code) || !code) return nullptr;
    op->callee = code;
    op->calleeEpoch = g_VMScriptEpoch;
    op->calleeEntry = code->EntryOffset();
    op->calleeReady = VM_CalleeInline(code, op->calleeEntry, op->argc);
    return code;
}

// A store of the value on top into a variable: where a returned value may
// go at once.
__attribute__((always_inline)) inline bool TakesReturned(const RegOp* op)
{
    if (op->kind == REG_OP_POP_LOCAL) return true;
    return op->kind == REG_OP_COPY && op->dest != REG_DEST_STACK && op->a.source == REG_SRC_STACK && op->a.index == 0 &&
           op->a.cls == REG_CLASS_VALUE && op->consumed == static_cast<int32_t>(sizeof(RValue));
}

// What the register loop defers of a code switch (VM_EnterCodeOnly) and of
// its calls' records (light frames, vm/CallFrames.h), done before anything
// but its own operations runs. Light frames are made only where the code
// switches, so they are there only while the code's state waits too.
__attribute__((always_inline)) inline void CompleteCode(CExecContext* context, bool* deferred)
{
    if (!*deferred) return;
    VM_EnterCode(context, context->code);
    VM_CompleteFrames(context);
    *deferred = false;
}

// Integers compare by their exact difference, anything else as reals.
__attribute__((always_inline)) inline bool CompareNums(uint8_t cmp, const Num& a, const Num& b)
{
    if (a.cls != REG_CLASS_REAL && b.cls != REG_CLASS_REAL) return Compare_Delta(cmp, DiffAsReal(a.i, b.i), g_CompareEpsilon);
    return Compare_Reals(cmp, RealOf(a), RealOf(b));
}

}  // namespace

// The labels of the folded entries of an arithmetic shape (RegEntry): by
// compute, then to a local or elsewhere.
#define REG_FOLDED_LABELS(shape)                                                                             \
    &&shape##_add_local, &&shape##_add_any, &&shape##_add_taken, &&shape##_sub_local, &&shape##_sub_any,      \
        &&shape##_sub_taken, &&shape##_mul_local, &&shape##_mul_any, &&shape##_mul_taken, &&shape##_div_local, \
        &&shape##_div_any, &&shape##_div_taken
// Those of a comparison shape that branches: by comparison.
#define REG_COMPARE_LABELS(shape)                                                                            \
    &&cmp_##shape##_lt, &&cmp_##shape##_le, &&cmp_##shape##_eq, &&cmp_##shape##_ne, &&cmp_##shape##_ge,     \
        &&cmp_##shape##_gt
// Those of a counted loop's tail whose counter is held by `place`: by limit, then step.
#define REG_COUNTED_LABELS(place)                                                                            \
    &&counted_##place##_k_add, &&counted_##place##_k_sub, &&counted_##place##_v_add, &&counted_##place##_v_sub

void VM_RunRegisters(CExecContext* context, uint8_t*& spOut)
{
    static void* const kLabels[] = {&&general,      &&copy,          &&arith,      &&compare,  &&pop_local,
                                    &&b,            &&bt,            &&bf,         &&ret,      &&call,
                                    &&call,         &&arith_vk,      &&arith_vv,   &&arith_top_k,
                                    &&arith_top_top, &&compare_vk,   &&copy_var,   &&call_arguments,
                                    &&arith_vr,      &&arith_named,  &&end,
                                    REG_FOLDED_LABELS(vk), REG_FOLDED_LABELS(vv), REG_FOLDED_LABELS(top_k),
                                    REG_FOLDED_LABELS(top_top), REG_FOLDED_LABELS(named),
                                    REG_FOLDED_LABELS(vr_k), REG_FOLDED_LABELS(vr_v),
                                    REG_COMPARE_LABELS(vk), REG_COMPARE_LABELS(vv),
                                    REG_COUNTED_LABELS(local), REG_COUNTED_LABELS(self)};
    static_assert(sizeof kLabels / sizeof kLabels[0] == REG_ENTRY_COUNT, "one label per register operation entry");
    uint8_t* sp = spOut;
    bool deferred = false;  // the code's state waits for CompleteCode
    // Whatever raises while the code's state is deferred (a locals object
    // that cannot be made, say) finds it complete.
    try {
    for (;;) {
        CompleteCode(context, &deferred);
        if (context->pc >= context->codeLength) {
            if (VM_EndOfCode(context, sp)) break;
            continue;
        }
        VMPrepared* prepared = context->bytecode->m_prepared;
        // Every handler comes back here: the made form without a call.
        const RegisterProgram* program = prepared->registers ? prepared->registers : RegisterForm_Of(prepared);
        const RegOp* ops = program->ops;
        const int32_t* offsets = prepared->offsets;
        const uint8_t* const floor = context->stackBlock + kStackMargin;
        LocalCells f(context, program);
        const RegOp* op = ops + context->nextHandler;  // the operation running
        int32_t at;  // the instruction a handler runs
        double x, y, r;
        uint32_t kindA, kindB;  // kinds of stack operands
        bool ra, rb, compared;
        const RValue *seenA, *seenB;  // cells the reals' attempt found
        const RValue *cellA, *cellB;  // operands' cells of the variable shapes
        Num nx, ny, nr;
        RValue* cell;
        RValue v;
        VMPrepared* calleePrepared;  // a light call's callee
        const RegisterProgram* calleeProgram;
        const RegOp* test;  // a counted loop's comparison, or the operation whose result an operation reads
        CCodeObject* code;  // a script call's callee
        uint32_t branches;  // the branch count after a counted loop's tail

// A branch run or passed at instruction index `at` is counted; the
// 4,096th pumps the messages (which completes the code's state first).
#define REG_BRANCH_COUNTED(at)                                                                 \
    do {                                                                                       \
        if (VM_LoopCountBranch(context, offsets, (at), sp, spOut)) {                           \
            f.Forget(program->slotCount);                                                       \
        }                                                                                      \
    } while (0)

// A call or a return switched the code: its form and tables (the locals of
// the frame now running follow; the stack block stays).
#define REG_SWITCH_CODE()                                                                                   \
    do {                                                                                                    \
        prepared = context->bytecode->m_prepared;                                                           \
        if (__builtin_expect(!prepared->registers, 0)) CompleteCode(context, &deferred); /* the form may raise */ \
        program = prepared->registers ? prepared->registers : RegisterForm_Of(prepared);                    \
        ops = program->ops;                                                                                 \
        offsets = prepared->offsets;                                                                        \
    } while (0)

// A store that goes on at the target of the b after it counts that b.
#define REG_JUMP_COUNTED()                                                                     \
    do {                                                                                       \
        if (__builtin_expect(op->jumps, 0)) REG_BRANCH_COUNTED(op->branchAt);                  \
    } while (0)

// The handlers want the margin below the stack top, and so does what an
// operation pushes: only the operations that push check it (one that pops
// or stores leaves the top as high as it found it, or higher).
#define REG_ROOM()                                                                             \
    do {                                                                                       \
        if (__builtin_expect(sp < floor, 0)) goto general;                                     \
    } while (0)

// A real result r stored into the local of the operation (its entry says
// the store makes no int32 of it). One copy of the store for all entries:
// the loop's frame counts toward how deep scripts may nest through native
// code, and the checker build gives each inlined copy slots of its own.
#define REG_STORE_LOCAL_REAL() goto arith_local_real

// The folded entries of an arithmetic shape: FETCH reads the reals x and y
// (or goes to the shape's own entry), then each compute stores its result.
#define REG_FOLDED_ARITH_ONE(shape, name, OP, FETCH)                                           \
    shape##_##name##_local : FETCH;                                                            \
    r = x OP y;                                                                                \
    REG_STORE_LOCAL_REAL();                                                                    \
    shape##_##name##_any : FETCH;                                                              \
    r = x OP y;                                                                                \
    goto arith_result;                                                                         \
    shape##_##name##_taken : FETCH;                                                            \
    r = x OP y;                                                                                \
    goto arith_taken;
#define REG_FOLDED_ARITH(shape, FETCH)                                                         \
    REG_FOLDED_ARITH_ONE(shape, add, +, FETCH)                                                 \
    REG_FOLDED_ARITH_ONE(shape, sub, -, FETCH)                                                 \
    REG_FOLDED_ARITH_ONE(shape, mul, *, FETCH)                                                 \
    REG_FOLDED_ARITH_ONE(shape, div, /, FETCH) /* reals: no zero check */

// The folded entries of a comparison shape that branches: FETCH reads the
// reals x and y (or goes to the shape's own entry).
#define REG_COMPARE_ONE(shape, name, kind, FETCH)                                              \
    cmp_##shape##_##name : FETCH;                                                              \
    compared = Compare_Reals(kind, x, y);                                                      \
    goto compare_branch;
#define REG_FOLDED_COMPARE(shape, FETCH)                                                       \
    REG_COMPARE_ONE(shape, lt, kCmpLess, FETCH)                                                \
    REG_COMPARE_ONE(shape, le, kCmpLessEqual, FETCH)                                           \
    REG_COMPARE_ONE(shape, eq, kCmpEqual, FETCH)                                               \
    REG_COMPARE_ONE(shape, ne, kCmpNotEqual, FETCH)                                            \
    REG_COMPARE_ONE(shape, ge, kCmpGreaterEqual, FETCH)                                        \
    REG_COMPARE_ONE(shape, gt, kCmpGreater, FETCH)

// The reals of the folded shapes.
#define REG_FETCH_VK(fallback)                                                                 \
    do {                                                                                       \
        if (!(cellA = VarCell(f, context, op->a)) || cellA->kind != RV_NUMBER) goto fallback;  \
        x = cellA->real;                                                                       \
        y = op->b.k;                                                                           \
    } while (0)
#define REG_FETCH_VV(fallback)                                                                 \
    do {                                                                                       \
        cellA = VarCell(f, context, op->a);                                                    \
        cellB = VarCell(f, context, op->b);                                                    \
        if (!cellA || !cellB || cellA->kind != RV_NUMBER || cellB->kind != RV_NUMBER) goto fallback; \
        x = cellA->real;                                                                       \
        y = cellB->real;                                                                       \
    } while (0)
// (Copied into the loop's own variables: the checker build gives every
// inlined copy of a read's temporary a slot of its own in the loop's frame.)
#define REG_FETCH_TOP_K()                                                                      \
    do {                                                                                       \
        memcpy(&kindA, sp + 12, 4);                                                            \
        if (kindA != RV_NUMBER) goto arith_top_k;                                              \
        memcpy(&x, sp, 8);                                                                     \
        y = op->b.k;                                                                           \
    } while (0)
#define REG_FETCH_TOP_TOP()                                                                    \
    do {                                                                                       \
        memcpy(&kindA, sp + 28, 4);                                                            \
        memcpy(&kindB, sp + 12, 4);                                                            \
        if (kindA != RV_NUMBER || kindB != RV_NUMBER) goto arith_top_top;                      \
        memcpy(&x, sp + 16, 8);                                                                \
        memcpy(&y, sp, 8);                                                                     \
    } while (0)
// A member or element is found once; a miss goes the shape's way, which
// finds it again (an element's read stamps its array's owner as before).
#define REG_FETCH_NAMED()                                                                      \
    do {                                                                                       \
        if (!(cellA = NumberCell(f, context, op->a)) || cellA->kind != RV_NUMBER) goto arith_named; \
        if (op->b.source == REG_SRC_CONST) {                                                   \
            y = op->b.k;                                                                       \
        } else {                                                                               \
            if (!(cellB = NumberCell(f, context, op->b)) || cellB->kind != RV_NUMBER) goto arith_named; \
            y = cellB->real;                                                                   \
        }                                                                                      \
        x = cellA->real;                                                                       \
    } while (0)

// The tails of counted loops (RegOp::counted): COUNTER finds the counter's
// cell when it holds a real, LIMIT reads the limit as the real y, and STEP
// adds or takes the step. Anything else, and a pump due at either of the
// tail's branches, takes the step's own entry, which runs the step and then
// the comparison apart; so nothing is done before the last check.
#define REG_COUNTED(name, COUNTER, LIMIT, STEP)                                                \
    name : COUNTER;                                                                            \
    test = ops + op->next;                                                                     \
    LIMIT;                                                                                     \
    r = cell->real STEP op->b.k;                                                               \
    if (!Int32Stored(op, &r)) goto arith_vk;                                                   \
    branches = g_VMBranchCount + op->jumps + 1u;                                               \
    if ((branches & 4095u) <= op->jumps) goto arith_vk;                                        \
    g_VMBranchCount = branches;                                                                \
    WriteNumber(cell, MakeReal(r));                                                            \
    x = r - y;                                                                                 \
    if (__builtin_expect(x != x, 0)) goto counted_compare;                                     \
    op = ops + ((test->toTarget >> ((x > g_CompareEpsilon) + (x >= -g_CompareEpsilon))) & 1 ? test->target : test->next); \
    goto dispatch;
#define REG_COUNTER_LOCAL()                                                                    \
    do {                                                                                       \
        if (!(cell = f.Cell(op->slot)) || cell->kind != RV_NUMBER) goto arith_vk;              \
    } while (0)
#define REG_COUNTER_SELF()                                                                     \
    do {                                                                                       \
        cell = SelfCellForWrite(context, op->selfMember, op->member);                          \
        if (!cell || cell->kind != RV_NUMBER) goto arith_vk;                                   \
    } while (0)
#define REG_LIMIT_CONST() y = test->b.k
#define REG_LIMIT_VARIABLE()                                                                   \
    do {                                                                                       \
        if (!(cellB = VarCell(f, context, test->b)) || cellB->kind != RV_NUMBER) goto arith_vk; \
        y = cellB->real;                                                                       \
    } while (0)
#define REG_COUNTED_PLACE(place, COUNTER)                                                      \
    REG_COUNTED(counted_##place##_k_add, COUNTER, REG_LIMIT_CONST(), +)                        \
    REG_COUNTED(counted_##place##_k_sub, COUNTER, REG_LIMIT_CONST(), -)                        \
    REG_COUNTED(counted_##place##_v_add, COUNTER, REG_LIMIT_VARIABLE(), +)                     \
    REG_COUNTED(counted_##place##_v_sub, COUNTER, REG_LIMIT_VARIABLE(), -)

// A variable's real and the real that the operation of b computes of a
// variable's and INNER (a constant's, or another variable's).
#define REG_FETCH_VR(INNER)                                                                    \
    do {                                                                                       \
        test = ops + op->b.index;                                                              \
        if (!(cellA = VarCell(f, context, op->a)) || cellA->kind != RV_NUMBER) goto arith_vr;  \
        if (!(cellB = VarCell(f, context, test->a)) || cellB->kind != RV_NUMBER) goto arith_vr; \
        INNER;                                                                                 \
        if (!ComputeReals(test->compute, test->intDivisor, cellB->real, y, &y)) goto arith_vr; \
        x = cellA->real;                                                                       \
    } while (0)
#define REG_INNER_CONST() y = test->b.k
#define REG_INNER_VARIABLE()                                                                   \
    do {                                                                                       \
        const RValue* inner = VarCell(f, context, test->b);                                    \
        if (!inner || inner->kind != RV_NUMBER) goto arith_vr;                                 \
        y = inner->real;                                                                       \
    } while (0)

    dispatch:
        goto *kLabels[op->entry];

    REG_COUNTED_PLACE(local, REG_COUNTER_LOCAL())
    REG_COUNTED_PLACE(self, REG_COUNTER_SELF())
    counted_compare:
        // A difference that is no number (a NaN or infinities): the comparison's own way.
        op = ops + (Compare_Reals(test->cmp, r, y) == static_cast<bool>(test->onTrue) ? test->target : test->next);
        goto dispatch;

    REG_FOLDED_ARITH(vk, REG_FETCH_VK(arith_vk_fetched))
    REG_FOLDED_ARITH(vv, REG_FETCH_VV(arith_vv))
    REG_FOLDED_ARITH(top_k, REG_FETCH_TOP_K())
    REG_FOLDED_ARITH(top_top, REG_FETCH_TOP_TOP())
    REG_FOLDED_ARITH(named, REG_FETCH_NAMED())
    REG_FOLDED_ARITH(vr_k, REG_FETCH_VR(REG_INNER_CONST()))
    REG_FOLDED_ARITH(vr_v, REG_FETCH_VR(REG_INNER_VARIABLE()))
    REG_FOLDED_COMPARE(vk, REG_FETCH_VK(compare_vk_fetched))
    REG_FOLDED_COMPARE(vv, REG_FETCH_VV(compare))
    arith_local_real:
        // the local's cell must take a number
        if (!(cell = f.Plain(op->slot))) goto general;
        sp += op->consumed;
        WriteNumber(cell, MakeReal(r));
        REG_JUMP_COUNTED();
        op = ops + op->next;
        goto dispatch;
    compare_branch:
        REG_BRANCH_COUNTED(op->branchAt);
        op = ops + (compared == static_cast<bool>(op->onTrue) ? op->target : op->next);
        goto dispatch;

    copy:
        if (op->dest == REG_DEST_STACK) {
            REG_ROOM();
            if (!PushOperand(f, context, op->a, sp)) goto general;
        } else {
            if (!FetchNumber(f, context, op->a, sp, &v) || !DestCell(f, context, op, &cell)) goto general;
            WriteNumber(cell, v);
            sp += op->consumed;
            REG_JUMP_COUNTED();
        }
        op = ops + op->next;
        goto dispatch;
    arith: {
        // A real among them: the pair meets in reals.
        seenA = seenB = nullptr;
        if (FetchReal(f, context, ops, op->a, sp, &x, &ra, &seenA) && FetchReal(f, context, ops, op->b, sp, &y, &rb, &seenB) &&
            (ra || rb)) {
            if (!ComputeReals(op->compute, !rb, x, y, &r) || !Int32Stored(op, &r) || !DestCell(f, context, op, &cell)) {
                goto general;
            }
            goto arith_store;
        }
        // Any numbers: reals, or integers that keep their width.
        if (!FetchAgain(f, context, ops, op->a, sp, seenA, &nx) || !FetchAgain(f, context, ops, op->b, sp, seenB, &ny)) goto general;
    }
    arith_nums:
        if (!Compute(op->compute, nx, ny, &nr)) goto general;
        if (op->int32Store) {
            if (nr.cls != REG_CLASS_REAL) goto arith_int32_store;
            r = nr.d;
            if (!Int32Stored(op, &r) || !DestCell(f, context, op, &cell)) goto general;
            goto arith_store;
        }
        if (!DestCell(f, context, op, &cell)) goto general;
        if (!cell) REG_ROOM();
        sp += op->consumed;
        if (cell) {
            WriteNumber(cell, ValueOf(nr));
            REG_JUMP_COUNTED();
        } else if (op->resultType == kTypeVariable) {
            v = ValueOf(nr);
            sp = StackPush(sp, v);
            goto arith_pushed;
        } else if (nr.cls == REG_CLASS_INT32) {
            sp = StackPush(sp, static_cast<int32_t>(nr.i));
        } else {
            sp = StackPush(sp, nr.i);  // an int64, or a real's bits
        }
        op = ops + op->next;
        goto dispatch;
    arith_int64:
        // Integers of which one is an int64 meet in 64 bits: an int64 value,
        // or the typed item's bits.
        if (!ComputeInts<int64_t>(op->compute, nx.i, ny.i, &nr.i)) goto general;
        if (op->int32Store) goto arith_int32_store;
        if (!DestCell(f, context, op, &cell)) goto general;
        if (!cell) REG_ROOM();
        sp += op->consumed;
        v.i64 = nr.i;
        v.flags = 0;
        v.kind = RV_INT64;
        if (cell) {
            WriteNumber(cell, v);
            REG_JUMP_COUNTED();
        } else if (op->resultType == kTypeVariable) {
            sp = StackPush(sp, v);
            goto arith_pushed;
        } else {
            sp = StackPush(sp, nr.i);
        }
        op = ops + op->next;
        goto dispatch;
    arith_int32_store:
        // An integer made an int32 (its low 32 bits) and stored as the real
        // that int32 is.
        if (!DestCell(f, context, op, &cell)) goto general;
        r = static_cast<double>(static_cast<int32_t>(nr.i));
        goto arith_store;
    // The common shapes: reals alone, or integer values with an integer
    // constant or each other; anything else takes the general case.
    arith_vk:
        cellA = VarCell(f, context, op->a);
    arith_vk_fetched:
        // (A folded entry found the cell, and goes on from here.)
        if (!cellA) goto arith;
    arith_cell_k:
        // A real meets any constant in reals (the constant's k is its real),
        // and so does an integer a real one.
        if (cellA->kind != RV_NUMBER) {
            if (!IsIntegerKind(cellA->kind)) goto arith;
            NumOf(*cellA, &nx);
            if (!IsIntegerClass(op->b.cls)) {
                x = RealOf(nx);
                y = op->b.k;
                goto arith_compute;
            }
            ConstNum(op->b, &ny);
            if (cellA->kind == RV_INT64) goto arith_int64;
            goto arith_nums;
        }
        x = cellA->real;
        y = op->b.k;
        goto arith_compute;
    arith_vv:
        cellA = VarCell(f, context, op->a);
        cellB = VarCell(f, context, op->b);
        if (!cellA || !cellB) goto arith;
    arith_cells:
        if (cellA->kind != RV_NUMBER || cellB->kind != RV_NUMBER) {
            if (!IsPlainNumber(cellA->kind) || !IsPlainNumber(cellB->kind)) goto arith;
            NumOf(*cellA, &nx);
            NumOf(*cellB, &ny);
            if (cellA->kind == RV_NUMBER || cellB->kind == RV_NUMBER) {
                // A real and an integer meet in reals (an integer divisor is zero only at 0).
                if (!ComputeReals(op->compute, ny.cls != REG_CLASS_REAL, RealOf(nx), RealOf(ny), &r)) goto general;
                goto arith_result;
            }
            if (nx.cls == REG_CLASS_INT64 || ny.cls == REG_CLASS_INT64) goto arith_int64;
            goto arith_nums;
        }
        x = cellA->real;
        y = cellB->real;
        goto arith_compute;
    arith_vr: {
        // Reals alone: a variable's and what the operation of b computes
        // (unless a later pass of the form gave that back to the handlers).
        const RegOp* in = &ops[op->b.index];
        const bool byConst = in->kind == REG_OP_ARITH_VAR_CONST;
        if (!byConst && in->kind != REG_OP_ARITH_VAR_VAR) goto arith;
        const RValue* a = VarCell(f, context, op->a);
        const RValue* c = VarCell(f, context, in->a);
        if (!a || !c || a->kind != RV_NUMBER || c->kind != RV_NUMBER) goto arith;
        if (byConst) {
            y = in->b.k;
        } else {
            const RValue* d = VarCell(f, context, in->b);
            if (!d || d->kind != RV_NUMBER) goto arith;
            y = d->real;
        }
        if (!ComputeReals(in->compute, in->intDivisor, c->real, y, &y)) goto arith;
        x = a->real;
        goto arith_compute;
    }
    arith_named:
        // Wherever they are held, then as the variables' shapes (a member or
        // element is found once: the general path would look it up again).
        if (!(cellA = NumberCell(f, context, op->a))) goto arith;
        if (op->b.source == REG_SRC_CONST) goto arith_cell_k;
        if (!(cellB = NumberCell(f, context, op->b))) goto arith;
        goto arith_cells;
    arith_top_k:
        if (StackGet<uint32_t>(sp + 12) != RV_NUMBER) {
            if (!IsIntegerKind(StackGet<uint32_t>(sp + 12)) || !IsIntegerClass(op->b.cls)) goto arith;
            NumOf(StackGet<RValue>(sp), &nx);
            ConstNum(op->b, &ny);
            goto arith_nums;
        }
        x = StackGet<double>(sp);
        y = op->b.k;
        goto arith_compute;
    arith_top_top:
        if (StackGet<uint32_t>(sp + 12) != RV_NUMBER || StackGet<uint32_t>(sp + 28) != RV_NUMBER) {
            if (!IsIntegerKind(StackGet<uint32_t>(sp + 12)) || !IsIntegerKind(StackGet<uint32_t>(sp + 28))) goto arith;
            NumOf(StackGet<RValue>(sp + 16), &nx);
            NumOf(StackGet<RValue>(sp), &ny);
            if (nx.cls == REG_CLASS_INT64 || ny.cls == REG_CLASS_INT64) goto arith_int64;
            goto arith_nums;
        }
        x = StackGet<double>(sp + 16);
        y = StackGet<double>(sp);
    arith_compute:
        if (!ComputeReals(op->compute, op->intDivisor, x, y, &r)) goto general;
    arith_result:
        if (!Int32Stored(op, &r) || !DestCell(f, context, op, &cell)) goto general;
    arith_store:
        if (cell) {
            sp += op->consumed;
            WriteNumber(cell, MakeReal(r));
            REG_JUMP_COUNTED();
            op = ops + op->next;
            goto dispatch;
        }
    arith_taken:
        // A real r pushed; a value goes on to what takes it at once
        // (RegOp::dest: that ret or call run without a dispatch).
        REG_ROOM();
        sp += op->consumed;
        if (op->resultType != kTypeVariable) {
            sp = StackPush(sp, r);
            op = ops + op->next;
            goto dispatch;
        }
        v = MakeReal(r);
        sp = StackPush(sp, v);
    arith_pushed:
        // (v the value pushed, of any number kind.)
        if (op->dest == REG_DEST_CALL) {
            op = ops + op->next;
            goto call;
        }
        if (op->dest == REG_DEST_RETURN) {
            op = ops + op->next;
            if (context->callDepth == 0) goto general;
            goto ret_value;
        }
        op = ops + op->next;
        goto dispatch;
    // A real variable against any constant compares in reals (the constant
    // as its real), an integer against an integer constant by their
    // difference; anything else takes the general case.
    compare_vk: {
        if (op->dest == REG_DEST_STACK) REG_ROOM();
        cellA = VarCell(f, context, op->a);
    compare_vk_fetched:
        // (A folded entry, which branches, found the cell.)
        if (!cellA) goto compare;
        if (cellA->kind == RV_NUMBER) {
            compared = Compare_Reals(op->cmp, cellA->real, op->b.k);
        } else {
            if (!IsIntegerKind(cellA->kind)) goto compare;
            NumOf(*cellA, &nx);
            compared = IsIntegerClass(op->b.cls) ? Compare_Delta(op->cmp, DiffAsReal(nx.i, op->b.bits), g_CompareEpsilon)
                                                 : Compare_Reals(op->cmp, RealOf(nx), op->b.k);
        }
        goto compare_named_done;  // nothing on the stack taken
    }
    compare: {
        if (op->dest == REG_DEST_STACK) REG_ROOM();
        seenA = seenB = nullptr;
        if (FetchReal(f, context, ops, op->a, sp, &x, &ra, &seenA) && FetchReal(f, context, ops, op->b, sp, &y, &rb, &seenB) &&
            (ra || rb)) {
            compared = Compare_Reals(op->cmp, x, y);
        } else {
            if (!FetchAgain(f, context, ops, op->a, sp, seenA, &nx) || !FetchAgain(f, context, ops, op->b, sp, seenB, &ny)) {
                goto general;
            }
            compared = CompareNums(op->cmp, nx, ny);
        }
    }
        sp += op->consumed;
    compare_named_done:
        if (op->dest == REG_DEST_STACK) {
            sp = StackPush<int32_t>(sp, compared);
            op = ops + op->next;
            goto dispatch;
        }
        REG_BRANCH_COUNTED(op->branchAt);
        op = ops + (compared == static_cast<bool>(op->onTrue) ? op->target : op->next);
        goto dispatch;
    // A number copied as it is; anything else takes the general copy.
    copy_var: {
        const RValue* a = VarCell(f, context, op->a);
        if (!a || !IsPlainNumber(a->kind)) goto copy;
        v = *a;
        v.flags = RValue_CopiedFlags(a);
        if (op->dest == REG_DEST_STACK) {
            REG_ROOM();
            sp = StackPush(sp, v);
        } else {
            if (op->dest == REG_DEST_LOCAL ? !(cell = f.Plain(op->slot)) : !DestCell(f, context, op, &cell)) goto copy;
            WriteNumber(cell, v);
            REG_JUMP_COUNTED();
        }
        op = ops + op->next;
        goto dispatch;
    }
    pop_local:
        v = StackGet<RValue>(sp);
        if (!IsPlainNumber(v.kind) || !(cell = f.Plain(op->slot))) goto general;
        WriteNumber(cell, v);
        sp += sizeof(RValue);
        REG_JUMP_COUNTED();
        op = ops + op->next;
        goto dispatch;
    b:
        REG_BRANCH_COUNTED(static_cast<int32_t>(op - ops));
        op = ops + op->target;
        goto dispatch;
    bt:
    bf: {
        REG_BRANCH_COUNTED(static_cast<int32_t>(op - ops));
        const bool taken = (StackGet<int32_t>(sp) != 0) == (op->kind == REG_OP_BT);
        sp += 4;
        op = ops + (taken ? op->target : op->next);
        goto dispatch;
    }
    ret:
        // The ret is the run's last instruction.
        // (One that leaves items behind is the handler's: the form gives it none.)
        if (context->callDepth == 0) goto general;
        if (op->a.source != REG_SRC_STACK) {
            // A number read where it is, as its push copies it.
            const RValue* a = VarCell(f, context, op->a);
            if (!a || !IsPlainNumber(a->kind)) goto general;
            v = *a;
            v.flags = RValue_CopiedFlags(a);
        } else {
            if (op->resultType != kTypeVariable) {
                // A typed item returns as the value its ret makes of it.
                const RValue item = VM_TakeReturnValue(&sp, op->resultType);
                sp = StackPush(sp, item);
            }
            v = StackGet<RValue>(sp);
        }
    ret_value:
        // (v the value on top.) A light return reads nothing of where the
        // callee was; a whole one may.
        spOut = sp;
        if (__builtin_expect(context->frame->marker == kLightFrameMarker, 1)) {
            sp = VM_PopLightFrame(context) - sizeof(RValue);
        } else {
            context->currentInstr = offsets[op->next - 1];
            sp = VM_PopCallFrame(context, false) - sizeof(RValue);
        }
        deferred = true;
        StackPut(sp, v);
        spOut = sp;
        // The caller goes on here unless it was at its end.
        if (__builtin_expect(context->pc >= context->bytecode->m_length, 0)) {
            context->currentInstr = offsets[op->next - 1];
            continue;
        }
        REG_SWITCH_CODE();
        f.Return(program);
        // A number stored at once (into a local, a variable of self, a member
        // or an element) goes there now, as the store would take it from the
        // stack (where it is too, for whatever fails).
        op = ops + context->nextHandler;
        if (op->kind == REG_OP_POP_LOCAL || op->kind == REG_OP_COPY) goto ret_store;
        goto dispatch;
    ret_store:
        if (!IsPlainNumber(v.kind) || !TakesReturned(op)) goto dispatch;
        if (op->kind == REG_OP_POP_LOCAL ? !(cell = f.Plain(op->slot)) : !DestCell(f, context, op, &cell) || !cell) {
            goto dispatch;
        }
        WriteNumber(cell, v);
        sp += sizeof(RValue);
        REG_JUMP_COUNTED();
        op = ops + op->next;
        goto dispatch;
    call_arguments: {
        // Its last arguments named: pushed when both can be.
        REG_ROOM();
        bool ok = true;
        const RValue* x = CallArgument(f, context, op->a, &ok);
        const RValue* y = CallArgument(f, context, op->b, &ok);
        if (!ok) goto general;
        sp = PushCallArgument(op->a, x, sp);
        sp = PushCallArgument(op->b, y, sp);
        // On to the call itself (op->next - 1: what a call's handler runs).
    }
    call: {
        // A script found without code takes the call's own handler; a call
        // of a value, or one the inline call does not cover, the general call.
        // (A call may push its result where it found no argument.) The call
        // is the operation's last instruction: a handler runs only that.
        if (__builtin_expect(sp < floor, 0)) goto call_general;
        code = nullptr;
        if (op->kind != REG_OP_CALL_VALUE) {
            if (__builtin_expect(op->calleeEpoch == g_VMScriptEpoch, 1)) {
                code = op->callee;
            } else {
                CompleteCode(context, &deferred);
                code = LookUpCallee(op);
            }
            if (!code) goto call_general;
            // A light frame, unless the profiler marks the call (its return
            // closes the marker). A callee not ready (its entry not checked
            // yet, say) or without its form yet takes the general call, which
            // checks it (and the callee's first run makes the form).
            calleePrepared = op->calleeReady ? code->m_bytecode->m_prepared : nullptr;  // there while it is ready
            calleeProgram = calleePrepared ? calleePrepared->registers : nullptr;
            if (calleeProgram && VM_CallRoomInline(sp, context) && !VM_ProfilerActive()) {
                // The frame saves where the caller goes on; the callee's entry
                // replaces the rest of the caller's position.
                spOut = sp;
                sp = VM_EnterLightCallee(context, code, sp, op->argc, op->calleeEntry, offsets[op->next], op->next,
                                         calleeProgram->slotCount, false, nullptr, nullptr);
                goto light_entered;
            }
        } else if (!VM_ProfilerActive()) {
            // A method value (on top, its self value below it) whose call
            // needs but the switch of self and other; its checks made here.
            CInstance* self;
            CInstance* other;
            CCodeObject* callee =
                Method_LightCallee(StackGet<RValue>(sp), StackGet<RValue>(sp + sizeof(RValue)), context, &self, &other);
            const int32_t entry = callee ? callee->EntryOffset() : 0;
            calleePrepared = callee && VM_CalleeInline(callee, entry, op->argc) ? callee->m_bytecode->m_prepared : nullptr;
            calleeProgram = calleePrepared ? calleePrepared->registers : nullptr;
            uint8_t* argBase = sp + 2 * sizeof(RValue);
            if (calleeProgram && VM_CallRoomInline(argBase, context)) {
                // The method value and self value go as the general call lets go of them.
                for (RValue* value : {reinterpret_cast<RValue*>(sp), reinterpret_cast<RValue*>(sp + sizeof(RValue))}) {
                    if (RValue_NeedsRelease(value)) RValue_Free(value);
                }
                spOut = sp;
                sp = VM_EnterLightCallee(context, callee, argBase, op->argc, entry, offsets[op->next], op->next,
                                         calleeProgram->slotCount, true, self, other);
                goto light_entered;
            }
        }
        CompleteCode(context, &deferred);
        if (!VM_LoopCall(context, sp, spOut, op->next - 1, offsets, code, op->argc)) return;
        continue;
    }
    call_general:
        at = op->next - 1;
        goto general_at;
    light_entered:
        deferred = true;
        spOut = sp;
        if (__builtin_expect(g_VMPendingDispatch.pending, 0)) {
            CompleteCode(context, &deferred);
            if (!VM_ResumeDispatch(context, &sp)) return;
            spOut = sp;
            continue;
        }
        // The callee's code, and its locals afresh.
        prepared = calleePrepared;
        program = calleeProgram;
        ops = program->ops;
        offsets = prepared->offsets;
        f.Call(program);
        op = ops + context->nextHandler;
        goto dispatch;
    end:
        // An operation ran the last instruction: the code ends as it would
        // after that instruction's handler.
        CompleteCode(context, &deferred);
        context->currentInstr = offsets[op - ops - 1];
        context->pc = context->codeLength;
        continue;
#undef REG_BRANCH_COUNTED
#undef REG_SWITCH_CODE
#undef REG_JUMP_COUNTED
#undef REG_ROOM
#undef REG_STORE_LOCAL_REAL
#undef REG_FOLDED_ARITH
#undef REG_FOLDED_ARITH_ONE
#undef REG_COMPARE_ONE
#undef REG_FOLDED_COMPARE
#undef REG_FETCH_VK
#undef REG_FETCH_VV
#undef REG_FETCH_TOP_K
#undef REG_FETCH_TOP_TOP
#undef REG_FETCH_NAMED
#undef REG_FETCH_VR
#undef REG_INNER_CONST
#undef REG_INNER_VARIABLE
#undef REG_COUNTED
#undef REG_COUNTER_LOCAL
#undef REG_COUNTER_SELF
#undef REG_LIMIT_CONST
#undef REG_LIMIT_VARIABLE
#undef REG_COUNTED_PLACE

    general:
        at = static_cast<int32_t>(op - ops);
    general_at:
        CompleteCode(context, &deferred);
        if (!VM_LoopGeneral(context, sp, spOut, at, offsets)) return;
    }
    } catch (...) {
        CompleteCode(context, &deferred);
        throw;
    }
    spOut = sp;
}
