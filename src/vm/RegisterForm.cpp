// The translation of stack instructions into register operations. A walk
// over the code keeps the items pushed since the last operation that are
// still only named (a local, an argument, a constant, a member of a struct
// in a local) and not yet on the stack; the instruction that uses them
// becomes one operation reading them where they are. What cannot take part
// is pushed by operations of their own first, and runs through its handler.
#include "vm/RegisterForm.h"

#include "core/MemoryManager.h"
#include "vm/BuiltinVariables.h"
#include "vm/Calls.h"
#include "vm/HandlerPrep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

using namespace vm;

namespace {

uint32_t WordAt(const uint8_t* at)
{
    uint32_t w;
    memcpy(&w, at, 4);
    return w;
}

// A pushed item not yet on the stack: its operand and its instructions.
struct Pending {
    RegOperand operand;
    int32_t from;
    int32_t to;
};

class Translator {
public:
    explicit Translator(const VMPrepared* p) : m_p(p), m_ops(static_cast<size_t>(p->count) + 1), m_target(static_cast<size_t>(p->count) + 1, false)
    {
        MarkTargets();
    }

    RegisterProgram* Run()
    {
        for (int32_t i = 0; i < m_p->count;) i = Step(i);
        Flush();
        m_ops.back().kind = REG_OP_END;
        AssignSelfSlots();
        AssignMemberCaches();
        for (RegOp& op : m_ops) TakeJump(&op);
        for (RegOp& op : m_ops) MarkCounted(&op);
        for (RegOp& op : m_ops) Chained(&op);
        for (RegOp& op : m_ops) op.toTarget = ToTarget(op);
        for (RegOp& op : m_ops) op.entry = RegisterForm_Entry(op, m_ops.data());
        auto* program = new RegisterProgram();
        program->ops = static_cast<RegOp*>(MemoryManager::CallocOrRaise(m_ops.size(), sizeof(RegOp)));
        if (program->ops) memcpy(program->ops, m_ops.data(), m_ops.size() * sizeof(RegOp));
        program->slotCount = static_cast<int32_t>(m_slots.size());
        program->covered = m_covered;
        program->selfSlotCount = static_cast<int32_t>(m_selfIds.size());
        program->memberCacheCount = m_memberCaches;
        NewSlotIdsAndCaches(program);
        return program;
    }

private:
    // A store that a b follows goes on at the b's target itself (the b
    // stays for whatever else comes to it).
    void TakeJump(RegOp* op) const
    {
        const bool store = op->kind == REG_OP_COPY || op->kind == REG_OP_COPY_VAR || op->kind == REG_OP_POP_LOCAL ||
                           op->kind == REG_OP_ARITH || op->kind == REG_OP_ARITH_VAR_CONST ||
                           op->kind == REG_OP_ARITH_VAR_VAR || op->kind == REG_OP_ARITH_TOP_CONST ||
                           op->kind == REG_OP_ARITH_TOP_TOP || op->kind == REG_OP_ARITH_VAR_RESULT ||
                           op->kind == REG_OP_ARITH_NAMED;
        if (!store || op->dest == REG_DEST_STACK || op->next >= m_p->count) return;
        const RegOp& b = m_ops[static_cast<size_t>(op->next)];
        if (b.kind != REG_OP_B) return;
        op->branchAt = op->next;
        op->next = b.target;
        op->jumps = 1;
    }

    // --- Counted loops ----------------------------------------------------------------

    static bool SameVariable(const RegOperand& x, const RegOperand& y)
    {
        if (x.source != y.source || !IsVariable(x)) return false;
        return x.source == REG_SRC_LOCAL ? x.slot == y.slot : x.index == y.index;
    }

    // A variable's step stored back into it, whose next operation compares
    // it with a constant or another variable and branches: the tail of a
    // counted loop (a for loop's step and the b to its test, or a test at
    // the loop's bottom). The comparison's counter goes to its left. A
    // limit that is the counter itself would be read after the store.
    void MarkCounted(RegOp* op)
    {
        const bool step = op->kind == REG_OP_ARITH_VAR_CONST && (op->compute == REG_ADD || op->compute == REG_SUB);
        const bool back = (op->dest == REG_DEST_LOCAL && op->a.source == REG_SRC_LOCAL && op->a.slot == op->slot) ||
                          (op->dest == REG_DEST_SELF && op->a.source == REG_SRC_SELF && op->a.index == op->member);
        if (!step || !back || op->next >= m_p->count) return;
        RegOp& test = m_ops[static_cast<size_t>(op->next)];
        if (test.dest != REG_DEST_BRANCH || test.cmp < kCmpLess || test.cmp > kCmpGreater) return;
        if (test.kind == REG_OP_COMPARE && IsVariable(test.a) && SameVariable(test.b, op->a)) {
            std::swap(test.a, test.b);
            test.cmp = Turned(test.cmp);
        }
        if (!SameVariable(test.a, op->a)) return;
        if (test.kind == REG_OP_COMPARE_VAR_CONST) {
            op->counted = REG_COUNTED_BY_CONST;
        } else if (test.kind == REG_OP_COMPARE && IsVariable(test.b) && !SameVariable(test.b, op->a)) {
            op->counted = REG_COUNTED_BY_VARIABLE;
        }
    }

    // RegOp::toTarget of a comparison that branches.
    static uint8_t ToTarget(const RegOp& op)
    {
        // Whether the comparison holds, by where the difference lies (bits 0-2).
        static const uint8_t kHolds[] = {0, 0b001, 0b011, 0b010, 0b101, 0b110, 0b100};
        if (op.dest != REG_DEST_BRANCH || op.cmp < kCmpLess || op.cmp > kCmpGreater) return 0;
        const uint8_t holds = kHolds[op.cmp];
        return op.onTrue ? holds : static_cast<uint8_t>(~holds & 0b111);
    }

    // --- Decoding -------------------------------------------------------------------

    uint32_t Word(int32_t i) const { return WordAt(m_p->words + m_p->offsets[i]); }
    const uint8_t* Operand(int32_t i) const { return m_p->words + m_p->offsets[i] + 4; }
    int32_t RefId(int32_t i) const { return static_cast<int32_t>(WordAt(Operand(i)) & kVarIdMask); }

