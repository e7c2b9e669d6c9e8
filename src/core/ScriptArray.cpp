/*
 * Creates, grows, copies and frees the element storage of script arrays. Growth ends in Reserve,
 * which checks the size before StorageFor picks the record's inline slots or a heap block; Push
 * and Resize get there through Grow, which may ask for spare room. The creating functions take a
 * record from its collected holder, reserve the exact length and fill the cells in place. A failed
 * allocation leaves items and length as they were, so the filling loops run to the length they
 * got, not the one asked for.
 */
#include "core/ScriptArray.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

// The header writes the item size by hand because RValue is only declared there.
static_assert(sizeof(RValue) == ScriptArray::kItemBytes);
static_assert(ScriptArray::kMaxItems <= INT32_MAX, "lengths are int32");

bool g_ArrayCopyOnWrite = true;
int64_t CurrentArrayOwner = 0;

namespace {

RValue* AllocItems(int32_t n)
{
    return static_cast<RValue*>(
        MemoryManager::AllocOrRaise(static_cast<size_t>(n) * sizeof(RValue), __FILE__, __LINE__, true));
}

// A new array of n zero cells (the number 0); no item storage when n is 0.
ScriptArray* CreateWithLength(int32_t n)
{
    ScriptArray* a = Array_Create();
    if (!a || n <= 0) return a;
    // The length is set only once storage exists, so a failed Reserve yields an empty array.
    if (a->Reserve(n)) a->length = n;
    return a;
}

void SetArrayValue(RValue* out, ScriptArray* a)
{
    out->arr = a;
    out->flags = 0;
    out->kind = RV_ARRAY;
}

bool Contains(const RValue* items, int32_t count, const RValue* p)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(items);
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return items && q >= first && q < first + static_cast<uintptr_t>(count) * sizeof(RValue);
}

}  // namespace

ScriptArray* Array_Create()
{
    ScriptArray* a = ArrayHolder_CreateRecord();
    if (a && g_ArrayCopyOnWrite) a->refCount = 1;
    return a;
}

void ScriptArray::Push(const RValue* value)
{
    const int32_t newLength = length + 1;
    if (capacity < newLength) {
        const RValue* old = items;
        if (!Grow(newLength)) return;  // out of memory, reported; the array is unchanged
        // The value may have been one of our own elements, now moved.
        if (Contains(old, length, value)) value = items + (value - old);
    }
    length = newLength;
    RValue* cell = &items[newLength - 1];
    RValue_Free(cell);
    RValue_SetUndefined(cell);
    // The holder is the owner during the copy, so a nested array's write barrier is recorded
    // against this array.
    GC_PushOwner(holder);
    RValue_Copy(cell, value);
    GC_PopOwner();
}

bool ScriptArray::Reserve(int64_t n)
{
    if (n <= capacity) return true;
    // Saturated so that no count wraps to a small size.
    const uint64_t bytes = static_cast<uint64_t>(std::min(n, INT64_MAX / kItemBytes)) * kItemBytes;
    if (!ScriptSize_Check(bytes)) return false;
    RValue* grown = StorageFor(static_cast<int32_t>(n));
    if (!grown) return false;  // reported; the array is unchanged
    items = grown;
    capacity = static_cast<int32_t>(n);
    return true;
}

RValue* ScriptArray::StorageFor(int32_t n)
{
    auto* own = reinterpret_cast<RValue*>(inlineItems);
    if (n <= kInlineItems && (!items || items == own)) {
        // Slots past the capacity were never written: they still read as 0.
        if (!items) memset(inlineItems, 0, sizeof inlineItems);
        return own;
    }
    const size_t bytes = static_cast<size_t>(n) * sizeof(RValue);
    // Null items make this a first allocation. Inline items are not a block of the allocator, so
    // they are moved by hand below.
    if (items != own) return static_cast<RValue*>(MemoryManager::ReAlloc(items, bytes));
    RValue* moved = AllocItems(n);
    // Only the old capacity is copied; the slots after it must already read as 0 from the
    // allocation.
    if (moved) memcpy(static_cast<void*>(moved), own, static_cast<size_t>(capacity) * sizeof(RValue));
    return moved;
}

int64_t ScriptArray::GrownCapacity(int64_t capacity, int32_t flags, int64_t n)
{
    constexpr int64_t kExactBelow = 16;
    // Capacity 10 with n 11 gives 11, or 15 with ARRAY_GROW_BY_HALF; capacity 16 with n 17 gives
    // 24.
    if (capacity < kExactBelow && !(flags & ARRAY_GROW_BY_HALF)) return n;
    return std::max(n, std::min(capacity + capacity / 2, kMaxItems));
}

bool ScriptArray::Grow(int64_t n)
{
    if (n <= capacity) return true;
    return Reserve(GrownCapacity(capacity, flags, n));
}

void ScriptArray::Resize(int64_t n)
{
    static const RValue kUndefined = {{0.0}, 0, RV_UNDEFINED};
    if (n < 0) n = 0;
    if (n < length) {
        // The dropped slots stay within the capacity, so a later growth over them exposes
        // undefined, not 0.
        for (int32_t i = static_cast<int32_t>(n); i < length; ++i) RValue_Copy(&items[i], &kUndefined);
    } else if (!Grow(n)) {
        return;
    }
    length = static_cast<int32_t>(n);
}

void ScriptArray::Destroy(ScriptArray* array)
{
    if (!array) return;
    for (int32_t i = 0; i < array->length; ++i) RValue_Free(&array->items[i]);
    // Inline items are part of the record and go with its holder.
    if (array->items != reinterpret_cast<RValue*>(array->inlineItems)) MemoryManager::Free(array->items);
    array->items = nullptr;
}

ScriptArray* Array_CopyRange(ScriptArray* src, int32_t start, int32_t n)
{
    if (!src) return nullptr;
    if (start < 0) start = 0;
    if (start > src->length) start = src->length;
    // With 10 elements, start 8 and n 5, two remain and n becomes 2. Subtracting start from the
    // length, not adding it to n, keeps n = 0x7FFFFFFF from overflowing.
    if (n < 0 || n > src->length - start) n = src->length - start;
    ScriptArray* copy = CreateWithLength(n);
    if (!copy) return nullptr;
    copy->owner = CurrentArrayOwner;
    GC_PushOwner(copy->holder);
    for (int32_t i = 0; i < copy->length; ++i) RValue_Copy(&copy->items[i], &src->items[start + i]);
    GC_PopOwner();
    return copy;
}

void Array_CreateReals(RValue* out, int32_t n, ...)
{
    ScriptArray* a = CreateWithLength(n);
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; a && i < a->length; ++i) a->items[i].real = va_arg(args, double);
    va_end(args);
    SetArrayValue(out, a);
}

void Array_CreateValues(RValue* out, int32_t n, ...)
{
    ScriptArray* a = CreateWithLength(n);
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; a && i < a->length; ++i) {
        // Both halves of a pair are read each time; skipping one would shift the arguments that
        // follow.
        const double value = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        RValue& cell = a->items[i];
        if (text) {
            cell.str = ScriptString_Create(text);
            cell.kind = RV_STRING;
        } else {
            cell.real = value;
        }
    }
    va_end(args);
    SetArrayValue(out, a);
}
