/*
 * Implements the script functions that read, write, create, resize, compare, sort and shuffle
 * arrays, and registers them by name with the function table. A handler takes its arguments as
 * RValue cells, finds the array through QZGArray or ElementTarget, and leaves its answer in
 * result; after reporting a bad argument it returns at once. Ranges given as an offset and a
 * length pass through ArrayWindow_Make, so the loops and memmoves behind it work on clamped
 * positions. The handlers share CurrentArrayOwner, which decides whether a write lands in place,
 * and a stack of sort contexts for nested sorts. Sorting and ordering are done by the functions in
 * Array_SortHooks, so these have to be installed before array_sort can change anything.
 */
#include "stdlib/ArrayBuiltins.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/Random.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/MathSettings.h"
#include "vm/Methods.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <vector>

namespace {

constexpr RValue kUndefinedValue = {{0.0}, 0, RV_UNDEFINED};

// A real clamped into [lo, hi] before truncation (NaN gives lo).
int32_t TruncClamped(double x, double lo, double hi)
{
    // Written as a negated >= so that NaN, which fails every comparison, takes this branch
    // together with values below lo. The clamp comes before the cast because converting an
    // out-of-range double to int32_t is undefined. With lo 0 and hi 4, 2.9 gives 2 and 1e20 gives
    // 4.
    if (!(x >= lo)) return static_cast<int32_t>(lo);
    return static_cast<int32_t>(std::trunc(std::min(x, hi)));
}

// Sets CurrentArrayOwner to an array's own stamp for a write, so that the
// write lands in that array and never in a copy-on-write duplicate.
struct OwnerScope {
    // This initializer runs before the constructor body, so it catches the previous stamp. The
    // destructor puts it back on early returns and exceptions too.
    int64_t saved = CurrentArrayOwner;
    explicit OwnerScope(const ScriptArray* a) { CurrentArrayOwner = a->owner; }
    ~OwnerScope() { CurrentArrayOwner = saved; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;
};

// Copies of values holding their references until the scope ends.
class HeldCopies {
public:
    // Callers reserve exactly as many cells as they add, so the vector does not reallocate between
    // Add calls.
    explicit HeldCopies(size_t reserve) { m_cells.reserve(reserve); }
    ~HeldCopies()
    {
        for (RValue& cell : m_cells) RValue_Free(&cell);
    }
    HeldCopies(const HeldCopies&) = delete;
    HeldCopies& operator=(const HeldCopies&) = delete;
    void Add(const RValue* value)
    {
        m_cells.emplace_back();
        RValue_InitCopy(&m_cells.back(), value);
    }
    RValue* Cells() { return m_cells.data(); }
    size_t Size() const { return m_cells.size(); }

private:
    std::vector<RValue> m_cells;
};

void ClearCell(RValue* cell) { RValue_Copy(cell, &kUndefinedValue); }

// Overwrites cells without releasing what they held. Use it only on slots whose bits were moved
// elsewhere or already cleared; on a live cell the reference would be lost. A count of zero or
// less does nothing.
void SetZero(RValue* cells, int64_t n)
{
    if (n > 0) memset(static_cast<void*>(cells), 0, static_cast<size_t>(n) * sizeof(RValue));
}

// The last index a write would reach must fit a length.
bool FitsLength(int64_t lastIndex)
{
    // The length is one more than the last index, so INT32_MAX - 1 is the highest index allowed.
    // Callers rely on this check before they narrow 64-bit positions to int32_t.
    if (lastIndex < INT32_MAX) return true;
    MemoryManager::RaiseAllocFailure(static_cast<size_t>(lastIndex + 1) * sizeof(RValue));
    return false;
}

CScriptObject* SelfObject(CInstance* self) { return InstanceAsObject(self); }

// --- Lengths and the element built-ins ---------------------------------------

bool IsArrayWithStorage(const RValue* v) { return v->kind == RV_ARRAY && v->arr; }

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, IsArrayWithStorage(args) ? args->arr->length : 0);
}

