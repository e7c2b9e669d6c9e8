// The instruction encoding of the script VM, shared by the interpreter, the
// listing, the loader and the assembler.
//
// Code is a flat array of 32-bit little-endian words. The top byte of a word
// is its opcode byte; its low five bits are the operation, which alone picks
// the handler. Bits 29-31 only change how the word is decoded:
//   bit 29  branch form: bits 0-22 hold a signed word offset from this word
//   bit 30  an inline operand follows, its size given by the first type
//   bit 31  (branch form clear) one type; with 29 and 31 clear, two types
// Other fields: first type T1 in bits 16-19, second type T2 in bits 20-23,
// comparison kind of `set` in bits 8-15, signed 16-bit immediate in 0-15.
#pragma once

#include <cstdint>

#include "core/VariableNames.h"

namespace vm {

// Opcode bytes.
enum Opcode : uint8_t {
    kOpPopV = 0x05,
    kOpConv = 0x07,
    kOpMul = 0x08,
    kOpDiv = 0x09,
    kOpRem = 0x0A,
    kOpMod = 0x0B,
    kOpAdd = 0x0C,
    kOpSub = 0x0D,
    kOpAnd = 0x0E,
    kOpOr = 0x0F,
    kOpXor = 0x10,
    kOpNeg = 0x11,
    kOpNot = 0x12,
    kOpShl = 0x13,
    kOpShr = 0x14,
    kOpSet = 0x15,
    kOpPop = 0x45,
    kOpPushV = 0x80,
    kOpPushI = 0x84,
    kOpDup = 0x86,
    kOpCallV = 0x99,
    kOpRet = 0x9C,
    kOpExit = 0x9D,
    kOpPopZ = 0x9E,
    kOpB = 0xB6,
    kOpBt = 0xB7,
    kOpBf = 0xB8,
    kOpPushEnv = 0xBA,
    kOpPopEnv = 0xBB,
    kOpPush = 0xC0,
    kOpPushLocal = 0xC1,
    kOpPushGlobal = 0xC2,
    kOpPushBuiltin = 0xC3,
    kOpCall = 0xD9,
    kOpExtended = 0xFF,
};

// Operations (bits 24-28): the index into the 32-entry handler table.
enum Operation : uint8_t {
    kOperationPush = 0,
    kOperationPushLocal = 1,
    kOperationPushGlobal = 2,
    kOperationPushBuiltin = 3,
    kOperationPushI = 4,
    kOperationPop = 5,
    kOperationDup = 6,
    kOperationConv = 7,
    kOperationMul = 8,
    kOperationDiv = 9,
    kOperationRem = 10,
    kOperationMod = 11,
    kOperationAdd = 12,
    kOperationSub = 13,
    kOperationAnd = 14,
    kOperationOr = 15,
    kOperationXor = 16,
    kOperationNeg = 17,
    kOperationNot = 18,
    kOperationShl = 19,
    kOperationShr = 20,
    kOperationSet = 21,
    kOperationB = 22,
    kOperationBt = 23,
    kOperationBf = 24,
    kOperationCall = 25,
    kOperationPushEnv = 26,
    kOperationPopEnv = 27,
    kOperationRet = 28,
    kOperationExit = 29,
    kOperationPopZ = 30,
    kOperationExtended = 31,
    kOperationCount = 32,
};

// Opcode byte flags.
constexpr uint8_t kOpBranchForm = 0x20;  // word bit 29
constexpr uint8_t kOpHasOperand = 0x40;  // word bit 30
constexpr uint8_t kOpOneType = 0x80;     // word bit 31

// Operand type codes (T1, T2).
enum VMType : uint8_t {
    kTypeReal = 0,      // .d  64-bit float
    kTypeFloat = 1,     // .f  32-bit float
    kTypeInt32 = 2,     // .i
    kTypeInt64 = 3,     // .l
    kTypeBool = 4,      // .b  32-bit, 0 or 1
    kTypeVariable = 5,  // .v  a whole RValue on the stack; a variable reference as operand
    kTypeString = 6,    // .s  string table index as operand
    kTypeString2 = 7,   // .ds second string table index as operand
    kTypeListing8 = 8,  // .~  listing only
    kTypeListing9 = 9,  // .u  listing only
    kTypeImmediate = 15,  // .e the word's own 16-bit immediate
};

// Bytes of an inline operand, by first type.
constexpr int kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes an item of the type takes on the value stack (0 where it has none).
constexpr int kStackSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};

// Comparison kinds of `set` (bits 8-15).
enum Comparison : uint8_t {
    kCmpLess = 1,
    kCmpLessEqual = 2,
    kCmpEqual = 3,
    kCmpNotEqual = 4,
    kCmpGreaterEqual = 5,
    kCmpGreater = 6,
};

// Sub-operations of the extended instruction (signed low 16 bits).
enum ExtendedOp : int16_t {
    kExtBreak = 0,
    kExtChkIndex = -1,
    kExtPushAF = -2,
    kExtPopAF = -3,
    kExtPushAC = -4,
    kExtSetOwner = -5,
    kExtIsStaticOk = -6,
    kExtSetStatic = -7,
    kExtSaveARef = -8,
    kExtRestoreARef = -9,
    kExtIsNullish = -10,
    kExtPushRef = -11,
    kExtLowest = -11,
};

