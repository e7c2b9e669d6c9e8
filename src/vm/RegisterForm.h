// The register form of a code block: what the register loop runs in place
// of the stack instructions. Made from the prepared code on its first run.
//
// Each register operation covers a run of stack instructions [start, next)
// and has the same effect on the value stack as the run: it reads its
// operands where the run would find them (a local, an argument, a constant,
// a member of a struct in a local, an item the run leaves on the stack),
// computes, and writes the result where the run's last instruction puts it
// (a local, a member, the stack, or the branch it takes). Locals are named
// by dense slots of the block; the loop keeps their cells for as long as
// nothing but register operations runs.
//
// Every operation checks its operands before it changes anything; when a
// check fails the loop runs the run's first instruction through its
// handler and goes on with the next instruction. The operations of the
// instructions inside a run are those of the instructions alone, so a
// branch, an exception resuming, or a failed check entering in the middle
// of a run runs it correctly, one instruction at a time.
//
// The switch: RAVLIN_NO_REGISTER_VM=1 in the environment turns the register
// form off; the fast loop of the stack instructions then runs everything.
// Main thread only.
#pragma once

#include "vm/Interpreter.h"

#include <cstdint>

struct VMPrepared;
class VariableMap;

// Where an operand comes from.
enum RegSource : uint8_t {
    REG_SRC_STACK,   // an item on the stack at sp + offset
    REG_SRC_LOCAL,   // the local of slot `slot`
    REG_SRC_ARG,     // argument `index` of the running call
    REG_SRC_CONST,   // the constant k
    REG_SRC_MEMBER,  // member `index` of the struct in local slot `slot` (or self's variable, `holder`)
    REG_SRC_ELEMENT, // element of the array in local slot `slot` at the number in local slot `index` (or
                     // self's variables, `holder`)
    REG_SRC_SELF,    // variable `index` of self (pushed only when self is a struct)
    REG_SRC_RESULT,  // the value the arithmetic operation at instruction `index` pushes (its operands named)
};

// Where the struct or array of a member or element, and an element's
// index, are held: bits of `holder`. Without them, in local slots.
enum RegHolder : uint8_t {
    REG_HOLDER_SELF = 1,  // the struct or array is self's variable `slot`
    REG_INDEX_SELF = 2,   // the element's index is self's variable (the operand's `index`, the op's `member`)
};

// What an operand is before its value is looked at: a whole value (a
// number when the check passes), or a typed item of the stack.
enum RegClass : uint8_t {
    REG_CLASS_VALUE,  // a whole value: a number is a real
    REG_CLASS_REAL,
    REG_CLASS_INT32,
    REG_CLASS_INT64,
};

struct RegOperand {
    uint8_t source = REG_SRC_STACK;
    uint8_t cls = REG_CLASS_VALUE;
    uint8_t stackType = vm::kTypeVariable;  // what it is as a stack item
    uint8_t holder = 0;                      // RegHolder bits of a member or element
    int32_t slot = 0;    // local slot
    int32_t index = 0;   // argument number, member id, index slot, or byte offset from sp
    // The self slots (kRegMaxSelfSlots) of the variables of self that `slot`
    // (REG_HOLDER_SELF) and `index` (REG_SRC_SELF, REG_INDEX_SELF) name.
    uint8_t selfSlot = 0;
    uint8_t selfIndex = 0;
    uint16_t memberCache = 0;  // a member's cache in the program's (RegMemberCache)
    double k = 0;        // constant as a real
    int64_t bits = 0;    // constant as its stack item (int32, int64 or real bits)
};

enum RegOpKind : uint8_t {
    REG_OP_GENERAL,  // the instruction's own handler
    REG_OP_COPY,     // a -> destination
    REG_OP_ARITH,    // a `compute` b -> destination
    REG_OP_COMPARE,  // a `cmp` b -> branch or stack bool
    REG_OP_POP_LOCAL,  // the value on top -> local slot
    REG_OP_B,
    REG_OP_BT,
    REG_OP_BF,
    REG_OP_RET,  // the value on top, or the variable `a`, returned
    REG_OP_CALL_SCRIPT,  // script `target`, argc `argc`
    REG_OP_CALL_VALUE,   // argc `argc`
    // The commonest operand shapes of REG_OP_ARITH, with fewer tests.
    REG_OP_ARITH_VAR_CONST,    // a a local, an argument or a variable of self; b a constant
    REG_OP_ARITH_VAR_VAR,      // a and b locals, arguments or variables of self
    REG_OP_ARITH_TOP_CONST,    // a the value on top, b a constant
    REG_OP_ARITH_TOP_TOP,      // a and b values on the stack
    REG_OP_COMPARE_VAR_CONST,  // REG_OP_COMPARE of a local, an argument or a variable of self with a constant
    REG_OP_COPY_VAR,           // REG_OP_COPY of a local, an argument or a variable of self to the stack or a local
    REG_OP_CALL_ARGUMENTS,     // REG_OP_CALL_SCRIPT whose last arguments `a` (and `b`) are constants or variables
    REG_OP_ARITH_VAR_RESULT,   // REG_OP_ARITH of a variable and the result of REG_OP_ARITH_VAR_CONST or _VAR_VAR
    REG_OP_ARITH_NAMED,        // REG_OP_ARITH of a variable, member or element with one of them or a constant
    REG_OP_END,  // past the last instruction: the code ran off its end
    REG_OP_KIND_COUNT
};