    // The instruction index a branch at i goes to, or -1 past the code.
    int32_t BranchTarget(int32_t i) const
    {
        const int64_t at = static_cast<int64_t>(m_p->offsets[i]) + static_cast<int64_t>(Instr_BranchOffset(Word(i))) * 4;
        if (at < 0 || at >= m_p->length) return -1;
        return m_p->wordIndex[at >> 2];
    }

    void MarkTargets()
    {
        for (int32_t i = 0; i < m_p->count; ++i) {
            const uint8_t op = Instr_Operation(Word(i));
            if (op != kOperationB && op != kOperationBt && op != kOperationBf && op != kOperationPushEnv &&
                op != kOperationPopEnv) {
                continue;
            }
            const int32_t t = BranchTarget(i);
            if (t >= 0) m_target[static_cast<size_t>(t)] = true;
        }
    }

    // push or pop of a variable by the immediate scope, without an index.
    bool IsPlainAccess(int32_t i, uint8_t operation, int32_t scope) const
    {
        const uint32_t w = Word(i);
        if (Instr_Operation(w) != operation || !Instr_HasOperand(w) || Instr_Type1(w) != kTypeVariable ||
            Instr_Immediate(w) != scope) {
            return false;
        }
        if (operation == kOperationPop && Instr_Type2(w) != kTypeVariable && !m_typedStore) return false;
        const uint32_t ref = WordAt(Operand(i));
        return (ref & kVarScopeImmediate) && (ref & kVarNoIndex) && !(ref & (kVarScopeInstance | kVarModifier));
    }

    bool IsLocalRead(int32_t i) const
    {
        const uint32_t w = Word(i);
        if (Instr_Operation(w) == kOperationPushLocal) return Instr_Type1(w) == kTypeVariable && Instr_HasOperand(w);
        return IsPlainAccess(i, kOperationPush, kScopeLocal);
    }

    // The argument number that push.v argumentN reads (by the argument or
    // the built-in scope), or -1.
    int32_t ArgumentRead(int32_t i) const
    {
        const bool byArgument = IsPlainAccess(i, kOperationPush, kScopeArgument);
        if (!byArgument && !IsPlainAccess(i, kOperationPush, kScopeBuiltin)) return -1;
        const int32_t id = RefId(i);
        const int32_t n = id - g_BuiltInInstanceMark - 2;
        if (n < 0 || n >= 16 || id >= g_BuiltInVariableCount) return -1;
        char name[16];
        snprintf(name, sizeof name, "argument%d", n);
        const char* actual = g_BuiltInVariables[id].name;
        return actual && strcmp(actual, name) == 0 ? n : -1;
    }

    bool IsConvVarToInt(int32_t i) const
    {
        const uint32_t w = Word(i);
        return Instr_Operation(w) == kOperationConv && Instr_Type1(w) == kTypeVariable && Instr_Type2(w) == kTypeInt32;
    }

    bool IsPushAF(int32_t i) const
    {
        const uint32_t w = Word(i);
        return Instr_Opcode(w) == kOpExtended && Instr_Immediate(w) == kExtPushAF;
    }

    // push.v or pop.v.v of an element by the immediate scope: the index popped.
    bool IsIndexedAccess(int32_t i, uint8_t operation, int32_t scope) const
    {
        const uint32_t w = Word(i);
        if (Instr_Operation(w) != operation || !Instr_HasOperand(w) || Instr_Type1(w) != kTypeVariable ||
            (operation == kOperationPop && Instr_Type2(w) != kTypeVariable) || Instr_Immediate(w) != scope) {
            return false;
        }
        const uint32_t ref = WordAt(Operand(i));
        return (ref & kVarScopeImmediate) && !(ref & (kVarNoIndex | kVarScopeInstance | kVarModifier));
    }

    // A pending read of a local or of self's variable, as where a struct,
    // an array or an index is held: its slot or variable id, and whether
    // it is self's.
    static bool HeldBy(const RegOperand& o, int32_t* at, bool* self)
    {
        *self = o.source == REG_SRC_SELF;
        *at = *self ? o.index : o.slot;
        return o.source == REG_SRC_LOCAL || *self;
    }

    // Instruction i pushes a local or a variable of self (as HeldBy).
    bool HeldRead(int32_t i, int32_t* at, bool* self)
    {
        *self = IsPlainAccess(i, kOperationPush, kScopeSelf);
        if (*self) {
            *at = RefId(i);
            return true;
        }
        if (!IsLocalRead(i)) return false;
        *at = Slot(RefId(i));
        return *at >= 0;
    }

    // Instruction i reads (push) or writes (pop) an element of an array in a
    // local or in a variable of self: its slot or variable id.
    bool IndexedHeld(int32_t i, uint8_t operation, int32_t* at, bool* self)
    {
        *self = IsIndexedAccess(i, operation, kScopeSelf);
        if (*self) {
            *at = RefId(i);
            return true;
        }
        if (!IsIndexedAccess(i, operation, kScopeLocal)) return false;
        *at = Slot(RefId(i));
        return *at >= 0;
    }

    static uint8_t HolderBits(bool arraySelf, bool indexSelf)
    {
        return static_cast<uint8_t>((arraySelf ? REG_HOLDER_SELF : 0) | (indexSelf ? REG_INDEX_SELF : 0));
    }

    // push.v argument[N] {builtin, indexed} after push.i N: argument N, or -1.
    int32_t IndexedArgument(int32_t i) const
    {
        if (m_pending.empty() || !IsIndexedAccess(i, kOperationPush, kScopeBuiltin)) return -1;
        const RegOperand& index = m_pending.back().operand;
        if (index.source != REG_SRC_CONST || index.stackType != kTypeInt32 || index.bits < 0 || index.bits >= 16) return -1;
        const int32_t id = RefId(i);
        const char* name = id >= 0 && id < g_BuiltInVariableCount ? g_BuiltInVariables[id].name : nullptr;
        return name && strcmp(name, "argument") == 0 ? static_cast<int32_t>(index.bits) : -1;
    }

    // Instructions i .. i + n - 1 run one after another: none is a branch target.
    bool Straight(int32_t i, int32_t n) const
    {
        if (i + n > m_p->count) return false;
        for (int32_t k = i; k < i + n; ++k) {
            if (m_target[static_cast<size_t>(k)]) return false;
        }
        return true;
    }

