// The script interpreter: execution contexts, call frames, the handler
// interface and the fast loop.
//
// Handler table: the entries for operations 7-21 (conv, mul, div, rem, mod,
// add, sub, and, or, xor, neg, not, shl, shr, set) are filled by
// src/vm/Arithmetic.cpp and src/vm/Compare.cpp.
//
// Handlers
// --------
// Every handler has the signature VMHandler: it gets the instruction word,
// the stack top, the address just after the word (its inline operand, if
// any) and the context, pops its operands in place and returns the new
// stack top. A handler that transfers control sets context->pc and
// context->nextHandler itself (VM_Jump). The loop has already advanced pc
// past the word and its operand.
//
// The typed value stack
// ---------------------
// The stack grows downward inside the context's block; the stack top is the
// address of the lowest byte of the top item. Items are packed by type
// code, so an item's address is only 4-byte aligned:
//
//   0 real    double                  8 bytes
//   1 float   float                   4
//   2 int32   int32_t                 4
//   3 int64   int64_t                 8
//   4 bool    int32_t, 0 or 1         4
//   5 var     a whole RValue          16 (kind and flags words as in RValue)
//   6/7 str   ScriptString*           8 (the slot owns one reference; may be null)
//   15 imm    int32_t                 4
//
// Read and write items only through StackGet / StackPut (memcpy), never by
// casting the address: a 4-byte aligned double or RValue is not a valid
// object. A value taken out with StackGet<RValue> is a bitwise copy: the
// reference it carries moves with it.
//
// What handlers may trust: CBytecode::Prepare verified the code once, so on
// every path each instruction finds items of its declared types on the
// stack (strings where T says string, whole RValues where T says variable)
// and never pops below its frame. The kinds inside variables are not
// known in advance: handlers check them. Before each instruction at least
// kStackMargin bytes are free below the stack top; a handler that pushes
// more must call VM_GrowStack first.
//
// What handlers owe the check (src/vm/Verifier.cpp mirrors every
// operation's stack effect; change a handler's effect there too):
// - pop and push exactly what the word declares, also when an Error_Raise
//   returns because errors are suppressed (write the declared result slot,
//   a null string or the number 0 will do);
// - a form the check marks "ends" must always raise Error_FatalVM;
// - a scope or with target popped from the stack (not an immediate) is a
//   stack target (-9, -10) only when VM_Facts(context) has
//   VM_FACT_STACK_TARGET (vm/HandlerPrep.h): the check then saw the
//   constant pushed and counted the target values below it. Any other
//   popped -9 or -10 has nothing below it and is an invalid scope.
//
// Errors
// ------
// Operator and variable errors: Error_FatalVM(context, format, ...)
// (core/Error.h). It throws the script exception, or, while errors are
// suppressed, makes the context give up its code (pc at the end) and
// returns; the handler then returns any stack top inside the block (the
// one it was given is fine) and the loop ends. Catchable errors use
// Error_Raise. Nothing may be left half-written on the stack that a later
// release would misread: finish or undo a slot before raising.
#pragma once

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "os/MessagePump.h"
#include "vm/Instruction.h"
#include "vm/VMState.h"

#include <cstdint>
#include <cstring>

class CBytecode;
class CCodeObject;
class CExecContext;
class CInstance;
class CScriptObject;
struct FrameSlotStack;
struct VMTryRecord;

using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, CExecContext* context);