enum RegCompute : uint8_t { REG_ADD, REG_SUB, REG_MUL, REG_DIV, REG_MOD };

// The loop's entry of an operation (RegOp::entry): its kind, or for the
// commonest shapes the kind with its arithmetic or comparison (and whether
// it stores into a local) folded in, so that one dispatch picks the code
// that computes in reals. Each folded entry falls back to its kind's.
enum RegEntry : uint8_t {
    // REG_OP_ARITH_VAR_CONST .. _TOP_TOP and _NAMED by shape, then
    // REG_OP_ARITH_VAR_RESULT by the shape of the result's operation
    // (REG_OP_ARITH_VAR_CONST, _VAR_VAR); each by compute (REG_ADD ..
    // REG_DIV), then destination (a local without int32Store, anywhere
    // else, taken at once: REG_DEST_RETURN and REG_DEST_CALL).
    REG_ENTRY_ARITH = REG_OP_KIND_COUNT,
    // REG_OP_COMPARE_VAR_CONST, then REG_OP_COMPARE of two variables, by
    // comparison (kCmpLess .. kCmpGreater).
    REG_ENTRY_COMPARE = REG_ENTRY_ARITH + 7 * 4 * 3,
    // The tail of a counted loop (RegOp::counted): by the counter's place (a
    // local, a variable of self), the limit's (RegCounted), then the step
    // (REG_ADD, REG_SUB).
    REG_ENTRY_COUNTED = REG_ENTRY_COMPARE + 2 * 6,
    REG_ENTRY_COUNT = REG_ENTRY_COUNTED + 2 * 2 * 2,
};

// What limits a counted loop whose tail is one operation (RegOp::counted).
enum RegCounted : uint8_t {
    REG_COUNTED_NONE,
    REG_COUNTED_BY_CONST,     // a constant
    REG_COUNTED_BY_VARIABLE,  // a local, an argument or a variable of self
};

// Where a result goes.
enum RegDest : uint8_t {
    REG_DEST_STACK,   // pushed as resultType after `consumed` bytes are popped
    REG_DEST_LOCAL,   // local slot `slot`
    REG_DEST_MEMBER,  // member `member` of the struct in local slot `slot` (or self's variable, `holder`)
    REG_DEST_ELEMENT, // element of the array in local slot `slot` at the number in local slot `member` (or
                      // self's variables, `holder`)
    REG_DEST_BRANCH,  // branch to `target` when the result is `onTrue`
    REG_DEST_SELF,    // variable `member` of self
    // Pushed as REG_DEST_STACK, the operation at `next` taking it at once:
    REG_DEST_RETURN,  // a ret of the value on top (REG_OP_RET)
    REG_DEST_CALL,    // a script call (REG_OP_CALL_SCRIPT) whose last argument it is
};

