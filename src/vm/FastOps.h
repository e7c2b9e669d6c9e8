// The plain-number cases of the hottest instructions, shared by their
// handlers and by the threaded loop's inline copies of them. Each returns
// false, having changed nothing, when its case does not apply; the caller
// then runs the general handler.
#pragma once

#include "core/RValue.h"
#include "vm/Compare.h"
#include "vm/Interpreter.h"
#include "vm/Variables.h"

#include <cmath>
#include <cstdint>

namespace vm {

// The local's cell when it holds a plain number, else null.
inline const RValue* Fast_NumberLocal(CScriptObject* locals, int32_t id)
{
    const RValue* cell = Locals_Cell(locals, id, false);
    return cell && cell->kind == RV_NUMBER ? cell : nullptr;
}

// A local cell that a number may be written over without the general
// store: it exists and holds nothing counted, no object and no accessor.
inline RValue* Fast_PlainLocal(CScriptObject* locals, int32_t id)
{
    RValue* cell = Locals_Cell(locals, id, false);
    return cell && (cell->kind == RV_NUMBER || cell->kind == RV_UNSET) ? cell : nullptr;
}

// push.l.v of a number: nothing counted, so no owner is needed.
inline bool Fast_PushLocal(CScriptObject* locals, int32_t id, uint8_t*& sp)
{
    const RValue* cell = Fast_NumberLocal(locals, id);
    if (!cell) return false;
    RValue v = *cell;
    v.flags = RValue_CopiedFlags(cell);
    sp = StackPush(sp, v);
    return true;
}

// pop.v.v of a number into a local without an index.
inline bool Fast_PopLocal(CScriptObject* locals, int32_t id, uint8_t*& sp)
{
    if (StackGet<uint32_t>(sp + 12) != RV_NUMBER) return false;
    RValue* cell = Fast_PlainLocal(locals, id);
    if (!cell) return false;
    const RValue value = StackGet<RValue>(sp);
    cell->i64 = value.i64;
    cell->flags = RValue_CopiedFlags(&value);
    cell->kind = RV_NUMBER;
    sp += sizeof(RValue);
    return true;
}

// conv.i.v: the int32 on top becomes a real value in place.
inline uint8_t* Fast_ConvIntToVar(uint8_t* sp)
{
    const int32_t v = StackGet<int32_t>(sp);
    sp -= sizeof(RValue) - 4;
    StackPut(sp, MakeReal(v));
    return sp;
}

// Two variables on top that both hold plain numbers: a below b.
inline bool Fast_TwoNumbers(const uint8_t* sp, double* a, double* b)
{
    if (StackGet<uint32_t>(sp + 12) != RV_NUMBER || StackGet<uint32_t>(sp + 28) != RV_NUMBER) return false;
    *b = StackGet<double>(sp);
    *a = StackGet<double>(sp + 16);
    return true;
}

// The mod of two numbers, unless the divisor is (near) zero.
inline bool Fast_Mod(double a, double b, double* r)
{
    if (!(std::fabs(b) >= 1e-10)) return false;
    *r = std::fmod(a, b);
    return true;
}

}  // namespace vm