// Gives the length of row n. The result is set to 0 first, so a bad index, a non-array argument or
// a row that is not an array all answer 0 without an error. For [[1,2],[3]], n = 0 gives 2 and n =
// 5 gives 0.
void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t n = QZGI32(args, 1);
    Result_Real(result, 0);
    if (n < 0 || !IsArrayWithStorage(args) || n >= args->arr->length) return;
    const RValue* inner = &args->arr->items[n];
    if (IsArrayWithStorage(inner)) result.real = inner->arr->length;
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, argc == 1 && IsArrayWithStorage(args) ? args->arr->length : 0);
}

// The cell an element built-in works on: the argument, or the variable a
// pointer argument points at.
RValue* ElementTarget(RValue* args)
{
    // A pointer argument holding null is returned as it stands, and the callers' array check then
    // rejects it.
    if (RValue_GetKind(args) == RV_PTR && args->ptr) return static_cast<RValue*>(args->ptr);
    return args;
}

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    RValue* target = ElementTarget(args);
    if (RValue_GetKind(target) != RV_ARRAY) {
        Error_Raise("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(target->kind), target->kind);
        return;
    }
    const int32_t index = QZGI32(args, 1);
    const bool forWrite = argc > 2 && QZGB(args, 2);
    // A failed access leaves the index and the length it was checked against in g_ArrayOutOfRange,
    // which the message reads straight afterwards.
    if (!Array_Access(&result, target, SelfObject(self), index, forWrite, false))
        Error_Raise("array_get :: Index [%d] out of range [%d]", g_ArrayOutOfRange.index, g_ArrayOutOfRange.length);
}

// What a set call answers: Plain leaves the result alone, Pre gives the value just written, Post
// gives the value that was there before. The enumerators also index the forms table in
// F_ArraySet2D, so both must keep the same order.
enum class SetForm { Plain, Pre, Post };

const char* SetName(SetForm form)
{
    return form == SetForm::Pre ? "array_set_pre" : form == SetForm::Post ? "array_set_post" : "array_set";
}

// Writes one element and answers according to Form. With a = [5], index 0 and value 7, the Pre
// form gives 7 and the Post form gives 5. An array cell without storage is accepted here and
// counts as length 0, unlike in the 2D forms.
template <SetForm Form>
void F_ArraySet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    const char* name = SetName(Form);
    RValue* target = ElementTarget(args);
    if (RValue_GetKind(target) != RV_ARRAY) {
        Error_Raise("%s :: argument 0 is not an array", name);
        return;
    }
    if (argc != 3) {
        Error_Raise("%s :: takes 3 arguments", name);
        return;
    }
    const int32_t index = QZGI32(args, 1);
    // The old value has to be read before the write below replaces it. Because this read fails
    // outside the array, the Post form cannot extend an array.
    if (Form == SetForm::Post && !Array_Access(&result, target, SelfObject(self), index, false, false)) {
        Error_Raise("%s :: variable Index [%d] out of range [%d]", name, index, g_ArrayOutOfRange.length);
        return;
    }
    // Taken before the write, which may change the length, so that the error message reports the
    // length the script started from.
    const int32_t length = target->arr ? target->arr->length : 0;
    Array_SetElement(target, &args[2], SelfObject(self), index);
    if (index < 0) {
        Error_Raise("%s :: variable Index [%d] out of range [%d]", name, index, length);
        return;
    }
    if (Form == SetForm::Pre) RValue_Copy(&result, &args[2]);
}

// The 2D forms: names as the messages spell them.
struct Form2D {
    const char* count;     // "... :: takes N arguments"
    const char* argument;  // "... :: argument 0 is not an array"
    const char* entry;     // "... :: first referenced entry is not an array"
    const char* range;     // "... :: variable Index [%d] out of range [%d]"
};

void RaiseRange(const Form2D& f, int32_t index, int32_t length)
{
    Error_Raise("%s :: variable Index [%d] out of range [%d]", f.range, index, length);
}

