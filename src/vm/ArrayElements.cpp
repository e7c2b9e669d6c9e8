#include "vm/ArrayElements.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kWholeArray = 0x7FFFFFFF;

bool IsArray(const RValue* v) { return RValue_GetKind(v) == RV_ARRAY; }

// Releases what the cell held and leaves it undefined.
void ClearElementCell(RValue* cell)
{
    static const RValue kUndefined = {{0.0}, 0, RV_UNDEFINED};
    RValue_Copy(cell, &kUndefined);
}

void SetPointerValue(RValue* cell, void* p)
{
    ClearElementCell(cell);
    cell->ptr = p;
    cell->kind = RV_PTR;
}

void SetNumber(RValue* cell, double d)
{
    ClearElementCell(cell);
    cell->real = d;
    cell->kind = RV_NUMBER;
}

// The object that holds the variable being written: the collector's owner,
// else the global object.
CScriptObject* VariableHolder()
{
    CScriptObject* owner = GC_OwnerTop();
    return owner ? owner : Object_GetGlobal();
}

// Makes the cell a new empty array referenced from holder.
ScriptArray* MakeArray(RValue* cell, CScriptObject* holder)
{
    ScriptArray* a = Array_Create();
    ClearElementCell(cell);
    if (!a) return nullptr;
    cell->arr = a;
    cell->kind = RV_ARRAY;
    GC_WriteBarrier(holder, a->holder);
    return a;
}

// A write through a cell must first copy the array when other code owns it
// and another cell still refers to it; an array with one reference is the
// writer's alone, whoever stamped it.
bool MustCopyForWrite(const ScriptArray* a)
{
    return g_ArrayCopyOnWrite && a->owner != CurrentArrayOwner && a->refCount != 1;
}

// Replaces the array in cell by a copy owned by the running code; the
// cell's reference moves from the old array to the copy.
ScriptArray* CopyForWrite(RValue* cell, CScriptObject* holder)
{
    ScriptArray* copy = Array_CopyRange(cell->arr, 0, kWholeArray);
    if (!copy) return cell->arr;
    ScriptArray_Release(cell->arr);
    cell->arr = copy;
    GC_WriteBarrier(holder, copy->holder);
    return copy;
}

// Lengthens the array to length cells (within its capacity). Cells past the
// old length hold nothing live, so they are overwritten, not released.
void Lengthen(ScriptArray* a, int32_t length)
{
    if (length <= a->length) return;
    memset(static_cast<void*>(a->items + a->length), 0, static_cast<size_t>(length - a->length) * sizeof(RValue));
    a->length = length;
}

void StampOwner(ScriptArray* a)
{
    if (a && a->owner == 0) a->owner = CurrentArrayOwner;
}

bool OutOfRange(RValue* out, int32_t index, const ScriptArray* a)
{
    g_ArrayOutOfRange = {true, index, a ? a->length : 0};
    SetNumber(out, 0.0);
    return false;
}

void* PropertySlot(CScriptObject* property, int32_t slot)
{
    RValue* cell = property->m_variables ? property->m_variables->Find(slot) : nullptr;
    return cell && RValue_GetKind(cell) == RV_PTR ? cell->ptr : nullptr;
}

}  // namespace

void Property_Get(RValue* dst, RValue* src, CScriptObject* self, int32_t index)
{
    if (!RValue_IsNativeProperty(src)) {
        RValue_Copy(dst, src);
        return;
    }
    CScriptObject* property = src->obj;
    // The getter writes its result over dst without releasing it.
    if (dst != src) ClearElementCell(dst);
    NativeProperty_Read(dst, property, self, index);
}

