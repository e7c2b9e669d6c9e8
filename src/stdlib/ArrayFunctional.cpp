// The array built-ins that call script functions for elements, search,
// de-duplicate, reverse and combine arrays.
#include "stdlib/ArrayFunctional.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/ArrayElements.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

RValue RealValue(double d) { return {{d}, 0, RV_NUMBER}; }

// Stores a copy of value into a slot of an array the built-in made.
void StoreNew(ScriptArray* a, int32_t index, const RValue* value)
{
    // The array's holder is the current owner while the value is copied, so the copy is made under
    // the owner of the array it goes into. Push and pop must stay paired.
    GC_PushOwner(a->holder);
    RValue_Copy(&a->items[index], value);
    GC_PopOwner();
}

// Calls f (element, index) for the window's elements in visiting order,
// reading each element when it is visited (a call may change later ones,
// or shrink the array: the walk ends at its end). onResult (result,
// element, index) returns true to stop.
template <class OnResult>
void VisitCalls(const ScriptArray* a, const ArrayWindow& w, const ScriptCallback& f, OnResult onResult)
{
    for (int32_t k = 0; k < w.count; ++k) {
        const int32_t index = w.At(k);
        if (index >= a->length) return;
        ScopedRValue element, answer;
        // The call gets a copy held for this turn of the loop, so the script function may
        // overwrite or drop the slot while the element is still in use by the call and by
        // onResult.
        RValue_InitCopy(&element.v, &a->items[index]);
        const RValue position = RealValue(index);
        const RValue* call[] = {&element.v, &position};
        f.Call(&answer.v, 2, call);
        if (onResult(answer.v, element.v, index)) return;
    }
}

// The array at argument 0 and the function at argument 1, with the window
// from arguments 2 and 3. Null when either was refused.
struct FunctionCall {
    ScriptArray* array;
    ScriptCallback f;
    ArrayWindow window;

    // The array is taken before the function, following the member order, and the function
    // argument is read even when the array was refused. The window needs the array's length, so it
    // stays empty without one; callers test Ready before they use the members.
    FunctionCall(int32_t argc, RValue* args, CInstance* self, CInstance* other, bool writable)
        : array(QZGArray(args, 0, writable)), f(argc, args, 1, self, other)
    {
        if (array) window = ArrayWindow_FromArgs(array->length, argc, args, 2);
    }
    bool Ready() const { return array && f.Valid(); }
};

// The answer is the position in the whole array, not in the window, and -1 stands when no call
// answers true. With 5 elements, offset -1 and length -3 the calls go to 4, 3 and 2, so the
// highest match among them wins.
void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    FunctionCall c(argc, args, self, other, false);
    if (!c.Ready()) return;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue&, int32_t index) {
        if (!RValue_ToBool(&answer)) return false;
        result.real = index;
        return true;
    });
}

// Both tests share one walk that stops at the first answer whose truth equals Any, as that settles
// the result. The result starts at the opposite value, which is what an empty window keeps: false
// for array_any, true for array_all.
template <bool Any>
void F_ArrayAnyAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    Result_Bool(result, !Any);
    FunctionCall c(argc, args, self, other, false);
    if (!c.Ready()) return;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue&, int32_t) {
        if (RValue_ToBool(&answer) != Any) return false;
        result.real = Any ? 1.0 : 0.0;
        return true;
    });
}

void F_ArrayForeach(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    FunctionCall c(argc, args, self, other, false);
    if (c.Ready()) VisitCalls(c.array, c.window, c.f, [](const RValue&, const RValue&, int32_t) { return false; });
}

// Keeps its own loop instead of using FunctionCall and VisitCalls: argument 2 is the initial
// value, which moves the window to arguments 3 and 4, and the function takes three arguments with
// the accumulator first.
void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    ScriptArray* a = QZGArray(args, 0, false);
    const ScriptCallback f(argc, args, 1, self, other);
    if (!a || !f.Valid()) return;
    ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 3);
    ScopedRValue accumulator;
    if (argc > 2) {
        RValue_Copy(&accumulator.v, &args[2]);
    } else if (w.count == 0) {
        Error_Raise("array_reduce :: called with both empty array and no initial value");
        return;
    } else {
        // Without an initial value no window arguments were passed either, so the window is the
        // whole array and its first element seeds the fold. Adding up [1, 2, 3, 4] starts from 1
        // with calls for indexes 1 to 3, giving 3, 6 and 10; a single element is returned without
        // a call.
        RValue_Copy(&accumulator.v, &a->items[w.start]);
        w.start += w.step;
        --w.count;
    }
    for (int32_t k = 0; k < w.count; ++k) {
        const int32_t index = w.At(k);
        // Leaves the loop rather than the function, so an array shrunk by a call still yields the
        // value folded so far.
        if (index >= a->length) break;
        ScopedRValue element, answer;
        RValue_InitCopy(&element.v, &a->items[index]);
        const RValue position = RealValue(index);
        const RValue* call[] = {&accumulator.v, &element.v, &position};
        f.Call(&answer.v, 3, call);
        RValue_Copy(&accumulator.v, &answer.v);
    }
    RValue_Copy(&result, &accumulator.v);
}