// Reads in two steps: fetches row i into a scoped cell, then element j of that row into the
// result. A row index out of range and a row that is not an array give the same message.
void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    static const Form2D f = {"array_get_2D", "array_get_2D", "array_get_2D", "array_get_2d"};
    RValue* target = ElementTarget(args);
    if (RValue_GetKind(target) != RV_ARRAY || !target->arr) {
        Error_Raise("%s :: argument 0 is not an array", f.argument);
        return;
    }
    if (argc != 3) {
        Error_Raise("%s :: takes 3 arguments", f.count);
        return;
    }
    const int32_t i = QZGI32(args, 1), j = QZGI32(args, 2);
    ScopedRValue inner;
    bool found;
    {
        // The inner block ends the owner scope as soon as the row is fetched, so the read of the
        // element runs with the caller's stamp again.
        OwnerScope owner(target->arr);
        found = Array_Access(&inner.v, target, SelfObject(self), i, false, false);
    }
    if (!found || !IsArrayWithStorage(&inner.v)) {
        Error_Raise("%s :: first referenced entry is not an array", f.entry);
        return;
    }
    if (!Array_Access(&result, &inner.v, SelfObject(self), j, false, false)) RaiseRange(f, j, inner.v.arr->length);
}

// Writes element j of row i. It asks Array_Access for a pointer to the row's cell instead of a
// copy of the row, so the write goes to the row held by the outer array. The outer array's stamp
// is active while the row is looked up, and the row's own stamp while the element is written.
template <SetForm Form>
void F_ArraySet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    static const Form2D forms[] = {
        {"array_set_2d", "array_set_2d", "array_set_2D", "array_set_2d"},
        {"array_set_2d_pre", "array_set_2d_pre", "array_set_2D_pre", "array_set_2d_pre"},
        {"array_set_2d_post", "array_set_2d_post", "array_set_2D_post", "array_set_2d_post"},
    };
    const Form2D& f = forms[static_cast<int>(Form)];
    if (argc != 4) {
        Error_Raise("%s :: takes 4 arguments", f.count);
        return;
    }
    RValue* target = ElementTarget(args);
    if (RValue_GetKind(target) != RV_ARRAY || !target->arr) {
        Error_Raise("%s :: argument 0 is not an array", f.argument);
        return;
    }
    const int32_t i = QZGI32(args, 1), j = QZGI32(args, 2);
    ScopedRValue slot;
    bool found;
    {
        OwnerScope owner(target->arr);
        found = Array_Access(&slot.v, target, SelfObject(self), i, true, true);
    }
    if (!found) return RaiseRange(f, i, g_ArrayOutOfRange.length);
    RValue* inner = static_cast<RValue*>(slot.v.ptr);
    RValue_SetUndefined(&slot.v);  // a borrowed pointer: nothing to release
    if (!inner || !IsArrayWithStorage(inner)) {
        Error_Raise("%s :: first referenced entry is not an array", f.entry);
        return;
    }
    // The row may carry a different stamp from the outer array, so it needs its own scope. This
    // one lasts to the end of the function and covers both the Post read and the write.
    OwnerScope owner(inner->arr);
    if (Form == SetForm::Post && !Array_Access(&result, inner, SelfObject(self), j, false, false))
        return RaiseRange(f, j, g_ArrayOutOfRange.length);
    const int32_t length = inner->arr->length;
    Array_SetElement(inner, &args[3], SelfObject(self), j);
    if (j < 0) return RaiseRange(f, j, length);
    if (Form == SetForm::Pre) RValue_Copy(&result, &args[3]);
}

// The stamp stays in force after the call: Result_NewArray gives it to new arrays, and OwnerScope
// returns to it after a temporary change.
void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { CurrentArrayOwner = QZGI64(args, 0); }

// The result is made a false boolean first, so every early return answers false and the last line
// only has to replace the number inside it. The second array is fetched only if the first was
// found.
void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Bool(result, false);
    if (argc != 2) {
        Error_Raise("array_equals :: takes 2 arguments");
        return;
    }
    const ScriptArray* a = QZGArray(args, 0, false);
    const ScriptArray* b = a ? QZGArray(args, 1, false) : nullptr;
    if (a && b) result.real = Array_Compare(a, b) == 0 ? 1.0 : 0.0;
}

// --- Creating, copying, resizing --------------------------------------------

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A negative size counts as 0. Without a fill value the cells stay as Result_NewArray left
    // them, and a refused size returns before any cell is touched.
    const int32_t n = argc > 0 ? QZGI32(args, 0) : 0;
    ScriptArray* a = Result_NewArray(result, std::max(n, 0));
    if (!a || argc < 2) return;
    GC_PushOwner(a->holder);
    for (int32_t i = a->length - 1; i >= 0; --i) RValue_Copy(&a->items[i], &args[1]);
    GC_PopOwner();
}

