// The array built-ins through the registered handlers: the shared window,
// the edges of each built-in, the messages, and sorting and shuffling.
#include "ArrayValues.h"

#include "core/GCInternal.h"
#include "core/Random.h"
#include "core/VariableNames.h"
#include "vm/MathSettings.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace array_builtins_test {

namespace {

using ArrayBuiltins = LibraryTest;

// Runs a built-in and renders what it returned, not the arrays it was given. The text is taken
// before RValue_Free releases the result, so callers get a plain string they can join and compare.
// A case about an in-place built-in also has to show its array itself.
std::string CallShown(const char* name, std::vector<RValue> args)
{
    RValue r = CallBuiltin(name, std::move(args));
    std::string text = Compact(r);
    RValue_Free(&r);
    return text;
}

// The window over n = 0 and 5 elements, seen by three built-ins that take
// it: the elements visited, in order.
TEST_F(ArrayBuiltins, TheWindowVisitsTheSamePositionsEverywhere)
{
    // Stands for a length argument that is left out, which differs from 0: at offset 0 of five
    // elements an absent length visits 01234, a length of 0 visits nothing. It is compared
    // exactly, so no case may use 1e300 as a real length.
    const double kAbsent = 1e300;
    struct Case {
        int n;
        double offset, length;
        const char* visited;
    };
    // A negative offset counts from the end, so -1 starts at position 4, and offsets beyond either
    // side are pulled to the nearest element: 10 starts at 4 and -10 starts at 0. A negative
    // length walks down from the start, so offset 4 with length -2 visits 4 and then 3, and length
    // -10 stops after position 0. An array of no elements has nothing to visit whatever the
    // window.
    const Case cases[] = {
        {5, 0, kAbsent, "01234"}, {5, 0, 0, ""},  {5, 0, 2, "01"},   {5, 0, -2, "0"},   {5, 0, -10, "0"},
        {5, 4, kAbsent, "4"},     {5, 4, 0, ""},  {5, 4, 2, "4"},    {5, 4, -2, "43"},  {5, 4, -10, "43210"},
        {5, 10, kAbsent, "4"},    {5, 10, 2, "4"}, {5, 10, -2, "43"}, {5, -1, kAbsent, "4"}, {5, -1, -2, "43"},
        {5, -10, kAbsent, "01234"}, {5, -10, 2, "01"}, {5, -10, -2, "0"}, {0, 0, kAbsent, ""}, {0, -1, -2, ""},
        {0, 10, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " offset " << c.offset << " length " << c.length);
        // Each element equals its own position, so the joined text can be compared directly with
        // the list of visited positions.
        RValue a = c.n ? Reals({0, 1, 2, 3, 4}) : Reals({});
        std::vector<RValue> window = {Real(c.offset)};
        if (c.length != kAbsent) window.push_back(Real(c.length));
        // Joined in visiting order.
        StaticString empty("");
        // The window follows the array here as it does for array_reverse, so one vector serves
        // both calls and the two built-ins are sure to get the same offset and length.
        std::vector<RValue> joinArgs = {empty.Value(), a};
        joinArgs.insert(joinArgs.end(), window.begin(), window.end());
        EXPECT_EQ("'" + std::string(c.visited) + "'", CallShown("string_join_ext", joinArgs));
        // Reversed: the visited elements, last first.
        std::vector<RValue> reverseArgs = {a};
        reverseArgs.insert(reverseArgs.end(), window.begin(), window.end());
        std::string reversed;
        RValue r = CallBuiltin("array_reverse", reverseArgs);
        // Reading the result from its end undoes the reversal. For offset 4 and length -2 the
        // built-in returns [3,4], which reads back as "43", the visiting order.
        for (int32_t i = r.arr->length - 1; i >= 0; --i) reversed += std::to_string(static_cast<int>(r.arr->items[i].real));
        EXPECT_EQ(c.visited, reversed);
        // Deleted from the text: every visited character goes (the text
        // form counts positions from 1).
        if (c.length == kAbsent) continue;
        StaticString digits(c.n ? "01234" : "");
        // Offsets from 0 up shift by one, so offset 4 becomes index 5. Negative ones stay as they
        // are, because -1 means the last place in both forms.
        const double index = c.offset >= 0 ? c.offset + 1 : c.offset;
        std::string kept = c.n ? "01234" : "";
        // The digits are all different, so find reaches the one visited character: "43" leaves
        // "012". With no elements, visited is empty too and the loop never searches an empty
        // string.
        for (char d : std::string(c.visited)) kept.erase(kept.find(d), 1);
        EXPECT_EQ("'" + kept + "'", CallShown("string_delete", {digits.Value(), Real(index), Real(c.length)}));
    }
}

TEST_F(ArrayBuiltins, EdgesOfEachBuiltin)
{
    struct Case {
        const char* what;
        // The work is held back until the loop calls it, and each case builds its own arrays, so
        // no case depends on what another has changed. The arguments are copies of the RValue a,
        // yet Compact(a) shows the change, because the copies refer to the same array.
        std::function<std::string()> run;
        const char* expected;
    };
    // Gaps below a written index are filled with 0: inserting at 5 into three elements puts zeros
    // at 3 and 4, and setting index 10 gives length 11. Regrowing differs: the four slots that
    // once held values come back undefined, the two new ones as 0. array_set_pre returns the new
    // value 5, array_set_post the old value 2. The shuffled window at offset 3 with length -2
    // returns just the elements 3 and 2, sorted before showing because their order is random.
    const Case cases[] = {
        {"delete backward", [] { RValue a = Reals({10, 20, 30, 40}); CallBuiltin("array_delete", {a, Real(1), Real(-2)}); return Compact(a); }, "[30,40]"},
        {"delete past the end", [] { RValue a = Reals({1, 2, 3}); CallBuiltin("array_delete", {a, Real(-1), Real(5)}); return Compact(a); }, "[1,2]"},
        {"copy backward", [] { RValue d = Reals({}); CallBuiltin("array_copy", {d, Real(0), Reals({1, 2, 3, 4}), Real(2), Real(-3)}); return Compact(d); }, "[3,2,1]"},
        {"copy overlapping up", [] { RValue a = Reals({1, 2, 3, 4, 5}); CallBuiltin("array_copy", {a, Real(1), a, Real(0), Real(4)}); return Compact(a); }, "[1,1,2,3,4]"},
        {"copy overlapping down", [] { RValue a = Reals({1, 2, 3, 4, 5}); CallBuiltin("array_copy", {a, Real(0), a, Real(1), Real(4)}); return Compact(a); }, "[2,3,4,5,5]"},
        {"insert before last", [] { RValue a = Reals({1, 2, 3}); CallBuiltin("array_insert", {a, Real(-1), Real(9)}); return Compact(a); }, "[1,2,9,3]"},
        {"insert past the end", [] { RValue a = Reals({1, 2, 3}); CallBuiltin("array_insert", {a, Real(5), Real(9)}); return Compact(a); }, "[1,2,3,0,0,9]"},
        {"insert several", [] { RValue a = Reals({1, 2}); CallBuiltin("array_insert", {a, Real(1), Real(7), Real(8)}); return Compact(a); }, "[1,7,8,2]"},
        {"pop, shift, first, last of []", [] { return CallShown("array_pop", {Reals({})}) + CallShown("array_shift", {Reals({})}) + CallShown("array_first", {Reals({})}) + CallShown("array_last", {Reals({})}); }, "uuuu"},
        {"pop and shift", [] { RValue a = Reals({1, 2, 3}); std::string s = CallShown("array_pop", {a}); s += CallShown("array_shift", {a}); return s + Compact(a); }, "31[2]"},
        {"create", [] { return CallShown("array_create", {Real(3)}) + CallShown("array_create", {Real(0), Real(7)}) + CallShown("array_create", {Real(-2), Real(7)}) + CallShown("array_create", {Real(2), Real(7)}); }, "[0,0,0][][][7,7]"},
        {"resize and regrow", [] { RValue a = Reals({1, 2, 3, 4}); CallBuiltin("array_resize", {a, Real(-4)}); std::string s = Compact(a); CallBuiltin("array_resize", {a, Real(6)}); return s + Compact(a); }, "[][u,u,u,u,0,0]"},
        {"set past the end", [] { RValue a = Reals({1, 2, 3}); CallBuiltin("array_set", {a, Real(10), Real(9)}); return std::to_string(a.arr->length) + Compact(a.arr->items[10]); }, "119"},
        {"set_pre and set_post", [] { RValue a = Reals({1, 2}); std::string s = CallShown("array_set_pre", {a, Real(0), Real(5)}); s += CallShown("array_set_post", {a, Real(1), Real(6)}); return s + Compact(a); }, "52[5,6]"},
        {"2D", [] { RValue a = Reals({}); CallBuiltin("array_set_2D", {a, Real(1), Real(2), Real(9)}); return Compact(a) + CallShown("array_get_2D", {a, Real(1), Real(2)}) + CallShown("array_length_2d", {a, Real(1)}); }, "[0,[0,0,9]]93"},
        {"shuffle a window", [] { RValue r = CallBuiltin("array_shuffle", {Reals({0, 1, 2, 3, 4}), Real(3), Real(-2)}); std::sort(r.arr->items, r.arr->items + r.arr->length, [](const RValue& x, const RValue& y) { return x.real < y.real; }); return Compact(r); }, "[2,3]"},
        {"equals", [] { return CallShown("array_equals", {Arr({Real(1), Reals({2, 3})}), Arr({Real(1), Reals({2, 3})})}) + CallShown("array_equals", {Reals({1}), Reals({1, 2})}); }, "10"},
        {"push grows by half", [] { RValue a = Reals({1}); CallBuiltin("array_push", {a, Real(2), Real(3)}); return Compact(a) + std::to_string(a.arr->flags & ARRAY_GROW_BY_HALF); }, "[1,2,3]2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.run()) << c.what;
}


// Lengths reach past the int32 range: the allocation fails with its message
// instead of wrapping.
// A collector pass that has read part of a long array, when a built-in
// then moves the array's items in place past the write barrier, keeps
// every item still in the array: the built-in tells the collector first.
TEST_F(ArrayBuiltins, APassPartwayThroughALongArrayKeepsTheItemsABuiltinMoves)
{
    using Arguments = std::vector<RValue> (*)(const RValue& a);
    // Each built-in carries items from the unread half of the array into the half already read.
    // array_delete, for one, removes exactly the first piece, so the whole second piece slides
    // down into positions the pass will not visit again.
    const std::pair<const char*, Arguments> cases[] = {
        {"array_delete", [](const RValue& a) { return std::vector<RValue>{a, Real(0), Real(kGCArrayPiece)}; }},
        {"array_shift", [](const RValue& a) { return std::vector<RValue>{a}; }},
        {"array_shuffle_ext", [](const RValue& a) { return std::vector<RValue>{a}; }},
        {"array_reverse_ext", [](const RValue& a) { return std::vector<RValue>{a}; }},
    };
    GC_CreateRootHolder();
    GC_SetTargetFrameTime(0);
    for (const auto& [name, arguments] : cases) {
        // The holder is the root that keeps the list reachable. Without it the pass would have no
        // path to the array, and its items could rightly be collected.
        CScriptObject* holder = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        GC_AddRoot(holder);
        RValue list = Arr({});
        // Two pieces are enough for the pass to stop inside the array, with one piece read and one
        // still to come. Each item is a new object referred to by this array, so its survival
        // depends on the collector finding it there.
        for (int i = 0; i < 2 * kGCArrayPiece; ++i) {
            RValue item = MakeValue(RV_OBJECT, 0);
            item.obj = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
            list.arr->Push(&item);
        }
        holder->AddRValue("list", &list, 0);
        // Steps of the least work, a pass due at once.
        g_GC.pacing.allocationRate = 0.0;
        g_GC.pacing.allocationsAtFrame = g_GCSlotTable.allocations;
        g_GC.pacing.youngPassAt = g_GC.pacing.oldPassAt = 0;
        // Collects in small steps until the collector is in the middle of this very array. The
        // bound of 1000 makes a pass that never gets there end in the assertion below and not in
        // an endless loop.
        for (int step = 0; step < 1000 && g_GC.arrayItems.reading != list.arr->holder; ++step) GC_Collect(-1);
        // Without a pass stopped partway the rest would succeed while proving nothing, so the test
        // ends here in that case.
        ASSERT_EQ(g_GC.arrayItems.reading, list.arr->holder) << name;
        // The local reference goes after its last use above. From here on the array is reached
        // through the holder's variable.
        RValue_Free(&list);
        RValue r = CallBuiltin(name, arguments(*holder->GetVariable(Variable_GetOrCreateId("list"))));
        RValue_Free(&r);
        while (g_GC.state == GC_STATE_MARKING) GC_Collect(-1);
        // The snapshot is taken once marking has ended. Items are looked up by address and never
        // dereferenced, so an object that has already been freed is counted as lost without being
        // touched.
        const std::set<const CScriptObject*> table(g_GCSlotTable.entries, g_GCSlotTable.entries + g_GCSlotTable.capacity);
        const ScriptArray* moved = holder->GetVariable(Variable_GetOrCreateId("list"))->arr;
        int32_t lost = 0;
        for (int32_t i = 0; i < moved->length; ++i) lost += table.count(moved->items[i].obj) ? 0 : 1;
        EXPECT_EQ(lost, 0) << name;
        // Once the holder is no longer a root, the full collection can reclaim it and its items
        // before the next built-in is tried.
        GC_RemoveRoot(holder);
        GC_CollectAll();
    }
    // The frame budget is global to the collector, so it is put back for whatever runs after this
    // test.
    GC_SetTargetFrameTime(kGCDefaultBudgetMicros);
}

// The byte counts follow from 16 bytes for each element. Writing index 2147483647 needs 2147483648
// elements, and 2147483648 * 16 = 34359738368. That length is one more than an int32 can hold, so
// a 32-bit sum would turn negative and ask for the wrong size.
TEST_F(ArrayBuiltins, WritesPastTheLargestLengthRaiseTheAllocationFailure)
{
    for (const char* name : {"array_insert", "array_set"}) {
        const std::string message = Raised(name, {Reals({1, 2, 3}), Real(2147483647), Real(9)});
        EXPECT_TRUE(HasMessage(message, "Memory allocation failed: Attempting to allocate 34359738368 bytes")) << name << ": " << message;
    }
    // Two elements copied to index 2147483647 need a length of 2147483649, one element more than
    // above, hence 16 bytes more.
    const std::string copy = Raised("array_copy", {Reals({}), Real(2147483647), Reals({1, 2}), Real(0), Real(2)});
    EXPECT_TRUE(HasMessage(copy, "Memory allocation failed: Attempting to allocate 34359738384 bytes")) << copy;
}

// Leaves its result unwritten, so array_sort finds an undefined answer and raises the I32 message.
// In the array_reduce case the error is raised for the empty array itself.
void NoAnswer(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(ArrayBuiltins, EveryMessage)
{
    RValue frozen = Reals({1});
    // The flag is set directly on the array, which both the array_set and the array_push case
    // share. Each built-in rejects it with a message of its own.
    frozen.arr->flags |= ARRAY_IMMUTABLE;
    StaticString text("x");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // The second number in the range messages is the length, so index 2 fails on two elements.
    // array_set grows an array for an index past the end but rejects -1, while array_set_post
    // rejects both kinds. The texts are matched as the built-ins spell them, including
    // array_get_2d in lower case and the single colon in one of the array_map messages.
    const Case cases[] = {
        {"array_get", {Reals({1, 2}), Real(2)}, "array_get :: Index [2] out of range [2]"},
        {"array_get", {Real(5), Real(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_set", {Reals({1, 2, 3}), Real(-1), Real(0)}, "array_set :: variable Index [-1] out of range [3]"},
        {"array_set_post", {Reals({1}), Real(3), Real(0)}, "array_set_post :: variable Index [3] out of range [1]"},
        {"array_get_2D", {Reals({1, 2}), Real(0), Real(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {Arr({Reals({1, 2})}), Real(0), Real(5)}, "array_get_2d :: variable Index [5] out of range [2]"},
        {"array_set_2D", {Reals({1}), Real(0), Real(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_set", {frozen, Real(0), Real(0)}, "Unable to write to immutable array"},
        {"array_push", {frozen, Real(0)}, "array_push :: argument 0 cannot be an immutable array"},
        {"array_first", {Real(1)}, "array_first :: argument 0 is not an array"},
        {"array_insert", {Reals({1}), Real(0)}, "array_insert :: takes at least 3 arguments."},
        {"array_copy", {Reals({1})}, "array_copy :: takes 5 arguments"},
        {"array_sort", {Reals({1, 2}), text.Value()}, "array_sort :: argument 1 is neither a method or a function"},
        {"array_sort", {Reals({1, 2}), Fn(NoAnswer)}, "I32 argument is undefined"},
        {"array_map", {Reals({1}), text.Value()}, "array_map :: argument 1 is neither a method or a function"},
        {"array_map", {Reals({1})}, "array_map : requires at least 2 arguments"},
        {"array_reduce", {Reals({}), Fn(NoAnswer)}, "array_reduce :: called with both empty array and no initial value"},
        {"array_concat", {Reals({1})}, "array_concat :: needs at least 2 arguments to operate on"},
        {"array_unique", {Arr({Kind(RV_UNSET)})}, "HASH argument is unset"},
    };
    for (const Case& c : cases) {
        const std::string raised = Raised(c.name, c.args);
        EXPECT_TRUE(HasMessage(raised, c.message)) << c.name << ": " << raised;
    }
}

// --- Sorting ------------------------------------------------------------------------

std::function<void(RValue&, RValue*)> g_compare;
// Fn is given a plain function, which cannot carry captured state, so the call is passed on to
// whatever g_compare holds at that moment. Set g_compare before each sort that uses this; args[0]
// and args[1] are the pair to order.
void Compare(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { g_compare(result, args); }

TEST_F(ArrayBuiltins, SortOrdersWithTheEpsilonAndTheComparator)
{
    RValue a = Reals({3, 1.000001, 1, 2});
    CallBuiltin("array_sort", {a, Bool(1)});
    EXPECT_EQ("[1.000001,1,2,3]", Compact(a));  // within the epsilon: equal, kept in order
    // Sorts the result of the first call, not the original order. 1.000001 and 1 still count as
    // equal, so 1.000001 stays in front in the descending order too.
    CallBuiltin("array_sort", {a, Bool(0)});
    EXPECT_EQ("[3,2,1.000001,1]", Compact(a));

    // An answer of 0.5 counts as equal: it is cut to a whole number before its sign is looked at,
    // so the array keeps its order.
    g_compare = [](RValue& r, RValue*) { r = Real(0.5); };
    RValue b = Reals({3, 1, 2});
    CallBuiltin("array_sort", {b, Fn(Compare)});
    EXPECT_EQ("[3,1,2]", Compact(b));

    // A comparator that sorts another array on each call.
    static RValue inner;
    inner = Reals({2, 1});
    // The outer comparison installs a descending comparator, sorts inner with it and then answers
    // for its own pair in ascending order. The inner sort must leave the outer one's state alone:
    // c ends as [1,2], while inner stays [2,1].
    g_compare = [](RValue& r, RValue* args) {
        g_compare = [](RValue& r2, RValue* a2) { r2 = Real(a2[1].real - a2[0].real); };
        CallBuiltin("array_sort", {inner, Fn(Compare)});
        r = Real(args[0].real - args[1].real);
        // Two elements need a single comparison. Any further call would get no answer, which
        // array_sort reports as an undefined argument.
        g_compare = [](RValue&, RValue*) {};
    };
    RValue c = Reals({2, 1});
    CallBuiltin("array_sort", {c, Fn(Compare)});
    EXPECT_EQ("[1,2]", Compact(c));
    EXPECT_EQ("[2,1]", Compact(inner));
}

// Random answers and a comparator that resizes the array being sorted stay
// in bounds and keep every element once (checked for stray accesses and
// leaks under the sanitizers).
TEST_F(ArrayBuiltins, SortSurvivesInconsistentAndMutatingComparators)
{
    static RValue sorted;
    sorted = Reals({});
    // Strings own memory, so an element dropped or kept twice by the sort shows up as a leak or a
    // double release, which plain numbers would hide.
    for (int i = 0; i < 200; ++i) CallBuiltin("array_push", {sorted, Str(std::to_string(i).c_str())});
    srand(7);
    // Answers -1, 0 or 1 without regard to the pair, so they contradict each other. The fixed seed
    // above makes a run repeatable.
    g_compare = [](RValue& r, RValue*) { r = Real(rand() % 3 - 1); };
    CallBuiltin("array_sort", {sorted, Fn(Compare)});
    std::vector<int> seen;
    for (int32_t i = 0; i < sorted.arr->length; ++i) seen.push_back(atoi(sorted.arr->items[i].str->text));
    std::sort(seen.begin(), seen.end());
    // After sorting, place i must hold i. If 5 were lost and 6 kept twice, place 5 would hold 6.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(i, seen[static_cast<size_t>(i)]);

    int calls = 0;
    g_compare = [&calls](RValue& r, RValue*) {
        // Odd calls shrink the array to 10 and even calls grow it to 300, so the array under sort
        // is at times shorter and at times longer than the 200 elements the sort began with.
        CallBuiltin("array_resize", {sorted, Real(++calls % 2 ? 10 : 300)});
        r = Real(rand() % 3 - 1);
    };
    CallBuiltin("array_sort", {sorted, Fn(Compare)});
    // No final order or length is promised here. The check makes sure the comparator, and with it
    // the resizing, really ran.
    EXPECT_GT(calls, 0);
}

TEST_F(ArrayBuiltins, SeededShuffleFollowsTheGeneratorsDraws)
{
    const int n = 6;
    Random_SetSeed(1234);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5};
    // Replays the shuffle by hand: 8 swaps for each of the 5 elements in the window, 40 in all,
    // with two draws for each swap. Changing the number or order of draws in the built-in breaks
    // this test, and would also change what a given seed produces.
    for (int s = 0; s < 8 * (n - 1); ++s) {  // the window 1..5
        // Two declarators are evaluated left to right, so r1 is surely the first draw. As two
        // arguments of one call their order would be open.
        const uint32_t r1 = Random_Next32(), r2 = Random_Next32();
        // The remainder by 5 plus 1 gives positions 1 to 5, so element 0 never moves.
        std::swap(expected[1 + r1 % (n - 1)], expected[1 + r2 % (n - 1)]);
    }
    // The replay has used up draws, so the same seed is set again to give the built-in the same
    // sequence from its start.
    Random_SetSeed(1234);
    RValue a = Reals({0, 1, 2, 3, 4, 5});
    CallBuiltin("array_shuffle_ext", {a, Real(1)});
    for (int i = 0; i < n; ++i) EXPECT_EQ(expected[static_cast<size_t>(i)], a.arr->items[i].real) << i;
}

}  // namespace

}  // namespace array_builtins_test
