// Preparation of a code block for the fast loop: one handler per
// instruction (with fast paths for the commonest patterns), the word index
// map from word positions to instructions, and the check of the code's
// structure and stack use. Prepared tables are shared by every bytecode
// over the same words and live while any of them does. Main thread only.
#pragma once

#include "vm/Interpreter.h"

#include <cstdint>

class VMVerifier;

// What the bytecode check learnt about an instruction (VM_Facts).
enum : uint8_t {
    VM_FACT_TOP_VAR = 1,       // a whole value lies on top when it starts
    VM_FACT_STACK_TARGET = 2,  // its popped scope or with target is a pushed -9 or -10
};

struct VMPrepared {
    const uint8_t* words = nullptr;
    int32_t length = 0;
    int32_t count = 0;             // instructions
    VMHandler* handlers = nullptr;  // count + 1: the spare entry ends the code
    int32_t* wordIndex = nullptr;   // length / 4 + 1; -1 for operand words
    int32_t* offsets = nullptr;     // byte offset of each instruction
    uint8_t* facts = nullptr;       // VM_FACT_* of each instruction
    VMVerifier* verifier = nullptr;
    int32_t refs = 0;
    bool mapped = false;  // the code handler map points here
    bool bad = false;
    char error[160] = {};
};

// The map from code addresses to their prepared tables.
namespace CodeHandlerMap {
void Init();
// The prepared tables of the words, or null.
VMPrepared* Find(const uint8_t* words);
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

// Fast paths chosen by preparation.
uint8_t* DoPopLocalFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);    // pop.v.v to a local
uint8_t* DoConvIntToVarFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*); // conv.i.v
uint8_t* DoCallScriptFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);   // call.i to a script
uint8_t* DoCallBuiltinFast(uint32_t, uint8_t*, const uint8_t*, CExecContext*);  // call.i to a built-in