// Builds an array by calling a script function once per index: a size of 3 calls it with 0, 1 and
// 2. The callback is checked before the array is made, so an invalid one leaves the result
// untouched.
void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const ScriptCallback f(argc, args, 1, self, other);
    const int32_t n = QZGI32(args, 0);
    if (!f.Valid()) return;
    ScriptArray* a = Result_NewArray(result, std::max(n, 0));
    if (!a || a->length == 0) return;
    a->items[a->length - 1].kind = RV_UNSET;
    for (int32_t i = 0; i < a->length; ++i) {
        ScopedRValue value;
        const RValue index = {{static_cast<double>(i)}, 0, RV_NUMBER};
        const RValue* call[] = {&index};
        f.Call(&value.v, 1, call);
        // The owner is pushed only around the copy, after the script call has ended, so the
        // callback does not run with this array's holder pushed.
        GC_PushOwner(a->holder);
        RValue_Copy(&a->items[i], &value.v);
        GC_PopOwner();
    }
}

// The destination index: negative counts from the destination's end.
int64_t DestinationIndex(double index, int32_t destLength)
{
    // For a destination of length 5, -2 gives 3, -1.5 is cut to -1 and gives 4, and -9 stops at 0.
    // A huge index is held at INT32_MAX, which FitsLength then refuses for any non-empty copy.
    if (std::isnan(index)) return 0;
    if (index >= 0) return index >= INT32_MAX ? INT32_MAX : static_cast<int64_t>(index);
    const double from = std::trunc(index) + destLength;
    return from > 0 ? static_cast<int64_t>(from) : 0;
}

void F_ArrayCopy(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 5) {
        Error_Raise("array_copy :: takes 5 arguments");
        return;
    }
    ScriptArray* dest = QZGArray(args, 0, true);
    const ScriptArray* src = dest ? QZGArray(args, 2, false) : nullptr;
    if (!src) return;
    const ArrayWindow w = ArrayWindow_Make(src->length, QZGR(args, 3), QZGR(args, 4));
    const int64_t at = DestinationIndex(QZGR(args, 1), dest->length);
    // Checking the last position here, before anything is copied, means a refused copy writes
    // nothing and the int32_t cast in the write loop cannot overflow.
    if (w.count == 0 || !FitsLength(at + w.count - 1)) return;
    // Source and destination may be one array: read every element before
    // the first write, so that overlapping ranges copy as they were.
    HeldCopies snapshot(static_cast<size_t>(w.count));
    for (int32_t k = 0; k < w.count; ++k) snapshot.Add(&src->items[w.At(k)]);
    for (int32_t k = w.count - 1; k >= 0; --k)
        Array_SetElement(&args[0], &snapshot.Cells()[k], SelfObject(self), static_cast<int32_t>(at + k));
}

void F_ArrayResize(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    const int32_t n = QZGI32(args, 1);
    if (a) a->Resize(n);
}

// Writes args[first..argc) at at, at + 1, ... through the variable
// assignment, last first, as the array's own code.
void WriteArguments(RValue* arrayCell, CInstance* self, int32_t argc, RValue* args, int32_t first, int64_t at)
{
    // The cell must hold an array with storage, since its owner stamp is read below. With length 3
    // and two pushed values, at is 3 and k is 2: the second value goes to index 4 first, then the
    // first to index 3. Having no values to write is fine, and a refused length writes none of
    // them.
    const int32_t k = argc - first;
    if (k <= 0 || !FitsLength(at + k - 1)) return;
    OwnerScope owner(arrayCell->arr);
    for (int32_t i = k - 1; i >= 0; --i)
        RValue_AssignIndexed(arrayCell, &args[first + i], SelfObject(self), static_cast<int32_t>(at + i));
}

void F_ArrayPush(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    // Set before the values are written, so it is already in place when those writes extend the
    // array.
    a->flags |= ARRAY_GROW_BY_HALF;
    WriteArguments(&args[0], self, argc, args, 1, a->length);
}

// Removes the last element and returns it. The value is copied to the result before the slot is
// cleared, and the slot is cleared while it still counts as part of the array. An empty array
// leaves the result as it was.
void F_ArrayPop(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a || a->length == 0) return;
    RValue* last = &a->items[a->length - 1];
    RValue_Copy(&result, last);
    ClearCell(last);
    --a->length;
}