    int32_t Slot(int32_t id)
    {
        for (size_t s = 0; s < m_slots.size(); ++s) {
            if (m_slots[s] == id) return static_cast<int32_t>(s);
        }
        if (static_cast<int32_t>(m_slots.size()) >= kRegMaxSlots) return -1;
        m_slots.push_back(id);
        return static_cast<int32_t>(m_slots.size()) - 1;
    }

    // The operand an instruction pushes by itself, or false.
    bool PushedOperand(int32_t i, RegOperand* o)
    {
        const uint32_t w = Word(i);
        const uint8_t op = Instr_Operation(w);
        *o = RegOperand();
        if (IsLocalRead(i)) {
            o->source = REG_SRC_LOCAL;
            o->slot = Slot(RefId(i));
            return o->slot >= 0;
        }
        if (IsPlainAccess(i, kOperationPush, kScopeSelf)) {
            o->source = REG_SRC_SELF;
            o->index = RefId(i);
            return true;
        }
        if (const int32_t n = ArgumentRead(i); n >= 0) {
            o->source = REG_SRC_ARG;
            o->index = n;
            return true;
        }
        o->source = REG_SRC_CONST;
        if (op == kOperationPushI) return Int32Constant(o, Instr_Immediate(w));
        if (op != kOperationPush || !Instr_HasOperand(w)) return false;
        switch (Instr_Type1(w)) {
        case kTypeInt32: {
            int32_t k;
            memcpy(&k, Operand(i), 4);
            return Int32Constant(o, k);
        }
        case kTypeReal:
            memcpy(&o->k, Operand(i), 8);
            memcpy(&o->bits, Operand(i), 8);
            o->cls = REG_CLASS_REAL;
            o->stackType = kTypeReal;
            return true;
        case kTypeInt64:
            memcpy(&o->bits, Operand(i), 8);
            o->k = static_cast<double>(o->bits);
            o->cls = REG_CLASS_INT64;
            o->stackType = kTypeInt64;
            return true;
        default:
            return false;
        }
    }

    static bool Int32Constant(RegOperand* o, int32_t k)
    {
        o->k = k;
        o->bits = k;
        o->cls = REG_CLASS_INT32;
        o->stackType = kTypeInt32;
        return true;
    }

    // --- Emitting -------------------------------------------------------------------

    void Emit(int32_t start, int32_t next, RegOp op)
    {
        const bool fallsThrough = op.kind != REG_OP_B && op.kind != REG_OP_RET;
        const bool branches = op.kind == REG_OP_B || op.kind == REG_OP_BT || op.kind == REG_OP_BF ||
                              ((op.kind == REG_OP_COMPARE || op.kind == REG_OP_COMPARE_VAR_CONST) &&
                               op.dest == REG_DEST_BRANCH);
        // Every successor must be an instruction or the end (a call's must be
        // an instruction: the call tells the context where it resumes); a
        // branch past the code takes the handlers.
        const bool calls = op.kind == REG_OP_CALL_SCRIPT || op.kind == REG_OP_CALL_VALUE || op.kind == REG_OP_CALL_ARGUMENTS;
        const int32_t lastNext = calls ? m_p->count - 1 : m_p->count;
        if ((fallsThrough && next > lastNext) || (branches && (op.target < 0 || op.target >= m_p->count))) return;
        op.next = next;
        m_ops[static_cast<size_t>(start)] = op;
        if (next - start > 1) m_covered += next - start;
    }

    // Pushes the pending items (all but the top `keep`) by operations of their own.
    void Flush(size_t keep = 0)
    {
        const size_t n = m_pending.size() - std::min(keep, m_pending.size());
        for (size_t k = 0; k < n; ++k) {
            const Pending& e = m_pending[k];
            if (e.operand.source == REG_SRC_RESULT) continue;  // its operation pushes it
            RegOp op;
            op.dest = REG_DEST_STACK;
            op.a = e.operand;
            op.kind = CopyShape(op);
            op.resultType = e.operand.stackType;
            Emit(e.from, e.to, op);
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(n));
    }

    // Three items wait at most: a value below an operation's two operands
    // (x + y * k) is read where it is by the operation that takes the result.
    void Push(const RegOperand& o, int32_t from, int32_t to)
    {
        if (m_pending.size() == 3) Flush(2);
        m_pending.push_back({o, from, to});
    }

    static RegClass ClassOfType(uint8_t t, bool* ok)
    {
        switch (t) {
        case kTypeVariable:
            return REG_CLASS_VALUE;
        case kTypeReal:
            return REG_CLASS_REAL;
        case kTypeInt32:
            return REG_CLASS_INT32;
        case kTypeInt64:
            return REG_CLASS_INT64;
        default:  // .e among the operands has no stack item: the handler's
            *ok = false;
            return REG_CLASS_VALUE;
        }
    }

    // The two operands of an operation with declared types t1 (top) and t2:
    // the pending ones, the rest on the stack. Sets the run's first
    // instruction and the stack bytes taken. False when a type has no case.
    bool TwoOperands(int32_t i, uint8_t t1, uint8_t t2, RegOp* op, int32_t* start)
    {
        // A result below the others is pushed by its own operation, which
        // stays where it starts.
        while (!m_pending.empty() && m_pending.front().operand.source == REG_SRC_RESULT) Flush(m_pending.size() - 1);
        bool ok = true;
        const size_t np = m_pending.size();
        *start = np > 0 ? m_pending.front().from : i;
        // A named item stands in for an operand only when it is the item
        // the operation declares there: the handlers read the stack's bytes
        // as the declared type, whatever was pushed.
        if (np == 2) {
            op->a = m_pending[0].operand;
            op->b = m_pending[1].operand;
            ok = op->a.stackType == t2 && op->b.stackType == t1;
        } else if (np == 1) {
            op->b = m_pending[0].operand;
            ok = op->b.stackType == t1;
            op->a = RegOperand();
            op->a.cls = ClassOfType(t2, &ok);
            op->a.stackType = t2;
            op->consumed = kStackSize[t2];
        } else {
            op->b = RegOperand();
            op->b.cls = ClassOfType(t1, &ok);
            op->b.stackType = t1;
            op->a = RegOperand();
            op->a.cls = ClassOfType(t2, &ok);
            op->a.stackType = t2;
            op->a.index = kStackSize[t1];
            op->consumed = kStackSize[t1] + kStackSize[t2];
        }
        return ok;
    }