namespace vm {

// Bytes that must stay free below the stack top before every instruction.
constexpr int32_t kStackMargin = 1024;
// The block a context starts with, and the least it grows by.
constexpr int32_t kStackBlockSize = 32768;
constexpr int32_t kStackGrowStep = 16384;

constexpr uint32_t kFrameMarker = 0xAABBCCDDu;
// A light frame (vm/CallFrames.h): the register loop's own call, whose
// record is complete but for what only the register loop's return may skip.
constexpr uint32_t kLightFrameMarker = 0xAABBCCD1u;

template <class T>
inline T StackGet(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
inline void StackPut(uint8_t* at, const T& value)
{
    std::memcpy(at, &value, sizeof value);
}

// Pushes an item; returns the new stack top.
template <class T>
inline uint8_t* StackPush(uint8_t* sp, const T& value)
{
    sp -= sizeof(T);
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

inline RValue MakeReal(double d)
{
    RValue v;
    v.real = d;
    v.flags = 0;
    v.kind = RV_NUMBER;
    return v;
}

inline RValue MakeUndefined()
{
    RValue v;
    v.i64 = 0;
    v.flags = 0;
    v.kind = RV_UNDEFINED;
    return v;
}

}  // namespace vm

// The call-frame header every script call writes just below its argument 0.
// Offsets that must survive the block's growth count from the block's end.
struct VMCallFrame {
    uint32_t marker;              // kFrameMarker
    int32_t savedPc;              // caller's next instruction (0 in the first frame)
    int32_t savedArgc;            // first frame: the activation's argument count
    int32_t savedFrameOffset;     // caller's frame from the block end; -1 none
    int32_t savedLocalsBorrowed;
    int32_t savedArgsOffset;      // caller's argument base from the block end
                                  // (first frame: the activation's own)
    int32_t argumentPad;          // bytes the callee's arguments were moved down to align them
    int32_t resumeIndex;          // a light frame's (vm/CallFrames.h): the caller's next instruction index
    int32_t lightMethod;          // a light frame's: 1 when it switched self and other (savedSelf, savedOther kept)
    int32_t padding;              // the header stays a multiple of 16 bytes
    CInstance* savedSelf;
    CInstance* savedOther;
    // The caller's code (null marks the first frame): its bytecode, name,
    // positions and source follow from it.
    CCodeObject* savedCode;
    VMTryRecord* tryRecords;      // try blocks opened in this frame
    CScriptObject* savedLocals;
    RValue* savedSlots;           // the caller's live local slots (vm/FrameSlots.h)
    RValue* slots;                // this call's slot reservation, given back at its return
};
static_assert(sizeof(VMCallFrame) % 16 == 0, "frames keep the arguments above them aligned");

// One activation of CCodeObject::Execute: the state of the running code.
class CExecContext {
public:
    CExecContext* inner = nullptr;  // context started from inside this one
    CExecContext* outer = nullptr;  // context current when this one started
    uint8_t* stackBlock = nullptr;
    int32_t localsBorrowed = 1;     // 0: the current call made its locals and frees them
    // The running call's locals: its object, or while it has none yet its
    // slots (vm/FrameSlots.h; read them by name only through VM_Locals).
    CScriptObject* locals = nullptr;
    RValue* slots = nullptr;
    FrameSlotStack* slotStack = nullptr;  // null: calls make locals objects at once
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CCodeObject* code = nullptr;
    RValue* args = nullptr;
    int32_t argc = 0;
    const uint8_t* words = nullptr;
    VMCallFrame* frame = nullptr;
    CBytecode* bytecode = nullptr;
    const char* name = nullptr;
    CBytecode* positions = nullptr;
    const char* sourceKey = nullptr;
    int32_t blockSize = 0;
    int32_t pc = 0;
    int32_t nextHandler = 0;
    int32_t callDepth = 0;
    int32_t codeLength = 0;
    int32_t currentInstr = 0;
    VMHandler const* handlers = nullptr;
    const int32_t* wordIndex = nullptr;
    // The stack top of the running frame below the items a native call or
    // a raising instruction consumed: what an exception unwinds from.
    uint8_t* nativeTop = nullptr;
    bool abandoned = false;  // a suppressed fatal error ended the code: no result
    bool betweenInstructions = false;  // growing the stack: the current instruction has not started
    // How the code ended at depth 0: -1 ran off the end (the check says
    // whether the top is a value), 0 no result, 1 a value on top.
    int8_t resultState = -1;

    // Member by member: the implicit constructor clears the whole object
    // with a string store, whose start-up every event run would pay.
    CExecContext() {}

    uint8_t* BlockEnd() const { return stackBlock + blockSize; }
};

// A try block opened in a frame (made by the try hook).
struct VMTryRecord {
    VMTryRecord* next;
    CInstance* self;
    CInstance* other;
    int32_t stackOffset;  // stack position after the hook's arguments, from the block end
    int32_t catchTarget;  // byte offsets, -1 none
    int32_t finallyTarget;
    int32_t argc;
    int32_t argsOffset;   // argument base, from the block end
    int32_t ownerTop;     // collector owner-stack top at the hook, minus 1
    int32_t hookPc;       // the instruction after the hook: its stack is the resume stack
    // What the handler search learnt, kept because the records below this
    // one stay as they are while it exists: the first record from here
    // down whose target the code lets the interpreter resume at (null:
    // none), valid once searched; resumeTarget is that record's target.
    bool searched;
    VMTryRecord* usable;
    int32_t resumeTarget;
};

// Puts the interpreter's entries into the object model's hooks (script
// calls, try blocks, constructors by id) and the error reports' hooks. The
// program does it when it sets up the run time, before any code runs
// (a sequence may call a script first); running code does it again when
// tests emptied them.
void VM_InstallHooks();

// The fast loop: runs the context's code until it ends at call depth 0;
// copies the value left on top into result (when given).
void VM_ExecLoop(CExecContext* context, RValue* result);
// Returns sp moved into a block with at least `need` bytes (and the margin)
// free below it; grows by at least `extra` bytes. Raises a script error when
// the block would pass kStackLimit or memory runs out.
uint8_t* VM_GrowStack(uint8_t* sp, CExecContext* context, int32_t extra, int32_t need = 0);
// Whether need bytes fit below sp with the margin to spare: when they do,
// VM_GrowStack returns sp as it is.
inline bool VM_StackHasRoom(const uint8_t* sp, const CExecContext* context, int32_t need)
{
    return sp - context->stackBlock >= vm::kStackMargin + static_cast<int64_t>(need);
}
// Stops the program when a frame's marker is damaged (an internal fault).
// A light frame's is not: its link, code and position are there.
void VM_CheckFrame(const VMCallFrame* frame);
// The frame of the caller of the call that `frame` heads (null past the
// first frame). The frame's marker is checked.
VMCallFrame* VM_OuterFrame(const CExecContext* context, const VMCallFrame* frame);
// Where a frame's offsets count from, and which way: down from the block's
// end, or a light frame's up from the frame itself (vm/CallFrames.h).
inline uint8_t* VM_FrameOffsetBase(const CExecContext* context, const VMCallFrame* frame)
{
    if (frame->marker == vm::kLightFrameMarker) return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(frame));
    return context->BlockEnd();
}
inline ptrdiff_t VM_FrameOffsetSign(const VMCallFrame* frame) { return frame->marker == vm::kLightFrameMarker ? 1 : -1; }
// The argument base a frame saved (VM_PopFrame restores it): the caller's;
// the first frame's is the activation's own.
RValue* VM_FrameArgs(const CExecContext* context, const VMCallFrame* frame);
// Sets pc to a byte offset of an instruction start and the next handler to it.
void VM_Jump(CExecContext* context, int32_t target);
// Gives up the context's code at once: pc at the end; the loop unwinds the
// frames and leaves no result. What a suppressed fatal error does.
void VM_AbandonCode(CExecContext* context);
// Counts a branch taken or not: every 4,096th keeps the window answering
// in long loops.
inline void VM_CountBranch()
{
    if ((++g_VMBranchCount & 4095u) == 0) os::MessagePump_Run();
}
// Makes the context the chain head again (after native code ran others).
inline void VM_MakeCurrent(CExecContext* context) { g_pCurrentExec = context; }
// Sets the copy-on-write token of running code from its self (every call
// and return does). Never 0, which means "not yet owned".
inline void VM_SetArrayOwner(const CInstance* self)
{
    CurrentArrayOwner = self ? static_cast<int64_t>(reinterpret_cast<intptr_t>(self)) : 1;
}
// Frees a "Locals" object that a call made (Locals_Create).
void VM_FreeLocals(CScriptObject* locals);

// The 32 handlers by operation. Operations 30 and 31 share DoPopNull,
// which hands opcode byte 0xFF to DoExtended.
extern const VMHandler g_VMHandlers[vm::kOperationCount];

uint8_t* DoPush(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushI(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPop(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// Operations 7-21: src/vm/Arithmetic.cpp.
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// Branches.
uint8_t* DoB(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoBt(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoBf(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// with blocks (src/vm/WithBlocks.cpp).
uint8_t* DoPushEnv(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// Frees the pending list of the with-frame on top at sp and returns the
// stack below the frame; with a context, self and other are restored from
// the frame.
uint8_t* VM_DiscardWithFrame(uint8_t* sp, CExecContext* context);
// Frees the pending lists of the context's with-frames that are still on
// its stack (when its code was given up inside a with block).
void VM_FreeWithLists(const CExecContext* context);
// Calls and returns.
uint8_t* DoCall(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoRet(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoExit(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// popz, and the extended instruction behind it.
uint8_t* DoPopNull(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoExtended(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
// Extended sub-operations -1 .. -11 (src/vm/ArrayOps.cpp), and 0 (breakpoint).
uint8_t* DoChkIndex(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushAF(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPopAF(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushAC(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoSetOwner(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoIsStaticOk(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoSetStatic(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoSaveARef(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoRestoreARef(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoIsNullish(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoPushRef(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
uint8_t* DoBreak(uint32_t, uint8_t*, const uint8_t*, CExecContext*);