// Removes the first element and returns it, moving all the others down one place, so the cost
// grows with the length of the array.
void F_ArrayShift(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a || a->length == 0) return;
    RValue_Copy(&result, &a->items[0]);
    ClearCell(&a->items[0]);
    memmove(static_cast<void*>(a->items), a->items + 1, static_cast<size_t>(a->length - 1) * sizeof(RValue));
    // After the memmove this slot holds the same bits as the one before it, which now owns the
    // reference. It is therefore overwritten field by field and not released; releasing it would
    // drop a reference still in use.
    RValue* vacated = &a->items[a->length - 1];
    vacated->i64 = 0;
    vacated->flags = 0;
    vacated->kind = RV_UNSET;
    --a->length;
}

void F_ArrayInsert(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    if (argc < 3) {
        Error_Raise("array_insert :: takes at least 3 arguments.");
        return;
    }
    const int64_t n = a->length, k = argc - 2;
    int64_t index = QZGI32(args, 1);
    // A negative index counts from the end and stops at the start: with n = 5, -1 becomes 4 and -9
    // becomes 0. An index past the end is kept, and the values are then written beyond the old
    // elements.
    if (index < -n) index = -n;
    if (index < 0) index += n;
    // The last position is n + k - 1 when inserting inside the array and index + k - 1 when
    // starting beyond its end; max covers both. Reserve has to come before the memmove, which
    // needs room for k more cells.
    if (!FitsLength(std::max(n, index) + k - 1) || !a->Reserve(n + k)) return;
    if (index < n) {
        memmove(static_cast<void*>(a->items + index + k), a->items + index, static_cast<size_t>(n - index) * sizeof(RValue));
        // The old bits in the gap now belong to the cells moved up. Zeroing them keeps the coming
        // assignments from treating them as values to release. Inserting two values at index 1 of
        // [a,b,c] moves b and c to 3 and 4 and zeroes 1 and 2.
        SetZero(a->items + index, k);
    }
    a->length = static_cast<int32_t>(n + k);
    WriteArguments(&args[0], self, argc, args, 2, index);
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    if (argc < 3) {
        Error_Raise("array_delete :: takes 3 arguments.");
        return;
    }
    const ArrayWindow w = ArrayWindow_Make(a->length, QZGR(args, 1), QZGR(args, 2));
    if (w.count == 0) return;
    // A negative length selects cells backwards from the offset, so the range is turned into
    // ascending bounds first. With 5 elements, offset 3 and length -2, cells 2 and 3 go.
    const int32_t low = w.Low(), end = low + w.count;
    // The memmove below overwrites these cells as raw bytes, so their values have to be let go
    // first.
    for (int32_t i = low; i < end; ++i) ClearCell(&a->items[i]);
    memmove(static_cast<void*>(a->items + low), a->items + end, static_cast<size_t>(a->length - end) * sizeof(RValue));
    // The tail still holds bits that were moved down or cells already cleared, so it is zeroed
    // without a release. The length must still be the old one here, because the tail is found from
    // it.
    SetZero(a->items + a->length - w.count, w.count);
    a->length -= w.count;
}

void F_ArrayFirst(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ScriptArray* a = QZGArray(args, 0, false);
    if (a && a->length > 0) RValue_Copy(&result, &a->items[0]);
}

void F_ArrayLast(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ScriptArray* a = QZGArray(args, 0, false);
    if (a && a->length > 0) RValue_Copy(&result, &a->items[a->length - 1]);
}

// --- Sorting -------------------------------------------------------------------

// The comparison function of one array_sort; the newest entry is the one
// in use, so a comparison function may sort another array.
struct ArraySortContext {
    // Borrowed: the callable must outlive the context. F_ArraySort declares its holding cell
    // before the scope, so the context is popped first.
    const RValue* function;
    CInstance* self;
    CInstance* other;
};

// Adding to the back of a deque keeps references to older entries valid, so the entry a running
// comparison refers to survives a nested sort pushing its own.
std::deque<ArraySortContext>& SortContexts()
{
    static std::deque<ArraySortContext> contexts;
    return contexts;
}