    // The destination of a result that instruction j may take: a store to
    // a local, or to a member of a struct in a local. Returns the
    // instruction after it, or -1 when the result stays on the stack.
    int32_t TakeStore(int32_t j, RegOp* op)
    {
        if (j >= m_p->count || m_target[static_cast<size_t>(j)]) return -1;
        if (IsPlainAccess(j, kOperationPop, kScopeSelf)) {
            op->dest = REG_DEST_SELF;
            op->member = RefId(j);
            return j + 1;
        }
        if (Straight(j, 2) && IsConvVarToInt(j) && Instr_Type2(Word(j + 1)) == kTypeInt32) {
            m_typedStore = true;
            const int32_t next = TakeStore(j + 1, op);
            m_typedStore = false;
            if (next < 0 || (op->dest != REG_DEST_LOCAL && op->dest != REG_DEST_SELF)) return -1;
            op->int32Store = 1;
            return next;
        }
        if (IsPlainAccess(j, kOperationPop, kScopeLocal)) {
            const int32_t slot = Slot(RefId(j));
            if (slot < 0) return -1;
            op->dest = REG_DEST_LOCAL;
            op->slot = slot;
            return j + 1;
        }
        int32_t held, array;
        bool heldSelf, arraySelf;
        if (j + 1 < m_p->count && !m_target[static_cast<size_t>(j + 1)] &&
            IsPlainAccess(j + 1, kOperationPop, kScopeStackTarget) && HeldRead(j, &held, &heldSelf)) {
            op->dest = REG_DEST_MEMBER;
            op->slot = held;
            op->member = RefId(j + 1);
            op->holder = HolderBits(heldSelf, false);
            return j + 2;
        }
        if (Straight(j, 3) && IsConvVarToInt(j + 1) && IndexedHeld(j + 2, kOperationPop, &array, &arraySelf) &&
            HeldRead(j, &held, &heldSelf)) {
            op->dest = REG_DEST_ELEMENT;
            op->slot = array;
            op->member = held;
            op->holder = HolderBits(arraySelf, heldSelf);
            return j + 3;
        }
        return -1;
    }

    // A local, an argument or a variable of self: the short paths read it
    // by itself.
    static bool IsVariable(const RegOperand& o)
    {
        return o.source == REG_SRC_LOCAL || o.source == REG_SRC_ARG || o.source == REG_SRC_SELF;
    }

    // The comparison of the operands the other way round (b cmp a as a cmp' b).
    static uint8_t Turned(uint8_t cmp)
    {
        static const uint8_t kTurned[] = {0, kCmpGreater, kCmpGreaterEqual, kCmpEqual, kCmpNotEqual, kCmpLessEqual, kCmpLess};
        return kTurned[cmp];
    }

    // A constant on the left of a variable goes to the right where the
    // result is the same either way: a sum or a product (not of a NaN,
    // whose bits the order may pick), or a comparison turned round.
    static void ConstantToTheRight(RegOp* op)
    {
        const bool held = IsVariable(op->b) || op->b.source == REG_SRC_MEMBER || op->b.source == REG_SRC_ELEMENT;
        if (op->a.source != REG_SRC_CONST || !held) return;
        if (op->kind == REG_OP_COMPARE) {
            op->cmp = Turned(op->cmp);
        } else if ((op->compute != REG_ADD && op->compute != REG_MUL) || op->a.k != op->a.k) {
            return;
        }
        std::swap(op->a, op->b);
    }

    static uint8_t CopyShape(const RegOp& op)
    {
        const bool plainDest = op.dest == REG_DEST_STACK || op.dest == REG_DEST_LOCAL || op.dest == REG_DEST_MEMBER ||
                               op.dest == REG_DEST_ELEMENT;
        return IsVariable(op.a) && plainDest ? REG_OP_COPY_VAR : REG_OP_COPY;
    }

    static uint8_t ArithmeticShape(const RegOp& op)
    {
        const auto top = [](const RegOperand& o) { return o.source == REG_SRC_STACK && o.cls == REG_CLASS_VALUE; };
        if (op.b.source == REG_SRC_CONST && IsVariable(op.a)) return REG_OP_ARITH_VAR_CONST;
        if (IsVariable(op.a) && IsVariable(op.b)) return REG_OP_ARITH_VAR_VAR;
        const auto held = [](const RegOperand& o) {
            return IsVariable(o) || o.source == REG_SRC_MEMBER || o.source == REG_SRC_ELEMENT;
        };
        if (held(op.a) && (held(op.b) || op.b.source == REG_SRC_CONST)) return REG_OP_ARITH_NAMED;
        if (op.b.source == REG_SRC_CONST && top(op.a)) return REG_OP_ARITH_TOP_CONST;
        if (top(op.a) && top(op.b)) return REG_OP_ARITH_TOP_TOP;
        return REG_OP_ARITH;
    }

    // The shape of an operation whose b is a result: short when it is a
    // variable's with a result of one of the short shapes.
    uint8_t ResultShape(const RegOp& op) const
    {
        if (op.b.source != REG_SRC_RESULT || !IsVariable(op.a)) return op.kind;
        const uint8_t inner = m_ops[static_cast<size_t>(op.b.index)].kind;
        if (inner != REG_OP_ARITH_VAR_CONST && inner != REG_OP_ARITH_VAR_VAR) return op.kind;
        return REG_OP_ARITH_VAR_RESULT;
    }

