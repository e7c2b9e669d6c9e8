// Preparation of a code block for the fast loop: one handler per
// instruction (with fast paths for the commonest patterns), the word index
// map from word positions to instructions, and the check of the code's
// structure and stack use. Prepared tables are shared by every bytecode
// over the same words and live while any of them does. Main thread only.
#pragma once

#include "vm/CodeObject.h"
#include "vm/Interpreter.h"

#include <cstdint>

class VMVerifier;
struct RegisterProgram;

// What the bytecode check learnt about an instruction (VM_Facts).
enum : uint8_t {
    VM_FACT_TOP_VAR = 1,       // a whole value lies on top when it starts
    VM_FACT_STACK_TARGET = 2,  // its popped scope or with target is a pushed -9 or -10
    VM_FACT_DEAD_ITEMS = 4,    // ret, exit: items below what it returns are left behind;
                               // pop.e: it drops strings or values
};

// What the threaded loop runs inline for an instruction: the plain-number
// case of its handler (or of its fused run), with the operands decoded.
// Anything else, and every case whose guard fails, runs the handler.
enum VMOpKind : uint8_t {
    VM_OP_GENERAL,
    VM_OP_PUSH_REAL,       // push.i K, conv.i.v                      a = K
    VM_OP_COMPARE_BRANCH,  // push.l.v A, push.i K, conv, set, bt/bf  a = A, b = K, c = target
    VM_OP_STEP_ADD,        // push.l.v A, push.i K, conv, add, pop B  a = A, b = K, c = B
    VM_OP_STEP_SUB,
    VM_OP_PUSH_LOCAL,  // a = id
    VM_OP_POP_LOCAL,   // a = id (no index)
    VM_OP_PUSH_INT,    // a = K
    VM_OP_CONV_IV,
    VM_OP_ADD,  // the .v.v forms
    VM_OP_SUB,
    VM_OP_MUL,
    VM_OP_MOD,
    VM_OP_SET,  // cmp = comparison
    VM_OP_B,    // c = target
    VM_OP_BT,
    VM_OP_BF,
    VM_OP_MEMBER_PUSH,  // push.l.v S, push.v M {-9}      a = S, b = M
    VM_OP_MEMBER_POP,   // push.l.v S, pop.v.v M {-9}     a = S, b = M
    VM_OP_PUSH_ARG,     // push.v argumentN               a = id
    VM_OP_PUSH_SELF,    // push.v M {-1} of a struct self  a = M
    VM_OP_RET,          // ret.v leaving nothing below its value
    VM_OP_ELEMENT_PUSH, // push.l.v A, push.l.v I, conv.v.i, pushaf   a = A, b = I
    VM_OP_CALL_SCRIPT,  // call.i of a script   a = script index, b = argc
    VM_OP_CALL_VALUE,   // call.v               b = argc
    VM_OP_ELEMENT_STORE,  // push.l.v V, push.l.v I, conv.v.i, pop.v.v A {local, indexed}
                          // a = A, b = I, c = V
    VM_OP_KIND_COUNT
};

struct VMOp {
    uint8_t kind;
    uint8_t cmp;     // comparison of set.v.v
    uint8_t onTrue;  // the compare-branch's branch is a bt
    uint8_t spare;
    int32_t a;
    int32_t b;
    int32_t c;  // branch target: an instruction index
};

struct VMPrepared {
    const uint8_t* words = nullptr;
    int32_t length = 0;
    int32_t count = 0;             // instructions
    VMHandler* handlers = nullptr;  // count + 1: the spare entry ends the code
    int32_t* wordIndex = nullptr;   // length / 4 + 1; -1 for operand words
    int32_t* offsets = nullptr;     // byte offset of each instruction
    uint8_t* facts = nullptr;       // VM_FACT_* of each instruction
    VMOp* ops = nullptr;            // count + 1: what the threaded loop runs inline
    VMVerifier* verifier = nullptr;
    RegisterProgram* registers = nullptr;  // the register form, made on first run
    int32_t refs = 0;
    bool mapped = false;  // the code handler map points here
    bool bad = false;
    char error[160] = {};
};

// Whether the code's entry was checked and accepted: the verdict
// CBytecode::VerifyEntry keeps, read without a call.
inline bool VM_EntryVerified(const CBytecode* bytecode, int32_t entry)
{
    return entry == bytecode->m_checkedEntry && bytecode->m_prepared && !bytecode->m_prepared->bad;
}