struct RegOp {
    uint8_t kind = REG_OP_GENERAL;
    uint8_t compute = REG_ADD;
    uint8_t cmp = 0;
    uint8_t dest = REG_DEST_STACK;
    uint8_t resultType = vm::kTypeVariable;
    uint8_t onTrue = 0;
    uint8_t intDivisor = 0;  // mod: b is an integer, so only 0 is zero
    uint8_t holder = 0;      // RegHolder bits of a member or element destination
    int32_t consumed = 0;  // bytes of stack operands popped
    int32_t slot = 0;
    int32_t member = 0;
    int32_t next = 0;      // the instruction after the run
    int32_t target = 0;    // branch target, script index
    int32_t argc = 0;
    int32_t branchAt = 0;  // the branch instruction (it counts the branch)
    // A script call's callee, found at its first run and kept while the
    // script table's epoch is the one it was found in (vm/VMHooks.h).
    mutable uint32_t calleeEpoch = 0;
    RegOperand a, b;
    mutable CCodeObject* callee = nullptr;
    // The result made an int32 and stored by pop.v.i (conv.v.i before the
    // store): a real result that is a whole number of the int32 range is
    // stored as that number; anything else takes the handlers.
    uint8_t int32Store = 0;
    // The self slots of the variables of self that `slot` (REG_HOLDER_SELF)
    // and `member` (REG_DEST_SELF, REG_INDEX_SELF) name.
    uint8_t selfSlot = 0;
    uint8_t selfMember = 0;
    // A store followed by b: `next` is the b's target, and the b (at
    // branchAt) is counted after the store.
    uint8_t jumps = 0;
    uint16_t memberCache = 0;  // a member destination's cache in the program's (RegMemberCache)
    // The callee (kept with it) passed the checks of an inline call that
    // stay while the epoch does: code to run, not a constructor, an entry
    // the check accepted, all its arguments given (vm/CallFrames.h).
    mutable uint8_t calleeReady = 0;
    // The loop's entry (RegEntry), set from the rest once the form is made.
    uint8_t entry = REG_OP_GENERAL;
    // A counted loop's step (REG_OP_ARITH_VAR_CONST adding to or taking
    // from a variable and storing it there) whose `next` is the loop's
    // comparison of that variable, first (`a`), with its limit (`b`), by
    // RegCounted: the step, the store, the comparison and its branch run as
    // one operation while the counter and the limit are reals.
    uint8_t counted = REG_COUNTED_NONE;
    // A comparison that branches: bit c set when it goes to `target` where
    // a - b lies below the tolerance's range (c 0), within it (1) or above
    // it (2) (the tolerance is never negative, so the three are apart).
    uint8_t toTarget = 0;
    // The loop finds an operation by its index at every step: a size of a
    // power of two makes that a shift.
    uint8_t spare[2] = {};
    // The callee's entry, kept with it.
    mutable int32_t calleeEntry = 0;
};
static_assert(sizeof(RegOp) == 128, "an operation's index scales by a shift");
static_assert(sizeof(RegOperand) == 32, "the member cache fits the operand's padding");

// The cell a member operand or destination found last, kept with the
// struct's variable map and that map's version (core/VariableMap.h): while
// the struct it meets has that map and the map that version, the member's
// cell is the one kept (a map never moves its cells, and every change
// that could take one away changes the version). Each member operand and
// destination has its own, by its `memberCache` index into the program's;
// index 0 is none: it holds no map, and nothing is kept in it.
struct RegMemberCache {
    const VariableMap* map;
    uint64_t version;
    RValue* cell;
};
// Member operands and destinations of a block past this many have index 0.
constexpr int32_t kRegMaxMemberCaches = 65535;

// The caches lie just below the block's slot ids (RegisterProgram), index
// k at k + 1 caches below: the loop, which keeps the running block's slot
// ids at hand anyway, finds them without a pointer of their own.
inline RegMemberCache* RegisterForm_MemberCache(const int32_t* slotIds, uint16_t index)
{
    return const_cast<RegMemberCache*>(reinterpret_cast<const RegMemberCache*>(slotIds)) - 1 - index;
}

struct RegisterProgram {
    RegOp* ops = nullptr;     // one per instruction, plus the end (REG_OP_END)
    int32_t* slotIds = nullptr;  // the local id of each slot (after the member caches)
    int32_t slotCount = 0;
    int32_t covered = 0;      // instructions inside register operations
    int32_t selfSlotCount = 0;  // variables of self the operations name
    RegMemberCache* memberCaches = nullptr;  // the block of both, from the last cache (RegisterForm_MemberCache)
    int32_t memberCacheCount = 0;            // past index 0
};

// Slots past this many stay uncached: their accesses take the handlers.
constexpr int32_t kRegMaxSlots = 64;
// Each variable of self that a block's operations name has a self slot of
// the block: the loop keeps its cell by it, as a local's by its slot.
// Operations naming variables past this many take the handlers.
constexpr int32_t kRegMaxSelfSlots = 64;

// Whether the register form runs (the environment switch, or the last
// RegisterForm_SetEnabled).
extern int g_RegisterFormSwitch;  // -1: not read from the environment yet
bool RegisterForm_ReadSwitch();
inline bool RegisterForm_Enabled()
{
    return g_RegisterFormSwitch > 0 || (g_RegisterFormSwitch < 0 && RegisterForm_ReadSwitch());
}
void RegisterForm_SetEnabled(bool enabled);

// The entry of a made operation (RegEntry) among the block's operations.
uint8_t RegisterForm_Entry(const RegOp& op, const RegOp* ops);

// The register form of the prepared code, made on first use (never null).
const RegisterProgram* RegisterForm_Of(VMPrepared* prepared);
void RegisterForm_Free(RegisterProgram* program);

// The register loop: a VMInstructionRunner (vm/InterpreterLoop.h).
void VM_RunRegisters(CExecContext* context, uint8_t*& sp);