    int32_t Arithmetic(int32_t i, RegCompute compute)
    {
        const uint32_t w = Word(i);
        const uint8_t t1 = Instr_Type1(w), t2 = Instr_Type2(w);
        RegOp op;
        op.kind = REG_OP_ARITH;
        op.compute = compute;
        // A value below the operands waits for what takes the result.
        std::vector<Pending> below;
        if (m_pending.size() == 3) {
            below.push_back(m_pending.front());
            m_pending.erase(m_pending.begin());
        }
        int32_t start;
        if (!TwoOperands(i, t1, t2, &op, &start)) {
            m_pending.insert(m_pending.begin(), below.begin(), below.end());
            return General(i);
        }
        const bool named = m_pending.size() == 2 && IsNamed(op.a) && IsNamed(op.b);
        const bool value = t1 == kTypeVariable || t2 == kTypeVariable;
        const auto number = [](uint8_t t) { return t == kTypeReal || t == kTypeInt32 || t == kTypeInt64; };
        if (!value && !(number(t1) && number(t2))) {
            m_pending.insert(m_pending.begin(), below.begin(), below.end());
            return General(i);
        }
        // A typed result is pushed in the type its numbers meet in.
        op.resultType = value ? kTypeVariable : kTypeReal;
        ConstantToTheRight(&op);
        op.intDivisor = op.b.cls == REG_CLASS_INT32 || op.b.cls == REG_CLASS_INT64;
        op.kind = ArithmeticShape(op);
        if (op.kind == REG_OP_ARITH) op.kind = ResultShape(op);
        m_pending.clear();
        int32_t next = value ? TakeStore(i + 1, &op) : -1;
        if (next < 0) {
            op.dest = value ? TakenAtOnce(i + 1) : static_cast<uint8_t>(REG_DEST_STACK);
            next = i + 1;
        }
        Emit(start, next, op);
        m_pending = below;
        if (next == i + 1 && named && value && m_ops[static_cast<size_t>(start)].kind == op.kind) {
            // The value it pushes may be read by the operation that takes it
            // (this one stays, for the way through the handlers).
            RegOperand result;
            result.source = REG_SRC_RESULT;
            result.index = start;
            m_pending.push_back({result, start, next});
        } else {
            Flush();
        }
        return next;
    }

    // What takes a value pushed before instruction j at once: a ret of it,
    // a script call whose last argument it is (each checked to be that
    // operation once the form is made: Chained), or neither.
    uint8_t TakenAtOnce(int32_t j) const
    {
        if (j >= m_p->count || m_target[static_cast<size_t>(j)]) return REG_DEST_STACK;
        const uint32_t w = Word(j);
        if (Instr_Operation(w) == kOperationRet && Instr_Type1(w) == kTypeVariable && !(m_p->facts[j] & VM_FACT_DEAD_ITEMS)) {
            return REG_DEST_RETURN;
        }
        if (Instr_Operation(w) == kOperationCall && m_p->handlers[j] == DoCallScriptFast && Instr_Immediate(w) >= 1) {
            return REG_DEST_CALL;
        }
        return REG_DEST_STACK;
    }

    // A result taken at once by the operation at `next` is pushed and that
    // operation runs without a dispatch: only when it is the ret or the
    // script call of its own (not given back to the handlers).
    void Chained(RegOp* op) const
    {
        if (op->dest != REG_DEST_RETURN && op->dest != REG_DEST_CALL) return;
        const RegOp& next = m_ops[static_cast<size_t>(op->next)];
        const bool ret = next.kind == REG_OP_RET && next.a.source == REG_SRC_STACK && next.resultType == kTypeVariable;
        if (op->dest == REG_DEST_RETURN ? !ret : next.kind != REG_OP_CALL_SCRIPT) op->dest = REG_DEST_STACK;
    }

    // An operand read where it is, not an item of the stack or a result.
    static bool IsNamed(const RegOperand& o) { return o.source != REG_SRC_STACK && o.source != REG_SRC_RESULT; }

    int32_t Compare(int32_t i)
    {
        const uint32_t w = Word(i);
        RegOp op;
        op.kind = REG_OP_COMPARE;
        op.cmp = (w >> 8) & 0xF;
        int32_t start;
        if (op.cmp < kCmpLess || op.cmp > kCmpGreater || !TwoOperands(i, Instr_Type1(w), Instr_Type2(w), &op, &start)) {
            return General(i);
        }
        m_pending.clear();
        const int32_t j = i + 1;
        int32_t next = j;
        op.dest = REG_DEST_STACK;
        op.resultType = kTypeBool;
        if (j < m_p->count && !m_target[static_cast<size_t>(j)]) {
            const uint8_t branch = Instr_Operation(Word(j));
            if (branch == kOperationBt || branch == kOperationBf) {
                op.dest = REG_DEST_BRANCH;
                op.onTrue = branch == kOperationBt;
                op.target = BranchTarget(j);
                op.branchAt = j;
                next = j + 1;
            }
        }
        ConstantToTheRight(&op);
        if (IsVariable(op.a) && op.b.source == REG_SRC_CONST) op.kind = REG_OP_COMPARE_VAR_CONST;
        Emit(start, next, op);
        return next;
    }

    // pop.v.v to a local: the pending value copied, or the value on top moved.
    int32_t StoreLocal(int32_t i)
    {
        const int32_t slot = Slot(RefId(i));
        if (slot < 0) return General(i);
        RegOp op;
        op.dest = REG_DEST_LOCAL;
        op.slot = slot;
        return StoreVariable(i, op);
    }

    // pop.v.v to a variable of self.
    int32_t StoreSelf(int32_t i)
    {
        RegOp op;
        op.dest = REG_DEST_SELF;
        op.member = RefId(i);
        return StoreVariable(i, op);
    }

    // The store of instruction i into op's destination: the pending value
    // copied, or the value on top moved.
    int32_t StoreVariable(int32_t i, RegOp op)
    {
        if (!m_pending.empty() && m_pending.back().operand.source == REG_SRC_RESULT) Flush();
        if (m_pending.empty()) {
            if (op.dest == REG_DEST_LOCAL) {
                op.kind = REG_OP_POP_LOCAL;
            } else {
                op.kind = REG_OP_COPY;
                op.consumed = sizeof(RValue);  // a is the value on top
            }
            Emit(i, i + 1, op);
            return i + 1;
        }
        Flush(1);
        const Pending e = m_pending.back();
        m_pending.clear();
        if (e.operand.stackType != kTypeVariable) {
            // A typed item stored: what the store makes of it is the handler's.
            m_pending.push_back(e);
            return General(i);
        }
        op.a = e.operand;
        op.kind = CopyShape(op);
        Emit(e.from, i + 1, op);
        return i + 1;
    }