// array_filter and array_copy_while: the kept elements in a new array.
template <bool StopAtFalse>
void F_ArrayKeep(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    FunctionCall c(argc, args, self, other, false);
    if (!c.Ready()) return;
    // Sized for the case that every element is kept; n counts the slots really filled, and the
    // Resize at the end cuts off the rest.
    ScriptArray* kept = Result_NewArray(result, c.window.count);
    if (!kept) return;
    int32_t n = 0;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue& element, int32_t) {
        if (!RValue_ToBool(&answer)) return StopAtFalse;
        StoreNew(kept, n++, &element);
        return false;
    });
    kept->Resize(n);
}

// Packs the kept elements to the front of the window in visiting order and returns their number;
// the array keeps its length, and the positions after them keep what they held. Keeping values
// above 4 in [5, 1, 6, 2] gives [5, 6, 6, 2] and 2.
void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    FunctionCall c(argc, args, self, other, true);
    if (!c.Ready()) return;
    int32_t n = 0;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue& element, int32_t) {
        if (RValue_ToBool(&answer)) {
            // n never runs ahead of the visits, so a write lands on a position already visited and
            // no unread element is lost.
            Array_SetElement(&args[0], const_cast<RValue*>(&element), InstanceAsObject(self), c.window.At(n++));
        }
        return false;
    });
    result.real = n;
}

void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    if (argc < 2) {
        Error_Raise("array_map : requires at least 2 arguments");
        return;
    }
    FunctionCall c(argc, args, self, other, false);
    if (!c.Ready()) return;
    ScriptArray* mapped = Result_NewArray(result, c.window.count);
    if (!mapped) return;
    // Slots follow the order of the visits, not the indexes: a window going down over 4, 3, 2
    // fills slots 0, 1, 2. When a call shrinks the array and ends the walk early, the slots left
    // keep the 0 they were made with.
    int32_t k = 0;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue&, int32_t) {
        StoreNew(mapped, k++, &answer);
        return false;
    });
}

// Each answer is written back to the index it came from before the next call, so later calls
// already see the changed elements. The result is the number of calls made, which is below the
// window's count when the walk ended early.
void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    FunctionCall c(argc, args, self, other, true);
    if (!c.Ready()) return;
    int32_t n = 0;
    VisitCalls(c.array, c.window, c.f, [&](const RValue& answer, const RValue&, int32_t index) {
        Array_SetElement(&args[0], const_cast<RValue*>(&answer), InstanceAsObject(self), index);
        ++n;
        return false;
    });
    result.real = n;
}

// --- Searching ---------------------------------------------------------------------

bool SearchEqual(const RValue* a, const RValue* b) { return Array_CompareValues(a, b) == 0; }

// The first visited index holding a value equal to v, or -1.
int32_t FindInWindow(const ScriptArray* a, const ArrayWindow& w, const RValue* v)
{
    for (int32_t k = 0; k < w.count; ++k)
        if (SearchEqual(&a->items[w.At(k)], v)) return w.At(k);
    return -1;
}

const RValue* ArgOrUndefined(int32_t argc, RValue* args, int32_t index)
{
    // Static, so the pointer handed out stays valid after the return. A call without a search
    // value therefore looks for undefined.
    static const RValue kUndefined = {{0.0}, 0, RV_UNDEFINED};
    return index < argc ? &args[index] : &kUndefined;
}

void F_ArrayGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const ScriptArray* a = QZGArray(args, 0, false);
    if (a) result.real = FindInWindow(a, ArrayWindow_FromArgs(a->length, argc, args, 2), ArgOrUndefined(argc, args, 1));
}