// The map from code addresses to their prepared tables.
namespace CodeHandlerMap {
void Init();
// The prepared tables of the words, or null.
VMPrepared* Find(const uint8_t* words);
// The prepared tables of the code holding the address, or null.
VMPrepared* FindContaining(const uint8_t* at);
void Insert(const uint8_t* words, VMPrepared* prepared);
void Remove(const uint8_t* words);
int32_t Count();
}  // namespace CodeHandlerMap

// Older game files number the operations differently: rewrites every
// instruction word of the code in place (operands are left alone; an
// instruction's length does not change). False when an instruction runs
// past the end (the words before it are rewritten).
bool VM_RenumberOldCode(uint8_t* words, int32_t length);

// The facts the check found for the instruction being run.
uint8_t VM_Facts(const CExecContext* context);

// The checked stack at the instruction being run (a node of the check), and
// the stack that the instruction just run left when it ran off the end (-1
// when it did not).
int32_t VM_StackStateNow(const CExecContext* context);
int32_t VM_StackStateAtEnd(const CExecContext* context);
// Releases the strings and values of a checked stack from its top down to
// the frame (with-frames give back their pending lists): its first `taken` items
// are already off the stack, the next one starts at sp.
void VM_ReleaseItems(const CExecContext* context, int32_t node, int32_t taken, uint8_t* sp);
// The stack top below the items that the instruction being run consumes,
// given the top before it ran (null when a with-frame is among them).
uint8_t* VM_UntouchedTop(const CExecContext* context, uint8_t* sp);
// Releases the items of the running frame that the instruction being run
// left alone, from top (VM_UntouchedTop) down to stop (null: the frame).
void VM_ReleaseFrameDownTo(const CExecContext* context, uint8_t* top, const uint8_t* stop);
// Whether a try hook that returned to hookPc may resume at target: an
// instruction start that the check accepts with the hook's stack (the
// exception value in the hook's result slot).
bool VM_CheckResumeTarget(const CExecContext* context, int32_t hookPc, int32_t target);
// An error leaves the frame: releases what the instruction being run had
// not touched of the frame's stack.
void VM_ReleaseFrameOnError(const CExecContext* context);
// The byte offset of the instruction before the one at pc (a call, when pc
// is a return address).
int32_t VM_InstructionBefore(const CExecContext* context, int32_t pc);
// pop.e.T (already moved): releases the strings and values among the
// `drop` bytes of items it is about to drop from sp.
void VM_ReleaseDroppedItems(const CExecContext* context, uint32_t word, uint8_t* sp, int32_t drop);
// True when the checked stack has a whole value on top.
bool VM_StackTopIsValue(const CExecContext* context, int32_t node);

// conv.i.v: an int32 made a real value.
inline bool VM_IsConvIntToVar(uint32_t w)
{
    return vm::Instr_Operation(w) == vm::kOperationConv && (w & 0x0F00u) == 0 && ((w >> 16) & 0xFF) == 0x52;
}
// A fused handler for the run of instructions starting at instruction i
// (src/vm/Superinstructions.cpp): sets *handler and returns how many
// instructions it runs, or 0 when the run is of no fused shape. handler
// points at instruction i's entry of the table; the entries after it hold
// the next instructions' own handlers.
int32_t VM_ChooseFused(const uint8_t* words, const int32_t* offsets, int32_t count, int32_t i, VMHandler* handler);

// Fills p->ops from the chosen handlers (src/vm/Superinstructions.cpp).
// Only an instruction whose every successor is an instruction gets an
// inline kind: running off the end or branching to it takes the handler.
void VM_ChooseOps(VMPrepared* p);

// Fast paths chosen by preparation.
uint8_t* DoPopLocalFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);    // pop.v.v to a local
uint8_t* DoConvIntToVarFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*); // conv.i.v
uint8_t* DoCallScriptFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);   // call.i to a script
// push.v / pop.v.v of a member of a struct on the stack (scope -9, no index).
uint8_t* DoPushMemberFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPopMemberFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// push.v of argument0 .. argument15 (scope -15, no index).
uint8_t* DoPushArgumentFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// push.v of a member of self (scope -1, no index).
uint8_t* DoPushSelfFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoCallBuiltinFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);  // call.i to a built-in