    // pop.v.v to a member of the struct pushed from a local.
    int32_t StoreMember(int32_t i)
    {
        int32_t held;
        bool self;
        if (m_pending.empty() || !HeldBy(m_pending.back().operand, &held, &self)) return General(i);
        RegOp op;
        op.kind = REG_OP_COPY;
        op.dest = REG_DEST_MEMBER;
        op.slot = held;
        op.member = RefId(i);
        op.holder = HolderBits(self, false);
        return StoreNamedOrTop(op, i + 1);
    }

    int32_t General(int32_t i)
    {
        Flush();
        return i + 1;
    }

    int32_t Single(int32_t i, RegOp op)
    {
        Flush();
        Emit(i, i + 1, op);
        return i + 1;
    }

    // A push the pending item on top names: a member of the struct it
    // holds, or the argument its index picks.
    int32_t PushNamed(int32_t i)
    {
        int32_t held;
        bool self;
        if (IsPlainAccess(i, kOperationPush, kScopeStackTarget) && !m_pending.empty() &&
            HeldBy(m_pending.back().operand, &held, &self)) {
            Pending& e = m_pending.back();
            e.operand.source = REG_SRC_MEMBER;
            e.operand.slot = held;
            e.operand.index = RefId(i);
            e.operand.holder = HolderBits(self, false);
            e.to = i + 1;
            return i + 1;
        }
        if (const int32_t n = IndexedArgument(i); n >= 0 && Straight(i, 1)) {
            Pending& e = m_pending.back();
            e.operand = RegOperand();
            e.operand.source = REG_SRC_ARG;
            e.operand.index = n;
            e.to = i + 1;
            return i + 1;
        }
        return General(i);
    }

    int32_t Step(int32_t i)
    {
        if (m_target[static_cast<size_t>(i)]) Flush();
        const uint32_t w = Word(i);
        RegOperand o;
        if (PushedOperand(i, &o)) {
            Push(o, i, i + 1);
            return i + 1;
        }
        // Only arithmetic takes a third waiting item; conversions and named
        // pushes change only the top one.
        const uint8_t operation = Instr_Operation(w);
        const bool takesThree = operation == kOperationConv || operation == kOperationPush || operation == kOperationAdd ||
                                operation == kOperationSub || operation == kOperationMul || operation == kOperationDiv ||
                                operation == kOperationMod;
        if (m_pending.size() > 2 && !takesThree) Flush(2);
        switch (operation) {
        case kOperationConv:
            return Convert(i, w);
        case kOperationPush:
            return PushNamed(i);
        case kOperationAdd:
            return Arithmetic(i, REG_ADD);
        case kOperationSub:
            return Arithmetic(i, REG_SUB);
        case kOperationMul:
            return Arithmetic(i, REG_MUL);
        case kOperationDiv:
            return Arithmetic(i, REG_DIV);
        case kOperationMod:
            return Arithmetic(i, REG_MOD);
        case kOperationSet:
            return Compare(i);
        case kOperationPop: {
            TypedConstantStore(i);
            const int32_t next = Store(i);
            m_typedStore = false;
            return next;
        }
        default:
            return Control(i, w);
        }
    }

    // conv.v.i of a pending local: the index of an element read or store.
    int32_t Index(int32_t i)
    {
        const size_t np = m_pending.size();
        int32_t index, array;
        bool indexSelf, arraySelf;
        if (np == 0 || !HeldBy(m_pending.back().operand, &index, &indexSelf) || !Straight(i + 1, 1)) return General(i);
        if (IsPushAF(i + 1)) {
            if (np < 2 || !HeldBy(m_pending[np - 2].operand, &array, &arraySelf)) return General(i);
            m_pending.pop_back();
            return Element(array, arraySelf, index, indexSelf, i + 2);
        }
        if (IndexedHeld(i + 1, kOperationPush, &array, &arraySelf)) return Element(array, arraySelf, index, indexSelf, i + 2);
        if (!IndexedHeld(i + 1, kOperationPop, &array, &arraySelf)) return General(i);
        RegOp op;
        op.kind = REG_OP_COPY;
        op.dest = REG_DEST_ELEMENT;
        op.slot = array;
        op.member = index;
        op.holder = HolderBits(arraySelf, indexSelf);
        return StoreNamedOrTop(op, i + 2);
    }

    // The pending item on top becomes the element read that ends before `next`.
    int32_t Element(int32_t array, bool arraySelf, int32_t index, bool indexSelf, int32_t next)
    {
        Pending& e = m_pending.back();
        e.operand.source = REG_SRC_ELEMENT;
        e.operand.slot = array;
        e.operand.index = index;
        e.operand.holder = HolderBits(arraySelf, indexSelf);
        e.to = next;
        return next;
    }

    // A copy into a member or an element: the value is the pending item
    // below the destination's own, or the value on the stack.
    int32_t StoreNamedOrTop(RegOp op, int32_t next)
    {
        int32_t start = m_pending.back().from;
        if (m_pending.size() == 2 && m_pending[0].operand.stackType == kTypeVariable && IsNamed(m_pending[0].operand)) {
            op.a = m_pending[0].operand;
            op.kind = CopyShape(op);
            start = m_pending[0].from;
        } else {
            Flush(1);
            op.a = RegOperand();
            op.consumed = sizeof(RValue);
        }
        m_pending.clear();
        Emit(start, next, op);
        return next;
    }

    // A constant pushed as a `from` item made a value, as conv.T.v and
    // pop.v.T make it: a real, or an int64 that stays one.
    static bool MakeValueConstant(RegOperand* o, uint8_t from)
    {
        if (o->source != REG_SRC_CONST || o->stackType != from) return false;
        if (from != kTypeInt32 && from != kTypeReal && from != kTypeInt64) return false;
        o->cls = from == kTypeInt64 ? REG_CLASS_INT64 : REG_CLASS_REAL;
        o->stackType = kTypeVariable;
        return true;
    }