void F_ArrayContains(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Bool(result, false);
    const ScriptArray* a = QZGArray(args, 0, false);
    if (a && FindInWindow(a, ArrayWindow_FromArgs(a->length, argc, args, 2), ArgOrUndefined(argc, args, 1)) >= 0)
        result.real = 1.0;
}

bool MatchesAny(const RValue* element, const ScriptArray* values)
{
    for (int32_t i = 0; i < values->length; ++i)
        if (SearchEqual(element, &values->items[i])) return true;
    return false;
}

void F_ArrayContainsExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Bool(result, false);
    const ScriptArray* a = QZGArray(args, 0, false);
    const ScriptArray* values = a && argc > 1 ? QZGArray(args, 1, false) : nullptr;
    if (!values) return;
    // An empty list of values counts as contained whatever the flag and the window say, even in an
    // empty array.
    if (values->length == 0) {
        result.real = 1.0;
        return;
    }
    const bool all = argc > 2 && QZGB(args, 2);
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 3);
    int32_t matched = 0;
    for (int32_t k = 0; k < w.count; ++k) {
        if (!MatchesAny(&a->items[w.At(k)], values)) continue;
        if (!all) {
            result.real = 1.0;
            return;
        }
        ++matched;
    }
    if (all && matched == values->length) result.real = 1.0;
}

// --- Keys: duplicates and sets --------------------------------------------------------

using KeySet = std::unordered_set<int64_t>;

// Copies of the window's elements whose keys were not met before.
void FirstOccurrences(const ScriptArray* a, const ArrayWindow& w, std::vector<const RValue*>* out)
{
    // Sameness here means an equal hash, not the comparison SearchEqual makes. The output holds
    // pointers into the array's own cells, so they are good only while those cells are neither
    // changed nor freed.
    KeySet seen;
    for (int32_t k = 0; k < w.count; ++k) {
        const RValue* element = &a->items[w.At(k)];
        if (seen.insert(RValue_ToHash(element)).second) out->push_back(element);
    }
}

// A new result array holding copies of the values, in order.
void ResultOf(RValue& result, const std::vector<const RValue*>& values)
{
    ScriptArray* out = Result_NewArray(result, static_cast<int32_t>(values.size()));
    if (!out) return;
    for (int32_t i = out->length - 1; i >= 0; --i) StoreNew(out, i, values[static_cast<size_t>(i)]);
}

void F_ArrayUnique(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const ScriptArray* a = QZGArray(args, 0, false);
    if (!a) return;
    std::vector<const RValue*> firsts;
    FirstOccurrences(a, ArrayWindow_FromArgs(a->length, argc, args, 1), &firsts);
    ResultOf(result, firsts);
}

// Writes the distinct elements over the start of the window and returns their number, leaving the
// positions after them alone: [3, 3, 5, 3] becomes [3, 5, 5, 3] with result 2.
void F_ArrayUniqueExt(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    const ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 1);
    std::vector<const RValue*> firsts;
    FirstOccurrences(a, w, &firsts);
    // Copies first: the writes go over the elements being read.
    std::vector<ScopedRValue> copies(firsts.size());
    for (size_t i = 0; i < firsts.size(); ++i) RValue_InitCopy(&copies[i].v, firsts[i]);
    for (size_t i = 0; i < copies.size(); ++i)
        Array_SetElement(&args[0], &copies[i].v, InstanceAsObject(self), w.At(static_cast<int32_t>(i)));
    result.real = static_cast<double>(copies.size());
}

void F_ArrayReverse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const ScriptArray* a = QZGArray(args, 0, false);
    if (!a) return;
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 1);
    std::vector<const RValue*> reversed;
    for (int32_t k = w.count - 1; k >= 0; --k) reversed.push_back(&a->items[w.At(k)]);
    ResultOf(result, reversed);
}

void F_ArrayReverseExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    ScriptArray* a = QZGArray(args, 0, true);
    if (!a) return;
    const ArrayWindow w = ArrayWindow_FromArgs(a->length, argc, args, 1);
    // Swaps pairs from both ends inwards: with 5 positions 0 and 4, then 1 and 3, while the middle
    // one stays. Running k over the whole count would swap each pair back again.
    for (int32_t k = 0; k < w.count / 2; ++k) std::swap(a->items[w.At(k)], a->items[w.At(w.count - 1 - k)]);
    result.real = w.count;
}