// Breakpoint words: the one written over code, and the one the debug loop injects.
constexpr uint32_t kBreakpointWord = 0xFFFF0000u;
constexpr uint32_t kInjectedBreakWord = 0xFF0F0000u;

// Variable reference operand (type 5).
constexpr uint32_t kVarIdMask = 0x07FFFFFFu;        // bits 0-26: variable id
constexpr uint32_t kVarModifier = 1u << 28;         // create for write / clear flag bit 1 on store
constexpr uint32_t kVarScopeImmediate = 1u << 29;   // scope is the word's immediate, else popped
constexpr uint32_t kVarScopeInstance = 1u << 30;    // 100000 is added to the scope
constexpr uint32_t kVarNoIndex = 1u << 31;          // no array index is popped

// Scope codes of variable accesses (immediate or popped int32).
enum Scope : int16_t {
    kScopeSelf = -1,
    kScopeOther = -2,
    kScopeAll = -3,
    kScopeNoone = -4,
    kScopeGlobal = -5,
    kScopeBuiltin = -6,
    kScopeLocal = -7,
    kScopeLocalOrSelf = -8,
    kScopeStackTarget = -9,
    kScopeKeyedTarget = -10,
    kScopeArgumentSlot = -13,
    kScopeUnset = -14,
    kScopeArgument = -15,
    kScopeStatic = -16,
};

// The value of an absent array index (core/VariableNames.h).
using ::kNoIndex;

// popenv with bits 16-23 equal to 0xF0 leaves a with block early.
constexpr uint32_t kPopEnvExitBits = 0x00F00000u;
// pushenv with bit 23 set takes a struct from the stack.
constexpr uint32_t kPushEnvStructBit = 0x00800000u;

// Function id bases.
constexpr int32_t kScriptIdBase = 100000;
constexpr int32_t kScriptByArgumentId = 499999;
constexpr int32_t kExtensionIdBase = 500000;
// Variable id base of user variables (the variable names own it).
using ::kUserVariableBase;

// Field access.
constexpr uint8_t Instr_Opcode(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
constexpr uint8_t Instr_Operation(uint32_t w) { return static_cast<uint8_t>((w >> 24) & 0x1F); }
constexpr uint8_t Instr_Type1(uint32_t w) { return static_cast<uint8_t>((w >> 16) & 0xF); }
constexpr uint8_t Instr_Type2(uint32_t w) { return static_cast<uint8_t>((w >> 20) & 0xF); }
constexpr uint8_t Instr_Comparison(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
constexpr int32_t Instr_Immediate(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
constexpr bool Instr_HasOperand(uint32_t w) { return (w & (1u << 30)) != 0; }
constexpr bool Instr_IsBranchForm(uint32_t w) { return (w & (1u << 29)) != 0; }
// Signed 23-bit word offset of a branch form.
constexpr int32_t Instr_BranchOffset(uint32_t w)
{
    return static_cast<int32_t>((w & 0x7FFFFFu) ^ 0x400000u) - 0x400000;
}
// Byte offset a branch at byte offset `at` jumps to.
constexpr int32_t Instr_BranchTarget(uint32_t w, int32_t at)
{
    return static_cast<int32_t>(static_cast<uint32_t>(at) + static_cast<uint32_t>(Instr_BranchOffset(w)) * 4u);
}
// Bytes taken by the instruction: the word plus its inline operand.
constexpr int Instr_Length(uint32_t w)
{
    return 4 + (Instr_HasOperand(w) ? kOperandSize[Instr_Type1(w)] : 0);
}

// Builders.
constexpr uint32_t Instr_Make(uint8_t opcode, uint8_t t1 = 0, uint8_t t2 = 0, uint16_t low = 0)
{
    return (uint32_t(opcode) << 24) | (uint32_t(t2 & 0xF) << 20) | (uint32_t(t1 & 0xF) << 16) | low;
}
constexpr uint32_t Instr_MakeBranch(uint8_t opcode, int32_t wordOffset)
{
    return (uint32_t(opcode) << 24) | (static_cast<uint32_t>(wordOffset) & 0x7FFFFFu);
}

// Older bytecode numbered the operations differently; the loader maps each
// old operation (low five bits of the opcode byte) through this table.
constexpr uint8_t kOldOperationMap[32] = {
    0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31,
};

// One word in the older numbering to the current one: the operation field
// is mapped, the old comparison operations become `set` with their kind in
// bits 8-15, bits 29-31 and 0-23 otherwise stay.
constexpr uint32_t Instr_RenumberOld(uint32_t w)
{
    uint32_t old = (w >> 24) & 0x1F;
    uint32_t op = kOldOperationMap[old];
    uint32_t out = (w & ~(0x1Fu << 24)) | (op << 24);
    if (op == kOperationSet) out = (out & ~0xFF00u) | ((old - 16) << 8);
    return out;
}

}  // namespace vm