    // conv.i.v, conv.d.v and conv.l.v of a pending constant.
    int32_t Convert(int32_t i, uint32_t w)
    {
        const uint8_t from = Instr_Type1(w), to = Instr_Type2(w);
        if (from == kTypeVariable && to == kTypeInt32) return Index(i);
        if (to != kTypeVariable || m_pending.empty() || !MakeValueConstant(&m_pending.back().operand, from)) {
            return General(i);
        }
        m_pending.back().to = i + 1;
        return i + 1;
    }

    int32_t Control(int32_t i, uint32_t w)
    {
        RegOp op;
        switch (Instr_Operation(w)) {
        case kOperationB:
            op.kind = REG_OP_B;
            op.target = BranchTarget(i);
            return Single(i, op);
        case kOperationBt:
        case kOperationBf:
            op.kind = Instr_Operation(w) == kOperationBt ? REG_OP_BT : REG_OP_BF;
            op.target = BranchTarget(i);
            op.branchAt = i;
            return Single(i, op);
        case kOperationRet:
            // A typed ret returns its item made a value: the same operation.
            // One that leaves items below its value behind releases them: the handler's.
            if (!VM_ReturnsItemType(Instr_Type1(w)) || (m_p->facts[i] & VM_FACT_DEAD_ITEMS)) return General(i);
            op.kind = REG_OP_RET;
            op.resultType = static_cast<uint8_t>(Instr_Type1(w));
            return Return(i, op);
        case kOperationCall:
            return Call(i, w);
        default:
            return General(i);
        }
    }

    // ret.v of a variable pushed just before: the return reads it where it is.
    int32_t Return(int32_t i, RegOp op)
    {
        Flush(1);
        if (m_pending.empty() || op.resultType != kTypeVariable || !IsVariable(m_pending.back().operand) ||
            m_pending.back().operand.stackType != kTypeVariable) {
            return Single(i, op);
        }
        const Pending e = m_pending.back();
        m_pending.clear();
        op.a = e.operand;
        Emit(e.from, i + 1, op);
        return i + 1;
    }

    // A constant or a variable a call may push itself.
    static bool IsCallArgument(const RegOperand& o) { return o.source == REG_SRC_CONST || IsVariable(o); }

    // A script call whose last (up to two) arguments are pending constants
    // or variables pushes them itself, as `a` and `b`.
    int32_t CallWithArguments(int32_t i, RegOp op)
    {
        size_t keep = std::min<size_t>(m_pending.size(), static_cast<size_t>(std::max(op.argc, 0)));
        while (keep > 0 && !IsCallArgument(m_pending[m_pending.size() - keep].operand)) --keep;
        if (keep > 0 && !IsCallArgument(m_pending.back().operand)) keep = 0;
        Flush(keep);
        if (m_pending.empty()) return Single(i, op);
        op.a = m_pending[0].operand;
        if (m_pending.size() == 2) op.b = m_pending[1].operand;
        const int32_t start = m_pending[0].from;
        m_pending.clear();
        op.kind = REG_OP_CALL_ARGUMENTS;
        Emit(start, i + 1, op);
        return i + 1;
    }

    int32_t Call(int32_t i, uint32_t w)
    {
        RegOp op;
        op.argc = Instr_Immediate(w);
        if (m_p->handlers[i] == DoCallScriptFast) {
            int32_t id;
            memcpy(&id, Operand(i), 4);
            op.kind = REG_OP_CALL_SCRIPT;
            op.target = id - kScriptIdBase;
            return CallWithArguments(i, op);
        }
        if (m_p->handlers[i] == DoCall && Instr_Type1(w) == kTypeVariable) {
            op.kind = REG_OP_CALL_VALUE;
            return Single(i, op);
        }
        return General(i);
    }

    int32_t Store(int32_t i)
    {
        if (IsPlainAccess(i, kOperationPop, kScopeLocal)) return StoreLocal(i);
        if (IsPlainAccess(i, kOperationPop, kScopeSelf)) return StoreSelf(i);
        if (IsPlainAccess(i, kOperationPop, kScopeStackTarget)) return StoreMember(i);
        return General(i);
    }

    // pop.v.T of a pending constant T into a plain variable: the constant
    // becomes the value the store makes of it, and the store one of a value.
    void TypedConstantStore(int32_t i)
    {
        const uint32_t w = Word(i);
        m_typedStore = false;
        if (Instr_Type2(w) == kTypeVariable || m_pending.empty()) return;
        m_typedStore = true;
        const bool plain = IsPlainAccess(i, kOperationPop, kScopeLocal) || IsPlainAccess(i, kOperationPop, kScopeSelf);
        m_typedStore = plain && MakeValueConstant(&m_pending.back().operand, Instr_Type2(w));
    }

    // --- Self slots ---------------------------------------------------------------------

    // Gives each variable of self that the operations name its self slot;
    // an operation that would need one past the last takes the handlers.
    void AssignSelfSlots()
    {
        for (size_t k = 0; k < m_ops.size(); ++k) {
            RegOp& op = m_ops[k];
            if (OperandSelfSlots(&op.a) && OperandSelfSlots(&op.b) && DestSelfSlots(&op)) continue;
            if (op.next - static_cast<int32_t>(k) > 1) m_covered -= op.next - static_cast<int32_t>(k);
            op = RegOp();
        }
    }

    bool SelfSlot(int32_t id, uint8_t* slot)
    {
        const auto known = std::find(m_selfIds.begin(), m_selfIds.end(), id);
        if (known == m_selfIds.end() && static_cast<int32_t>(m_selfIds.size()) >= kRegMaxSelfSlots) return false;
        *slot = static_cast<uint8_t>(known - m_selfIds.begin());
        if (known == m_selfIds.end()) m_selfIds.push_back(id);
        return true;
    }

    bool OperandSelfSlots(RegOperand* o)
    {
        if (o->source == REG_SRC_SELF) return SelfSlot(o->index, &o->selfIndex);
        if (o->source != REG_SRC_MEMBER && o->source != REG_SRC_ELEMENT) return true;
        if ((o->holder & REG_HOLDER_SELF) && !SelfSlot(o->slot, &o->selfSlot)) return false;
        return !(o->holder & REG_INDEX_SELF) || o->source != REG_SRC_ELEMENT || SelfSlot(o->index, &o->selfIndex);
    }