struct SortContextScope {
    explicit SortContextScope(const ArraySortContext& c) { SortContexts().push_back(c); }
    ~SortContextScope()
    {
        SortContexts().pop_back();
        // The stack gives its memory back once the outermost sort has ended.
        if (SortContexts().empty()) SortContexts().shrink_to_fit();
    }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;
};

// What the guarded sort hands the comparators: a script exception raised
// by a comparison stops further calls and is raised again after the sort,
// which must not be left half-way through its own buffers.
struct SortRun {
    std::exception_ptr failure;
};

int32_t Ascending(const RValue* x, const RValue* y, void*) { return Array_CompareValues(x, y); }
int32_t Descending(const RValue* x, const RValue* y, void*) { return -Array_CompareValues(x, y); }

// Passes the script function its own counted copies of both elements, so it may change or drop the
// originals. The copies and the answer are scoped cells, which are cleaned up when the function
// throws as well.
int32_t CallComparison(const RValue* x, const RValue* y)
{
    const ArraySortContext& c = SortContexts().back();
    ScopedRValue a, b, answer;
    RValue_InitCopy(&a.v, x);
    RValue_InitCopy(&b.v, y);
    RValue* pair[] = {&a.v, &b.v};
    Method_Call(c.self, c.other, &answer.v, 2, pair, c.function);
    return RValue_ToInt32(&answer.v);
}

int32_t ByFunction(const RValue* x, const RValue* y, void* context)
{
    auto* run = static_cast<SortRun*>(context);
    // Once a comparison has thrown, the rest count as equal, so the sort can run to its end
    // without entering script code again.
    if (run->failure) return 0;
    try {
        return CallComparison(x, y);
    } catch (...) {
        run->failure = std::current_exception();
        return 0;
    }
}

// Sorts a snapshot of the elements (the comparison may change or resize
// the array) and writes it back into the slots that still exist.
void SortSnapshot(ScriptArray* a, ArrayCellCompare compare)
{
    const int32_t n = a->length;
    HeldCopies held(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) held.Add(&a->items[i]);
    // The sort moves plain bits around in this second vector and no reference counts change. The
    // originals in held stay in their old order and are released once each when the function ends.
    std::vector<RValue> order(held.Cells(), held.Cells() + n);  // borrowed: the held copies own them
    SortRun run;
    const ArraySortHooks& hooks = Array_SortHooks();
    if (!hooks.sortCells) return;
    hooks.sortCells(order.data(), n, compare, &run);
    // Raised before the write-back, so a comparison that throws does not leave a partly sorted
    // order in the array.
    if (run.failure) std::rethrow_exception(run.failure);
    // If the comparison shrank the array from 5 to 3 elements, only the first 3 sorted values are
    // written. Elements added beyond the original n stay where they are.
    const int32_t kept = std::min(n, a->length);
    GC_PushOwner(a->holder);
    for (int32_t i = 0; i < kept; ++i) RValue_Copy(&a->items[i], &order[static_cast<size_t>(i)]);
    GC_PopOwner();
}

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    // A boolean picks the built-in order, true for ascending and false for descending; anything
    // else has to be callable. The callable is resolved even for arrays too short to sort.
    if (args[1].kind == RV_BOOL) {
        if (a->length > 1) SortSnapshot(a, QZGB(args, 1) ? Ascending : Descending);
        return;
    }
    // Holds a reference to the callable for the whole sort, since the script code it runs could
    // drop the argument's own.
    ScopedRValue function;
    if (const RValue* callable = QZGMethod(args, 1, self, other)) RValue_Copy(&function.v, callable);
    else return;
    SortContextScope context({&function.v, self, other});
    if (a->length > 1) SortSnapshot(a, ByFunction);
}

// --- Shuffling -------------------------------------------------------------------

// 8 x count swaps of two drawn positions from start.
void Shuffle(RValue* items, int32_t start, int32_t count)
{
    // Each swap takes two draws, so 10 elements use 80 swaps and 160 random numbers. Changing that
    // number, or the order of the draws, changes both the shuffle for a given seed and the random
    // values scripts get afterwards. The count must not be negative. Swapping cells only exchanges
    // their bits, so no references change.
    const uint32_t n = static_cast<uint32_t>(count);
    for (int64_t s = 0; s < int64_t{8} * count; ++s) {
        const uint32_t r1 = Random_Next32();
        const uint32_t r2 = Random_Next32();
        std::swap(items[start + r1 % n], items[start + r2 % n]);
    }
}

