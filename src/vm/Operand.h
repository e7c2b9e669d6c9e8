// Operands of the operator instructions (arithmetic, logic, comparison,
// conversion): a value taken off the typed stack or out of a variable,
// tagged with what it is, and the result an operation makes of them.
//
// The operations themselves (Arithmetic.h, Compare.h) are pure functions
// over operands: they read strings but neither release nor raise. The
// handlers load the operands, compute, release what they popped, store the
// result and only then report a failure, so that a raise never leaves a
// counted reference behind on the stack.
#pragma once

#include "core/RValue.h"
#include "vm/Interpreter.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vm {

enum OperandClass : uint8_t {
    kOpdReal,       // real; a variable's number or bool
    kOpdInt32,      // int32, also sign-extended in i64
    kOpdInt64,
    kOpdBool,       // typed bool: 0 or 1, also in i64
    kOpdString,     // typed string reference (may be null)
    kOpdVarString,  // a variable's string (may be null)
    kOpdFloat,      // typed float
    kOpdRef,        // a variable's typed reference: the whole payload in i64
    kOpdArray,      // a variable's array: p is the record
    kOpdPtr,
    kOpdObject,
    kOpdUndefined,
    kOpdNull,
    kOpdUnset,
    kOpdOther,    // any other kind of variable
    kOpdNoValue,  // a stack type that holds no value
};

struct Operand {
    union {
        double d;
        float f;
        int32_t i32;
        int64_t i64;
        ScriptString* s;
        void* p;
    };
    OperandClass cls;
};

inline Operand Operand_Real(double d)
{
    Operand o;
    o.d = d;
    o.cls = kOpdReal;
    return o;
}
inline Operand Operand_Int32(int32_t i)
{
    Operand o;
    o.i64 = i;
    o.cls = kOpdInt32;
    return o;
}
inline Operand Operand_Int64(int64_t i)
{
    Operand o;
    o.i64 = i;
    o.cls = kOpdInt64;
    return o;
}
inline Operand Operand_Bool(bool b)
{
    Operand o;
    o.i64 = b ? 1 : 0;
    o.cls = kOpdBool;
    return o;
}
inline Operand Operand_String(ScriptString* s)
{
    Operand o;
    o.s = s;
    o.cls = kOpdString;
    return o;
}

// The operand of a variable: its kind decides the class.
inline Operand Operand_FromValue(const RValue* v)
{
    static constexpr OperandClass kByKind[16] = {
        kOpdReal, kOpdVarString, kOpdArray, kOpdPtr,   kOpdOther, kOpdUndefined, kOpdObject, kOpdInt32,
        kOpdOther, kOpdOther,    kOpdInt64, kOpdOther, kOpdNull,  kOpdReal,      kOpdOther,  kOpdRef,
    };
    const uint32_t kind = RValue_GetKind(v);
    Operand o;
    o.i64 = v->i64;
    if (kind < 16) {
        o.cls = kByKind[kind];
        if (kind == RV_INT32) o.i64 = v->i32;
    } else {
        o.cls = kind == RV_UNSET ? kOpdUnset : kOpdOther;
    }
    return o;
}

// The item of a stack type at slot.
inline Operand Operand_Load(uint32_t type, const uint8_t* slot)
{
    Operand o;
    o.i64 = 0;
    switch (type) {
    case kTypeReal:
        o.d = StackGet<double>(slot);
        o.cls = kOpdReal;
        return o;
    case kTypeFloat:
        o.f = StackGet<float>(slot);
        o.cls = kOpdFloat;
        return o;
    case kTypeInt32:
        o.i64 = StackGet<int32_t>(slot);
        o.cls = kOpdInt32;
        return o;
    case kTypeInt64:
        o.i64 = StackGet<int64_t>(slot);
        o.cls = kOpdInt64;
        return o;
    case kTypeBool:
        o.i64 = StackGet<int32_t>(slot) != 0;
        o.cls = kOpdBool;
        return o;
    case kTypeVariable: {
        const RValue v = StackGet<RValue>(slot);
        return Operand_FromValue(&v);
    }
    case kTypeString:
    case kTypeString2:
        o.s = StackGet<ScriptString*>(slot);
        o.cls = kOpdString;
        return o;
    default:
        o.cls = kOpdNoValue;
        return o;
    }
}

// Drops the reference that a stack item of the type holds.
inline void Operand_Release(uint32_t type, uint8_t* slot)
{
    if (type == kTypeVariable) {
        RValue v = StackGet<RValue>(slot);
        if (RValue_IsCounted(v.kind)) RValue_Free(&v);
    } else if (type == kTypeString || type == kTypeString2) {
        if (ScriptString* s = StackGet<ScriptString*>(slot)) ScriptString_Release(s);
    }
}

