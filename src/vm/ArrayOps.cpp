// The array, reference and static sub-operations of the extended
// instruction: element reads and nested-array writes, the array owner and
// array reference state, nullish tests, typed references and the one-time
// initialisation of a function's statics.
#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "vm/ArrayElements.h"
#include "vm/CodeObject.h"
#include "vm/Interpreter.h"

#include <cstring>

using namespace vm;

namespace {

// Index 32000 and up is refused where the generated code checks indices.
constexpr int32_t kIndexLimit = 32000;
// The statics' variable that marks their initialisation as done.
constexpr int32_t kStaticsDoneId = 99999;

// The cell a value on the stack stands for: the cell it points to when it
// is a pointer value, else the value itself.
RValue* Target(RValue* v) { return RValue_GetKind(v) == RV_PTR ? static_cast<RValue*>(v->ptr) : v; }

CScriptObject* ContextSelfObject(CExecContext* context) { return InstanceAsObject(context->self); }

void RaiseOutOfRange() { Error_Raise("Variable Index [%d] out of range [%d]", g_ArrayOutOfRange.index, g_ArrayOutOfRange.length); }

// Gives the array room and length for index (new cells are the number 0).
bool GrowTo(ScriptArray* a, int32_t index)
{
    if (index < a->length) return true;
    if (!a->Grow(int64_t{index} + 1)) return false;  // reported; the old items stay
    memset(static_cast<void*>(a->items + a->length), 0, static_cast<size_t>(index + 1 - a->length) * sizeof(RValue));
    a->length = index + 1;
    return true;
}

// The element cell of a nested write, made an array when it is none.
RValue* NestedElement(ScriptArray* a, int32_t index)
{
    if (a->owner == 0) a->owner = CurrentArrayOwner;
    if (!GrowTo(a, index)) return nullptr;
    RValue* element = &a->items[index];
    if (RValue_GetKind(element) != RV_ARRAY || !element->arr) {
        RValue_Free(element);
        ScriptArray* fresh = Array_Create();
        element->flags = 0;
        element->kind = fresh ? RV_ARRAY : RV_UNDEFINED;
        element->arr = fresh;
        if (fresh) GC_WriteBarrier(a->holder, fresh->holder);
    }
    return element;
}

CScriptObject* Statics(CExecContext* context)
{
    CCodeObject* code = context->code;
    if (!code) return nullptr;
    if (!code->m_statics) code->m_statics = Statics_Create();
    return code->m_statics;
}

}  // namespace

uint8_t* DoChkIndex(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const int32_t index = StackGet<int32_t>(sp);
    if (index < 0) {
        Error_FatalVM(context, "Array index must be positive");
    } else if (index >= kIndexLimit) {
        Error_FatalVM(context, "Array index must be < %d", kIndexLimit);
    }
    return sp;
}

uint8_t* DoPushAF(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const int32_t index = StackGet<int32_t>(sp);
    uint8_t* slot = sp + 4;
    RValue held = StackGet<RValue>(slot);
    RValue result = MakeUndefined();
    g_ArrayOutOfRange.flag = false;
    bool ok;
    try {
        ok = Array_Access(&result, Target(&held), ContextSelfObject(context), index, false, false);
    } catch (...) {
        // The read took the value: an unwinding releases only the items
        // below the ones the instruction consumes.
        RValue_Free(&held);
        RValue_Free(&result);
        throw;
    }
    RValue_Free(&held);
    StackPut(slot, result);
    if (!ok && g_ArrayOutOfRange.flag) RaiseOutOfRange();
    return slot;
}