void Property_Set(RValue* dst, RValue* value, CScriptObject* self, int32_t index)
{
    if (!RValue_IsNativeProperty(dst)) {
        RValue_Copy(dst, value);  // a copy onto itself does nothing
        return;
    }
    CScriptObject* property = dst->obj;
    auto* bound = static_cast<CScriptObject*>(PropertySlot(property, 0));
    auto setter = reinterpret_cast<NativeHandler>(PropertySlot(property, 2));
    CScriptObject* target = bound ? bound : self;
    if (!setter) {
        Error_Raise("Unable to set property");
        return;
    }
    if (!target) {
        Error_Raise("Dynamically bound property called with NULL self");
        return;
    }
    RValue scratch = {{0.0}, 0, RV_UNDEFINED};
    // The index (0x80000000 for none) as the second argument, as getters get it.
    RValue indexCell;
    indexCell.i64 = index;
    indexCell.flags = 0;
    indexCell.kind = RV_INT64;
    RValue* args[2] = {value, &indexCell};
    setter(ObjectAsInstance(target), ObjectAsInstance(target), &scratch, 2, args);
    RValue_Free(&scratch);
}

bool Array_Access(RValue* out, RValue* src, CScriptObject* self, int32_t index, bool forWrite, bool grow)
{
    if (index == kNoIndex) {
        if (RValue_IsNativeProperty(src)) {
            Property_Get(out, src, self, index);
            return true;
        }
        if (g_ArrayCopyOnWrite && IsArray(src)) StampOwner(src->arr);
        RValue_Copy(out, src);
        return true;
    }
    if (!IsArray(src)) {
        if (!forWrite) {
            if (!RValue_IsNativeProperty(src)) Error_Raise("trying to index a variable which is not an array");
            Property_Get(out, src, self, index);
            return true;
        }
        MakeArray(src, VariableHolder());
    }
    ScriptArray* a = src->arr;
    StampOwner(a);
    if (index < 0 || !a) return OutOfRange(out, index, a);
    if (forWrite && grow) {
        // Copy before growing: the array may be another holder's, which
        // must not see the new length.
        if (MustCopyForWrite(a)) a = CopyForWrite(src, VariableHolder());
        if (index >= a->length) {
            if (!a->Grow(int64_t{index} + 1)) return OutOfRange(out, index, a);
            Lengthen(a, index + 1);
        }
    }
    if (index >= a->length) return OutOfRange(out, index, a);
    RValue* element = &a->items[index];
    if (!forWrite) {
        Property_Get(out, element, self, index);
        g_CurrentArrayHolder = nullptr;
        return true;
    }
    if (!IsArray(element) || !element->arr) MakeArray(element, a->holder);
    CScriptObject* holder = a->holder;  // out may be src: read it first
    SetPointerValue(out, element);
    g_CurrentArrayHolder = holder;
    return true;
}

void Array_SetElement(RValue* arrayCell, RValue* value, CScriptObject* self, int32_t index)
{
    ScriptArray* a = arrayCell->arr;
    if (!a) return;
    if (a->flags & ARRAY_IMMUTABLE) {
        Error_Raise("Unable to write to immutable array");
        return;
    }
    if (index >= a->length) {
        if (index >= a->capacity) {
            // The value may be one of this array's own cells, which move.
            const auto first = reinterpret_cast<uintptr_t>(a->items);
            const auto at = reinterpret_cast<uintptr_t>(value);
            const bool inside = a->items && at >= first && at < first + size_t(a->length) * sizeof(RValue);
            if (!a->Grow(int64_t{index} + 1)) return;
            if (inside) value = a->items + (at - first) / sizeof(RValue);
        }
        Lengthen(a, index + 1);
    }
    if (index < 0) {
        g_ArrayOutOfRange = {true, index, a->length};
        return;
    }
    GC_PushOwner(a->holder);
    Property_Set(&a->items[index], value, self, index);
    GC_PopOwner();
}

void RValue_AssignIndexed(RValue* dst, RValue* value, CScriptObject* self, int32_t index)
{
    const bool isArray = IsArray(dst);
    if ((index == kNoIndex && !isArray) || RValue_IsNativeProperty(dst)) {
        Property_Set(dst, value, self, index);
        return;
    }
    if (index == kNoIndex) {  // a whole array is replaced
        RValue_Copy(dst, value);
        return;
    }
    if (!isArray || !dst->arr) MakeArray(dst, GC_OwnerTop());
    ScriptArray* a = dst->arr;
    if (!a) return;
    if (MustCopyForWrite(a)) {
        // The copy is referenced from the cell, which the owner on top holds.
        a = CopyForWrite(dst, VariableHolder());
    }
    StampOwner(a);
    Array_SetElement(dst, value, self, index);
}