void F_ArrayShuffleExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 1);
    // Starting from the lower bound makes a backward range shuffle the same cells as the matching
    // forward one.
    if (w.count > 0) Shuffle(a->items, w.Low(), w.count);
}

void F_ArrayShuffle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Shuffles a copy and leaves the source alone. The new array holds only the selected range,
    // which is why the shuffle starts at 0 and not at the window's lower bound.
    ScriptArray* a = QZGArray(args, 0, false);
    if (!a) return;
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 1);
    ScriptArray* copy = Array_CopyRange(a, w.Low(), w.count);
    if (!copy) return;
    result.arr = copy;
    result.flags = 0;
    result.kind = RV_ARRAY;
    if (w.count > 0) Shuffle(copy->items, 0, w.count);
}

}  // namespace

// Turns a script's offset and length into a start, a step and a count inside an array of n
// elements. With n = 5, offset -2 starts at 3, -9 at 0, and 9 at the last element, 4. Length 10
// from start 3 is cut to 2 elements; length -3 from start 1 runs backwards over 1 and 0, so the
// count is 2. A NaN offset means 0 and a NaN length selects nothing. An empty array gives the
// default window.
ArrayWindow ArrayWindow_Make(int32_t n, double offset, double length)
{
    ArrayWindow w;
    if (n <= 0) return w;
    w.start = offset >= 0 ? TruncClamped(offset, 0, n - 1) : TruncClamped(offset + n, 0, n - 1);
    if (std::isnan(offset)) w.start = 0;
    if (length >= 0 || std::isnan(length)) {
        w.count = std::isnan(length) ? 0 : TruncClamped(length, 0, n - w.start);
    } else {
        w.step = -1;
        w.count = TruncClamped(-length, 0, w.start + 1);
    }
    return w;
}

// A missing offset means 0 and a missing length means n, so leaving out both selects the whole
// array. With only an offset of 2 given, ArrayWindow_Make cuts the length n to n - 2.
ArrayWindow ArrayWindow_FromArgs(int32_t n, int32_t argc, RValue* args, int32_t first)
{
    const double offset = argc > first ? QZGR(args, first) : 0.0;
    const double length = argc > first + 1 ? QZGR(args, first + 1) : static_cast<double>(n);
    return ArrayWindow_Make(n, offset, length);
}

// Returns the one shared set by reference, so the code that supplies the comparison and the sort
// assigns to it directly.
ArraySortHooks& Array_SortHooks()
{
    static ArraySortHooks hooks;
    return hooks;
}

int32_t Array_CompareValues(const RValue* a, const RValue* b)
{
    const ArraySortHooks& hooks = Array_SortHooks();
    if (hooks.compare) return hooks.compare(a, b, g_CompareEpsilon);
    // Without a comparison hook, values are equal only when kind and stored bits agree. The 1 then
    // means different and says nothing about order.
    return a->kind == b->kind && a->i64 == b->i64 ? 0 : 1;
}

// Gives 0 only for equal lengths and elements that all compare equal, with nested arrays compared
// by content. Lengths are compared first, so the loop can index both arrays by one length: [1,2]
// against [1,2,3] gives 1 without reading an element.
int32_t Array_Compare(const ScriptArray* a, const ScriptArray* b)
{
    if (a == b) return 0;  // also keeps an array holding itself from recursing forever
    const int32_t difference = b->length - a->length;
    if (difference != 0) return difference;
    for (int32_t i = 0; i < a->length; ++i) {
        const RValue* x = &a->items[i];
        const RValue* y = &b->items[i];
        const int32_t r = IsArrayWithStorage(x) && IsArrayWithStorage(y) ? Array_Compare(y->arr, x->arr)
                                                                          : Array_CompareValues(y, x);
        if (r != 0) return r;
    }
    return 0;
}

// Makes a new array the result, stamped with the current owner so that the running code can write
// to it in place. The result's fields are overwritten without a release, so it must not hold a
// reference on entry. A null return means there is nothing to fill: either no array was created,
// or the length was refused and the result is an empty array.
ScriptArray* Result_NewArray(RValue& result, int32_t length)
{
    ScriptArray* a = Array_Create();
    if (!a) return nullptr;
    a->owner = CurrentArrayOwner;
    // A refused length (reported) leaves the result empty and no array to fill.
    const bool reserved = length <= 0 || a->Reserve(length);
    if (reserved) a->length = std::max(length, 0);
    result.arr = a;
    result.flags = 0;
    result.kind = RV_ARRAY;
    return reserved ? a : nullptr;
}

