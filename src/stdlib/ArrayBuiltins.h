// The array built-ins and what the other array, string and text built-ins
// share with them: the offset and length window, the deep array
// comparison, new result arrays and calls of script functions.
#pragma once

#include "core/ObjectOps.h"
#include "core/RValue.h"

#include <cstdint>

class CInstance;

// The positions a built-in visits: count of them from start, stepping by
// step (+1 or -1). An offset counts from the end when negative and is
// clamped into the array; a negative length walks downward.
struct ArrayWindow {
    int32_t start = 0;
    int32_t step = 1;
    int32_t count = 0;

    int32_t At(int32_t k) const { return start + step * k; }
    // The lowest index of the range the window covers.
    int32_t Low() const { return step > 0 ? start : start - count + 1; }
};

// The window over n elements (worked out in reals, then truncated).
ArrayWindow ArrayWindow_Make(int32_t n, double offset, double length);
// Offset and length read by QZGR from args[first] and args[first + 1] when
// the call passed them (defaults 0 and n).
ArrayWindow ArrayWindow_FromArgs(int32_t n, int32_t argc, RValue* args, int32_t first);

// The value order and the guarded sort of the data-structure containers,
// which start after the library and fill this record. Unfilled, two values
// are equal (0) only when kind and payload are identical, else 1, and a
// sort leaves the array as it is.
using ArrayCellCompare = int32_t (*)(const RValue* a, const RValue* b, void* context);
struct ArraySortHooks {
    int32_t (*compare)(const RValue* a, const RValue* b, double tolerance) = nullptr;
    // Never leaves the n cells, whatever the comparator answers.
    void (*sortCells)(RValue* cells, int64_t n, ArrayCellCompare compare, void* context) = nullptr;
};
ArraySortHooks& Array_SortHooks();
// a against b by the containers' order with the maths epsilon.
int32_t Array_CompareValues(const RValue* a, const RValue* b);

// 0 when the arrays are equal: lengths, then the elements in order (nested
// arrays compared the same way, others by RValue_Compare with the maths
// epsilon). Non-zero otherwise.
int32_t Array_Compare(const ScriptArray* a, const ScriptArray* b);

// Makes result (which holds nothing to release) a new array of length
// slots, each the number 0, owned by CurrentArrayOwner. Null when memory
// ran out or the length was refused (reported): result is then undefined
// or an empty array, with nothing to fill.
ScriptArray* Result_NewArray(RValue& result, int32_t length);

// A script function taken by QZGMethod (and held for the built-in's run),
// called as the array built-ins call it: with the method's bound object as
// self and the built-in's self as other, else the built-in's own self and
// other. Arguments are passed as copies that the call holds only while it
// runs; script exceptions pass through.
class ScriptCallback {
public:
    // A call that passed no argument at index is refused like a
    // non-callable one.
    ScriptCallback(int32_t argc, RValue* args, int32_t index, CInstance* self, CInstance* other);
    // False when QZGMethod refused the argument.
    bool Valid() const { return m_function.v.kind == RV_OBJECT; }
    // result (which holds nothing to release) becomes the call's result.
    // At most four arguments.
    void Call(RValue* result, int32_t argc, const RValue* const* args) const;

private:
    ScopedRValue m_function;
    CInstance* m_self;
    CInstance* m_other;
};

void InitArrayFunctions();