bool NeedsTwo(int32_t argc, const char* name)
{
    if (argc >= 2) return true;
    Error_Raise("%s :: needs at least 2 arguments to operate on", name);
    return false;
}

void F_ArrayConcat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!NeedsTwo(argc, "array_concat")) return;
    // A first pass checks every argument and adds the lengths in 64 bits, so the sum cannot wrap
    // before it is compared with the 32-bit limit. Only after this pass may the copying loop below
    // read args[i].arr directly.
    int64_t total = 0;
    for (int32_t i = 0; i < argc; ++i) {
        const ScriptArray* a = QZGArray(args, i, false);
        if (!a) return;
        total += a->length;
    }
    if (total > INT32_MAX) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(total) * sizeof(RValue));
        return;
    }
    ScriptArray* out = Result_NewArray(result, static_cast<int32_t>(total));
    if (!out) return;
    int32_t at = out->length;
    for (int32_t i = argc - 1; i >= 0; --i)
        for (int32_t e = args[i].arr->length - 1; e >= 0; --e) StoreNew(out, --at, &args[i].arr->items[e]);
}

void F_ArrayUnion(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!NeedsTwo(argc, "array_union")) return;
    // One key set serves every argument, so a value is kept only where it first turns up, in call
    // order and then element order.
    KeySet seen;
    std::vector<const RValue*> firsts;
    for (int32_t i = 0; i < argc; ++i) {
        const ScriptArray* a = QZGArray(args, i, false);
        if (!a) return;
        for (int32_t e = 0; e < a->length; ++e)
            if (seen.insert(RValue_ToHash(&a->items[e])).second) firsts.push_back(&a->items[e]);
    }
    ResultOf(result, firsts);
}

void F_ArrayIntersection(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!NeedsTwo(argc, "array_intersection")) return;
    // Maps a key to the last argument k up to which it was found in every array from 1 on. A key
    // moves to k only from k - 1, so one missed array leaves it behind for good, and repeats
    // within one array change nothing.
    std::unordered_map<int64_t, int32_t> counters;
    for (int32_t k = 1; k < argc; ++k) {
        const ScriptArray* a = QZGArray(args, k, false);
        if (!a) return;
        for (int32_t e = 0; e < a->length; ++e) {
            int32_t& counter = counters[RValue_ToHash(&a->items[e])];
            if (k == 1 || counter == k - 1) counter = k;
        }
    }
    const ScriptArray* first = QZGArray(args, 0, false);
    if (!first) return;
    std::vector<const RValue*> taken;
    // The result keeps argument 0's order. With [1, 2, 2, 3], [2, 3] and [2, 4] the counter of 2
    // reaches 2, which is argc - 1, while 3 stops at 1; the -1 set on taking 2 keeps its second
    // copy out.
    for (int32_t e = 0; e < first->length; ++e) {
        const auto found = counters.find(RValue_ToHash(&first->items[e]));
        if (found == counters.end() || found->second != argc - 1) continue;
        found->second = -1;
        taken.push_back(&first->items[e]);
    }
    ResultOf(result, taken);
}

}  // namespace

void InitArrayFunctionalFunctions()
{
    struct Entry {
        const char* name;
        TRoutine handler;
    };
    static const Entry kEntries[] = {
        {"array_find_index", F_ArrayFindIndex},
        {"array_any", F_ArrayAnyAll<true>},
        {"array_all", F_ArrayAnyAll<false>},
        {"array_foreach", F_ArrayForeach},
        {"array_reduce", F_ArrayReduce},
        {"array_filter", F_ArrayKeep<false>},
        {"array_filter_ext", F_ArrayFilterExt},
        {"array_map", F_ArrayMap},
        {"array_map_ext", F_ArrayMapExt},
        {"array_copy_while", F_ArrayKeep<true>},
        {"array_get_index", F_ArrayGetIndex},
        {"array_contains", F_ArrayContains},
        {"array_contains_ext", F_ArrayContainsExt},
        {"array_unique", F_ArrayUnique},
        {"array_unique_ext", F_ArrayUniqueExt},
        {"array_reverse", F_ArrayReverse},
        {"array_reverse_ext", F_ArrayReverseExt},
        {"array_concat", F_ArrayConcat},
        {"array_union", F_ArrayUnion},
        {"array_intersection", F_ArrayIntersection},
    };
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, -1);
}