// A result as a variable: real 0, int32 7, int64 10, string 1, bool 13
// (a bool's payload is the number 0 or 1). The string reference moves.
inline RValue Operand_ToValue(const Operand& r)
{
    RValue v;
    v.flags = 0;
    switch (r.cls) {
    case kOpdInt32:
        v.i64 = r.i32;
        v.kind = RV_INT32;
        break;
    case kOpdInt64:
        v.i64 = r.i64;
        v.kind = RV_INT64;
        break;
    case kOpdBool:
        v.real = r.i64 ? 1.0 : 0.0;
        v.kind = RV_BOOL;
        break;
    case kOpdString:
    case kOpdVarString:
        v.str = r.s;
        v.kind = RV_STRING;
        break;
    case kOpdFloat:
        v.real = r.f;
        v.kind = RV_NUMBER;
        break;
    default:
        v.real = r.d;
        v.kind = RV_NUMBER;
        break;
    }
    return v;
}

// Bytes a result takes on the stack in its own type: int32 and bool 4,
// float 4, everything else 8.
inline int32_t Operand_TypedSize(const Operand& r)
{
    return r.cls == kOpdInt32 || r.cls == kOpdBool || r.cls == kOpdFloat ? 4 : 8;
}

// Stores the result just below end, as a variable or in its own type, and
// returns the new stack top.
inline uint8_t* Operand_Store(const Operand& r, bool asVariable, uint8_t* end)
{
    if (asVariable) {
        end -= sizeof(RValue);
        StackPut(end, Operand_ToValue(r));
        return end;
    }
    switch (r.cls) {
    case kOpdInt32:
    case kOpdBool:
        end -= 4;
        StackPut(end, r.i32);
        return end;
    case kOpdFloat:
        end -= 4;
        StackPut(end, r.f);
        return end;
    default:  // real, int64 and string references: 8 bytes of payload
        end -= 8;
        StackPut(end, r.i64);
        return end;
    }
}

// The variable forms of the number/number fast paths: a variable holding a
// plain number (its whole kind word 0) below a variable, a real or an int32.
// Gives both numbers and the end of the two items; false for anything else.
inline bool Op_NumbersFast(uint32_t types, uint8_t* sp, double* a, double* b, uint8_t** end)
{
    const auto isNumber = [](const uint8_t* slot) { return StackGet<uint32_t>(slot + 12) == RV_NUMBER; };
    switch (types) {
    case (kTypeVariable << 4) | kTypeVariable:
        if (!isNumber(sp) || !isNumber(sp + 16)) return false;
        *b = StackGet<double>(sp);
        *a = StackGet<double>(sp + 16);
        *end = sp + 32;
        return true;
    case (kTypeVariable << 4) | kTypeReal:
        if (!isNumber(sp + 8)) return false;
        *b = StackGet<double>(sp);
        *a = StackGet<double>(sp + 8);
        *end = sp + 24;
        return true;
    case (kTypeVariable << 4) | kTypeInt32:
        if (!isNumber(sp + 4)) return false;
        *b = StackGet<int32_t>(sp);
        *a = StackGet<double>(sp + 4);
        *end = sp + 20;
        return true;
    default:
        return false;
    }
}

// What became of an operation.
enum OpStatus : uint8_t {
    kOpOk,
    kOpExecError,       // no rule for this pair of operands
    kOpDivideByZero,
    kOpStringType,      // a typed string where the operation takes none
    kOpBadPointer,      // a variable of a kind the operation refuses, at position
    kOpBadUndefined,
    kOpBadArray,
    kOpBadMalformed,
    kOpBadReference,
    kOpBadUnset,
    kOpParseFloat,      // the string at position is not a number
    kOpParseInt64,      // the string at position is not an integer
    kOpParseBool,       // the string at position is not a bool
    kOpOutOfMemory,     // a new string would be too long: value.i64 bytes
    kOpArrayOrdering,   // an array in a comparison other than equal or not equal
};

struct OpResult {
    Operand value;
    OpStatus status;
    uint8_t position;  // 1 the top operand, 2 the one below; 0 none
};

inline OpResult Op_Ok(const Operand& value) { return OpResult{value, kOpOk, 0}; }
inline OpResult Op_Fail(OpStatus status, uint8_t position)
{
    return OpResult{Operand_Int64(0), status, position};
}

// The text of a string operand; a null string reads as empty.
inline const char* Operand_Text(const ScriptString* s) { return s && s->text ? s->text : ""; }
// Its length in bytes (a text the record does not own has no stored length).
int32_t Operand_TextLength(const ScriptString* s);

// Fills buffer with the catchable message of a failed string conversion
// ("unable to convert string \"%s\" to float", ... int64, ... bool).
void Op_FormatParseMessage(OpStatus status, const ScriptString* s, char* buffer, size_t size);

// An item a handler popped: its stack type and address.
struct PoppedItem {
    uint32_t type;
    uint8_t* slot;
};

// Ends a failed operation in a handler. The popped items are released and
// a zero result of resultBytes (16: the real 0 as a variable) is stored
// below end before anything is raised, so the stack stays whole whether the
// raise throws or, suppressed, returns. Then: a string that did not parse
// raises the catchable conversion message, followed, only while errors are
// suppressed, by fatalText; a string too long for memory raises the
// allocator's message; anything else raises fatalText (when not null)
// through Error_FatalVM. Returns the new stack top.
uint8_t* Op_Failed(CExecContext* context, const OpResult& r, const char* fatalText,
                   std::initializer_list<PoppedItem> popped, uint8_t* end, int32_t resultBytes);

}  // namespace vm
