// The plain-number cases of the hottest instructions, shared by their
// handlers and by the threaded loop's inline copies of them. Each returns
// false, having changed nothing, when its case does not apply; the caller
// then runs the general handler.
#pragma once

#include "core/GCOwnerStack.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableMap.h"
#include "vm/BuiltinVariables.h"
#include "vm/Compare.h"
#include "vm/Interpreter.h"
#include "vm/RealToInt.h"
#include "vm/VMHooks.h"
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

// The own cell of member `id` of a plain struct (no fixed slots, so no
// accessor; the cell found in its own map needs no prototype lookup), or
// null.
inline RValue* Fast_StructCell(CScriptObject* object, int32_t id)
{
    if (!object || object->m_objectKind != OBJECT_KIND_STRUCT || object->m_fixedSlots || !object->m_variables) {
        return nullptr;
    }
    return object->m_variables->Find(id);
}

inline RValue* Fast_NumberCell(RValue* cell) { return cell && cell->kind == RV_NUMBER ? cell : nullptr; }

// Self's own cell of variable `id` when it holds a number that the general
// access reads, or overwrites with a number, in place: a plain struct's
// member, or an instance's own variable that is not a built-in one; else null.
inline RValue* Fast_SelfCell(CInstance* self, int32_t id)
{
    CScriptObject* object = InstanceAsObject(self);
    if (!object) return nullptr;
    if (object->m_objectKind != OBJECT_KIND_INSTANCE) return Fast_StructCell(object, id);
    if (Variable_IsBuiltInInstanceSlot(object, id)) return nullptr;
    RValue* cell = object->m_fixedSlots ? object->FixedSlot(id) : nullptr;
    if (!cell && object->m_variables) cell = object->m_variables->Find(id);
    return cell;
}


// The number cell of member `id` that a struct value holds itself, or null.
inline RValue* Fast_StructNumberCell(const RValue& target, int32_t id)
{
    if (RValue_GetKind(&target) != RV_OBJECT) return nullptr;
    return Fast_NumberCell(Fast_StructCell(target.obj, id));
}

// The cell of member `member` of the struct that local `local` holds.
inline RValue* Fast_LocalMemberCell(CScriptObject* locals, int32_t local, int32_t member)
{
    const RValue* cell = Locals_Cell(locals, local, false);
    return cell && RValue_GetKind(cell) == RV_OBJECT ? Fast_StructCell(cell->obj, member) : nullptr;
}

// A member read pushes a number or an object (a method, a struct) without
// the general read: nothing else a plain struct's cell holds differs.
inline bool Fast_PushableMember(const RValue* cell)
{
    return cell && (cell->kind == RV_NUMBER || cell->kind == RV_OBJECT);
}

// The argument `id` (argument0 .. argument15) of the running code when it
// holds a plain number, else null.
inline const RValue* Fast_NumberArgument(const CExecContext* context, int32_t id)
{
    const uint32_t n = static_cast<uint32_t>(id - g_BuiltInInstanceMark - 2);
    if (n >= 16u || n >= static_cast<uint32_t>(context->argc)) return nullptr;
    const RValue* cell = &context->args[n];
    return cell->kind == RV_NUMBER ? cell : nullptr;
}

// Pushes a copy of a number cell.
inline uint8_t* Fast_PushNumber(uint8_t* sp, const RValue* cell)
{
    RValue v = *cell;
    v.flags = RValue_CopiedFlags(cell);
    return StackPush(sp, v);
}

// A copy of a local's value for the stack, which no object holds: the copy
// reports no holder to the write barrier. Only an array's reference goes
// through the owner stack (its count stamps the owner); a string or an
// object reference is taken directly, as nothing can be collected between.
inline RValue Fast_StackCopy(const RValue* cell)
{
    RValue v = *cell;
    v.flags = RValue_CopiedFlags(cell);
    switch (cell->kind & RV_KIND_MASK) {
    case RV_STRING:
        if (v.str) ScriptString_AddRef(v.str);
        break;
    case RV_OBJECT:
        if (v.obj) GC_WriteBarrier(nullptr, v.obj);  // no holder: only the thread check
        break;
    case RV_ARRAY:
        GC_PushOwner(nullptr);
        RValue_InitCopy(&v, cell);
        GC_PopOwner();
        break;
    default:
        break;
    }
    return v;
}

// push.l.v A, push.l.v I, conv.v.i, pushaf: the number element A[I] of the
// array in cell a at the number in cell i, or null. The array is read in
// place; what the plain run leaves behind is done here: the array gets its
// owner stamp, the range flag and the current holder are cleared.
inline const RValue* Fast_Element(const RValue* a, const RValue* i)
{
    if (!a || a->kind != RV_ARRAY || !a->arr || !i || i->kind != RV_NUMBER) return nullptr;
    ScriptArray* arr = a->arr;
    const int32_t at = Real_ToInt32Trunc(i->real);
    if (at < 0 || at >= arr->length || arr->items[at].kind != RV_NUMBER) return nullptr;
    if (arr->owner == 0) arr->owner = CurrentArrayOwner;
    g_ArrayOutOfRange.flag = false;
    g_CurrentArrayHolder = nullptr;
    return &arr->items[at];
}

inline const RValue* Fast_LocalElement(CScriptObject* locals, int32_t array, int32_t index)
{
    const RValue* a = Locals_Cell(locals, array, false);
    return a ? Fast_Element(a, Locals_Cell(locals, index, false)) : nullptr;
}

// push.l.v V, push.l.v I, conv.v.i, pop.v.v A {local, indexed}: the
// element A[I] (array in cell a, index in cell i) that a number may be
// written over in place, or null. Only an element inside the array that
// holds a number, of an array that needs no copy for the write; the owner
// is stamped as the plain store does.
inline RValue* Fast_ElementForWrite(const RValue* a, const RValue* i)
{
    if (!a || a->kind != RV_ARRAY || !a->arr || !i || i->kind != RV_NUMBER) return nullptr;
    ScriptArray* arr = a->arr;
    const int32_t at = Real_ToInt32Trunc(i->real);
    const bool mustCopy = g_ArrayCopyOnWrite && arr->owner != CurrentArrayOwner && arr->refCount != 1;
    if (mustCopy || (arr->flags & ARRAY_IMMUTABLE) || at < 0 || at >= arr->length || arr->items[at].kind != RV_NUMBER) {
        return nullptr;
    }
    if (arr->owner == 0) arr->owner = CurrentArrayOwner;
    return &arr->items[at];
}

inline RValue* Fast_LocalElementForWrite(CScriptObject* locals, int32_t array, int32_t index)
{
    const RValue* a = Locals_Cell(locals, array, false);
    return a ? Fast_ElementForWrite(a, Locals_Cell(locals, index, false)) : nullptr;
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