// Resolves the callable argument and keeps a reference to it. A missing or unusable argument
// leaves m_function without one, and Call uses it unchecked, so callers must test Valid() first.
ScriptCallback::ScriptCallback(int32_t argc, RValue* args, int32_t index, CInstance* self, CInstance* other)
    : m_self(self), m_other(other)
{
    if (index >= argc) {
        Error_Raise("%s :: argument %d is neither a method or a function", QZG_CurrentName(), index);
        return;
    }
    if (const RValue* function = QZGMethod(args, index, self, other)) RValue_Copy(&m_function.v, function);
}

void ScriptCallback::Call(RValue* result, int32_t argc, const RValue* const* args) const
{
    // At most four arguments are passed on; further ones are dropped. The function gets copies,
    // and the Release guard frees them after the call even if the script throws.
    RValue copies[4];
    const int32_t n = std::min(argc, 4);
    for (int32_t i = 0; i < n; ++i) RValue_InitCopy(&copies[i], args[i]);
    struct Release {
        RValue* cells;
        int32_t n;
        ~Release()
        {
            for (int32_t i = 0; i < n; ++i) RValue_Free(&cells[i]);
        }
    } release{copies, n};
    auto* function = static_cast<CScriptMethod*>(m_function.v.obj);
    // A method bound to an object runs with that object as self and the calling instance as other.
    // An unbound one runs with the self and other given to the constructor.
    const bool bound = RValue_GetKind(&function->m_boundSelf) == RV_OBJECT && function->m_boundSelf.obj;
    CScriptObject* callSelf = bound ? function->m_boundSelf.obj : InstanceAsObject(m_self);
    CScriptObject* callOther = bound ? InstanceAsObject(m_self) : InstanceAsObject(m_other);
    ScriptFunction_Invoke(callSelf, callOther, result, function, n, copies);
}

// Adds every handler to the function table under its script name. The entries with -1 take a
// varying number of arguments and look at argc themselves. Some names share a handler, and the set
// variants are instances of one template.
void InitArrayFunctions()
{
    struct Entry {
        const char* name;
        TRoutine handler;
        int32_t argc;
    };
    static const Entry kEntries[] = {
        {"array_length", F_ArrayLength, 1},
        {"array_length_1d", F_ArrayLength, 1},
        {"array_length_2d", F_ArrayLength2D, 2},
        {"array_height_2d", F_ArrayHeight2D, 1},
        {"array_get", F_ArrayGet, 2},
        {"array_set", F_ArraySet<SetForm::Plain>, 3},
        {"array_set_pre", F_ArraySet<SetForm::Pre>, 3},
        {"array_set_post", F_ArraySet<SetForm::Post>, 3},
        {"array_get_2D", F_ArrayGet2D, 2},
        {"array_set_2D", F_ArraySet2D<SetForm::Plain>, 3},
        {"array_set_2D_pre", F_ArraySet2D<SetForm::Pre>, 3},
        {"array_set_2D_post", F_ArraySet2D<SetForm::Post>, 3},
        {"@@array_set_owner@@", F_ArraySetOwner, 1},
        {"array_equals", F_ArrayEquals, 2},
        {"array_create", F_ArrayCreate, -1},
        {"array_create_ext", F_ArrayCreateExt, 2},
        {"array_copy", F_ArrayCopy, 5},
        {"array_resize", F_ArrayResize, 2},
        {"array_push", F_ArrayPush, -1},
        {"array_pop", F_ArrayPop, 1},
        {"array_shift", F_ArrayShift, 1},
        {"array_insert", F_ArrayInsert, -1},
        {"array_delete", F_ArrayDelete, 3},
        {"array_sort", F_ArraySort, 2},
        {"array_shuffle_ext", F_ArrayShuffleExt, -1},
        {"array_shuffle", F_ArrayShuffle, -1},
        {"array_first", F_ArrayFirst, 1},
        {"array_last", F_ArrayLast, 1},
    };
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, e.argc);
}