    bool DestSelfSlots(RegOp* op)
    {
        if (op->dest == REG_DEST_SELF) return SelfSlot(op->member, &op->selfMember);
        if (op->dest != REG_DEST_MEMBER && op->dest != REG_DEST_ELEMENT) return true;
        if ((op->holder & REG_HOLDER_SELF) && !SelfSlot(op->slot, &op->selfSlot)) return false;
        return !(op->holder & REG_INDEX_SELF) || op->dest != REG_DEST_ELEMENT || SelfSlot(op->member, &op->selfMember);
    }

    // --- Member caches ------------------------------------------------------------------

    // Gives each member operand and destination its cache; those past the
    // last keep index 0 and look their member up every time.
    void AssignMemberCaches()
    {
        for (RegOp& op : m_ops) {
            if (op.a.source == REG_SRC_MEMBER) op.a.memberCache = NextMemberCache();
            if (op.b.source == REG_SRC_MEMBER) op.b.memberCache = NextMemberCache();
            if (op.dest == REG_DEST_MEMBER) op.memberCache = NextMemberCache();
        }
    }

    uint16_t NextMemberCache()
    {
        if (m_memberCaches >= kRegMaxMemberCaches) return 0;
        return static_cast<uint16_t>(++m_memberCaches);
    }

    // The member caches (index 0 and the rest, none holding a map yet: a
    // map no object has, never null, so an object without a map never
    // meets it as its own), then the slot ids, in one block.
    void NewSlotIdsAndCaches(RegisterProgram* program) const
    {
        static const unsigned char noMap = 0;
        static_assert(sizeof(RegMemberCache) % alignof(int32_t) == 0, "the ids follow the caches aligned");
        const size_t caches = static_cast<size_t>(m_memberCaches) + 1;
        const size_t bytes = caches * sizeof(RegMemberCache) + (m_slots.size() + 1) * sizeof(int32_t);
        auto* block = static_cast<RegMemberCache*>(MemoryManager::CallocOrRaise(bytes, 1));
        if (!block) return;
        for (size_t k = 0; k < caches; ++k) block[k].map = reinterpret_cast<const VariableMap*>(&noMap);
        program->memberCaches = block;
        program->slotIds = reinterpret_cast<int32_t*>(block + caches);
        if (!m_slots.empty()) memcpy(program->slotIds, m_slots.data(), m_slots.size() * sizeof(int32_t));
    }

    const VMPrepared* m_p;
    bool m_typedStore = false;  // the pop at hand stores a typed constant made a value
    std::vector<RegOp> m_ops;
    std::vector<bool> m_target;
    std::vector<Pending> m_pending;
    std::vector<int32_t> m_slots;
    std::vector<int32_t> m_selfIds;  // by self slot
    int32_t m_covered = 0;
    int32_t m_memberCaches = 0;  // given so far (index 0 is none)
};

}  // namespace

uint8_t RegisterForm_Entry(const RegOp& op, const RegOp* ops)
{
    if (op.counted != REG_COUNTED_NONE) {
        const int32_t at = (op.dest == REG_DEST_SELF ? 4 : 0) + (op.counted == REG_COUNTED_BY_VARIABLE ? 2 : 0) +
                           (op.compute == REG_SUB ? 1 : 0);
        return static_cast<uint8_t>(REG_ENTRY_COUNTED + at);
    }
    static const uint8_t kFoldedArith[] = {REG_OP_ARITH_VAR_CONST, REG_OP_ARITH_VAR_VAR, REG_OP_ARITH_TOP_CONST,
                                           REG_OP_ARITH_TOP_TOP, REG_OP_ARITH_NAMED};
    const uint8_t* shape = std::find(std::begin(kFoldedArith), std::end(kFoldedArith), op.kind);
    int32_t folded = shape != std::end(kFoldedArith) ? static_cast<int32_t>(shape - kFoldedArith) : -1;
    if (op.kind == REG_OP_ARITH_VAR_RESULT) {
        // By the shape the result's operation kept (a later pass may have
        // given it back to the handlers).
        const uint8_t inner = ops[op.b.index].kind;
        folded = inner == REG_OP_ARITH_VAR_CONST ? 5 : inner == REG_OP_ARITH_VAR_VAR ? 6 : -1;
    }
    if (folded >= 0 && op.compute <= REG_DIV) {
        const bool local = op.dest == REG_DEST_LOCAL && !op.int32Store;
        const bool taken = op.dest == REG_DEST_RETURN || op.dest == REG_DEST_CALL;
        const int32_t at = folded * 4 + op.compute;
        return static_cast<uint8_t>(REG_ENTRY_ARITH + at * 3 + (local ? 0 : taken ? 2 : 1));
    }
    const auto variable = [](const RegOperand& o) {
        return o.source == REG_SRC_LOCAL || o.source == REG_SRC_ARG || o.source == REG_SRC_SELF;
    };
    if (op.dest == REG_DEST_BRANCH && op.cmp >= kCmpLess && op.cmp <= kCmpGreater) {
        const int32_t cmp = op.cmp - kCmpLess;
        if (op.kind == REG_OP_COMPARE_VAR_CONST) return static_cast<uint8_t>(REG_ENTRY_COMPARE + cmp);
        if (op.kind == REG_OP_COMPARE && variable(op.a) && variable(op.b)) {
            return static_cast<uint8_t>(REG_ENTRY_COMPARE + 6 + cmp);
        }
    }
    return op.kind;
}

int g_RegisterFormSwitch = -1;

bool RegisterForm_ReadSwitch()
{
    if (g_RegisterFormSwitch < 0) {
        const char* off = getenv("RAVLIN_NO_REGISTER_VM");
        g_RegisterFormSwitch = off && *off && strcmp(off, "0") != 0 ? 0 : 1;
    }
    return g_RegisterFormSwitch != 0;
}

void RegisterForm_SetEnabled(bool enabled) { g_RegisterFormSwitch = enabled ? 1 : 0; }

const RegisterProgram* RegisterForm_Of(VMPrepared* prepared)
{
    if (!prepared->registers) prepared->registers = Translator(prepared).Run();
    return prepared->registers;
}

void RegisterForm_Free(RegisterProgram* program)
{
    if (!program) return;
    MemoryManager::Free(program->ops);
    MemoryManager::Free(program->memberCaches);  // and the slot ids after them
    delete program;
}
