// The arithmetic, logic and conversion operators of the interpreter.
//
// The handlers DoConv, DoMul .. DoShr (declared with the handler table in
// vm/Interpreter.h) pop their operands off the typed stack and push the
// result: as a variable when either operand was one, otherwise in the
// result's own type (int32 and bool 4 bytes; real, int64 and string
// references 8). The operations below are the same rules over operands,
// for the handlers and for engine code that works on values.
#pragma once

#include "vm/Operand.h"

namespace vm {

// The two-operand operations in operation order (mul is operation 8).
enum class BinaryOp : uint8_t { Mul, Div, Rem, Mod, Add, Sub, And, Or, Xor, Shl, Shr };

// a op b, a being the left operand (the one below on the stack). word is
// the instruction word: shr with bit 15 set clears the result's sign bit.
// A new string result carries one reference; the operands keep theirs.
OpResult Arith_Binary(BinaryOp op, Operand a, Operand b, uint32_t word = 0);

// -x and the complement (not) of one operand; strings are read as reals.
OpResult Arith_Negate(Operand x);
OpResult Arith_Not(Operand x);

// x converted to the stack type destType. A string result that is x's own
// string takes over x's reference; any other string result is new.
OpResult Arith_Convert(Operand x, uint32_t destType);

// The fatal message of a failed operation, by operation number (7 conv ..
// 20 shr); null when the failure has none (out of memory is raised as the
// allocator's message).
const char* Arith_FatalText(uint32_t operation, const OpResult& result);

}  // namespace vm