uint8_t* DoPushAC(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*)
{
    const int32_t index = StackGet<int32_t>(sp);
    uint8_t* slot = sp + 4;
    RValue held = StackGet<RValue>(slot);
    RValue* v = Target(&held);
    if (RValue_GetKind(v) != RV_ARRAY || !v->arr) {
        RValue_Free(&held);
        StackPut(slot, MakeUndefined());
        Error_Raise("variable is not an array");
        return slot;
    }
    ScriptArray* a = v->arr;
    RValue* element = index >= 0 ? NestedElement(a, index) : nullptr;
    if (!element) {
        const int32_t length = a->length;
        RValue_Free(&held);
        StackPut(slot, MakeUndefined());
        Error_Raise("Variable Index [%d] out of range [%d]", index, length);
        return slot;
    }
    g_CurrentArrayHolder = a->holder;
    // The pointer stays valid while the value below it keeps the array.
    RValue pointer = MakeUndefined();
    pointer.ptr = element;
    pointer.kind = RV_PTR;
    RValue_Free(&held);
    StackPut(slot, pointer);
    return slot;
}

uint8_t* DoPopAF(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const int32_t index = StackGet<int32_t>(sp);
    RValue pointer = StackGet<RValue>(sp + 4);
    RValue value = StackGet<RValue>(sp + 4 + sizeof(RValue));
    uint8_t* end = sp + 4 + 2 * sizeof(RValue);
    g_ArrayOutOfRange.flag = false;
    if (RValue_GetKind(&pointer) != RV_PTR || !pointer.ptr) {
        RValue_Free(&pointer);
        RValue_Free(&value);
        Error_Raise("Array setup incorrect");
        return end;
    }
    CScriptObject* owner = g_CurrentArrayHolder;
    if (owner) GC_PushOwner(owner);
    try {
        RValue_AssignIndexed(static_cast<RValue*>(pointer.ptr), &value, ContextSelfObject(context), index);
    } catch (...) {
        if (owner) GC_PopOwner();
        g_CurrentArrayHolder = nullptr;
        RValue_Free(&value);
        throw;
    }
    if (owner) GC_PopOwner();
    g_CurrentArrayHolder = nullptr;
    RValue_Free(&value);
    if (g_ArrayOutOfRange.flag) RaiseOutOfRange();
    return end;
}

uint8_t* DoSetOwner(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*)
{
    CurrentArrayOwner = static_cast<int64_t>(StackGet<int32_t>(sp));
    return sp + 4;
}

uint8_t* DoIsStaticOk(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    CScriptObject* statics = Statics(context);
    const bool done = statics && statics->m_variables && statics->m_variables->Find(kStaticsDoneId);
    return StackPush<int32_t>(sp, done ? 1 : 0);
}

uint8_t* DoSetStatic(uint32_t, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    CScriptObject* statics = Statics(context);
    RValue* mark = statics ? statics->FindOrAddVariable(kStaticsDoneId) : nullptr;
    if (mark) {
        RValue_Free(mark);
        *mark = MakeReal(1.0);
    }
    return sp;
}

uint8_t* DoSaveARef(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*)
{
    g_VM.savedArrayHolder = g_CurrentArrayHolder;
    return sp;
}

uint8_t* DoRestoreARef(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*)
{
    g_CurrentArrayHolder = g_VM.savedArrayHolder;
    g_VM.savedArrayHolder = nullptr;
    return sp;
}

uint8_t* DoIsNullish(uint32_t, uint8_t* sp, const uint8_t*, CExecContext*)
{
    const RValue v = StackGet<RValue>(sp);
    const uint32_t kind = RValue_GetKind(&v);
    const bool nullish = kind == RV_UNDEFINED || (kind == RV_PTR && !v.ptr);
    return StackPush<int32_t>(sp, nullish ? 1 : 0);
}

uint8_t* DoPushRef(uint32_t, uint8_t* sp, const uint8_t* operand, CExecContext*)
{
    const uint32_t w = StackGet<uint32_t>(operand);
    const uint32_t top = w >> 24;
    const uint64_t high = top == 14 ? 0x04000001u : (0x01000000u | top);
    RValue ref = MakeUndefined();
    ref.i64 = static_cast<int64_t>(high << 32 | (w & 0xFFFFFFu));
    ref.kind = RV_REF;
    return StackPush(sp, ref);
}
