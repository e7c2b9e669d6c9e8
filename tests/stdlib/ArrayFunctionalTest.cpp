// The higher-order array built-ins through the registered handlers.
#include "ArrayValues.h"

#include <functional>

namespace array_functional_test {

namespace {

using ArrayFunctional = LibraryTest;

// Returns the built-in's result as text, taken before the result is freed, so that several calls
// can be joined into one expected string. Changes to an argument array do not show here.
std::string CallShown(const char* name, std::vector<RValue> args)
{
    RValue r = CallBuiltin(name, std::move(args));
    std::string text = Compact(r);
    RValue_Free(&r);
    return text;
}

// Collects what the callbacks saw, in call order. It outlives a single case, so each case that
// reads it clears it first.
std::string g_log;
void Add(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { r = Real(a[0].real + a[1].real); }
// a[0] is the running total, a[1] the element and a[2] its position. Logging the position shows
// the direction of the walk: backward from 2 over three elements gives "3@2 2@1 1@0 ".
void AddLogged(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    g_log += Compact(a[1]) + "@" + Compact(a[2]) + " ";
    r = Real(a[0].real + a[1].real);
}
// The cast is needed because % does not take a double.
void IsEven(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { r = Bool(static_cast<int>(a[0].real) % 2 == 0); }
void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// The array being walked, kept global because the plain callback below has no other way in that
// its code uses to change it.
RValue g_changing;
// Logs the element and sets the next one to 100.
void ChangeNext(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    g_log += Compact(a[0]) + " ";
    const RValue hundred = Real(100);
    // The check stops the write at the last element, where the next position would lie outside the
    // array. With [1,2,3] the callback sees 1, then the 100 it has just written at 1, then the 100
    // written at 2.
    if (a[1].real + 1 < g_changing.arr->length) g_changing.arr->items[static_cast<int>(a[1].real) + 1] = hundred;
    r = Undefined();
}

TEST_F(ArrayFunctional, EdgesOfEachBuiltin)
{
    struct Case {
        const char* what;
        std::function<std::string()> run;
        const char* expected;
    };
    // On an empty array the search gives -1, any gives 0 and all gives 1, joined as "-101". The
    // in-place forms return how many results they wrote at the front and leave the length and the
    // tail alone: filtering [1,2,3,4] writes 2 and 4 and returns 2, so [2,4,3,4] remains.
    // array_copy_while stops at 5, so the later 6 is not copied even though it is even. The
    // intersection follows the order of the first array and gives the repeated 2 once.
    const Case cases[] = {
        {"find, any, all on empty", [] { return CallShown("array_find_index", {Reals({}), Fn(IsEven)}) + CallShown("array_any", {Reals({}), Fn(IsEven)}) + CallShown("array_all", {Reals({}), Fn(IsEven)}); }, "-101"},
        {"find, any, all", [] { return CallShown("array_find_index", {Reals({1, 4, 6}), Fn(IsEven)}) + CallShown("array_any", {Reals({1, 3}), Fn(IsEven)}) + CallShown("array_all", {Reals({2, 3}), Fn(IsEven)}); }, "100"},
        {"reduce", [] { return CallShown("array_reduce", {Reals({1, 2, 3}), Fn(Add)}) + " " + CallShown("array_reduce", {Reals({1, 2, 3}), Fn(Add), Real(10)}); }, "6 16"},
        {"reduce empty with init", [] { g_log.clear(); return CallShown("array_reduce", {Reals({}), Fn(AddLogged), Real(5)}) + g_log; }, "5"},
        {"reduce backward", [] { g_log.clear(); CallShown("array_reduce", {Reals({1, 2, 3}), Fn(AddLogged), Real(0), Real(2), Real(-3)}); return g_log; }, "3@2 2@1 1@0 "},
        {"filter_ext", [] { RValue a = Reals({1, 2, 3, 4}); std::string n = CallShown("array_filter_ext", {a, Fn(IsEven)}); return n + Compact(a); }, "2[2,4,3,4]"},
        {"filter, copy_while", [] { return CallShown("array_filter", {Reals({1, 2, 3, 4}), Fn(IsEven)}) + CallShown("array_copy_while", {Reals({2, 4, 5, 6}), Fn(IsEven)}); }, "[2,4][2,4]"},
        {"map returning nothing", [] { return CallShown("array_map", {Reals({1, 2}), Fn(Nothing)}); }, "[u,u]"},
        {"map_ext", [] { RValue a = Reals({1, 2, 3}); std::string n = CallShown("array_map_ext", {a, Fn(IsEven), Real(1)}); return n + Compact(a); }, "2[1,1,0]"},
        {"unique", [] { return CallShown("array_unique", {Arr({Real(1), Str("1"), Real(1.0), Bool(1)})}); }, "[1,'1']"},
        {"unique_ext", [] { RValue a = Reals({1, 1, 2, 1, 3}); std::string n = CallShown("array_unique_ext", {a}); return n + Compact(a); }, "3[1,2,3,1,3]"},
        {"reverse", [] { return CallShown("array_reverse", {Reals({1, 2, 3, 4}), Real(1), Real(2)}) + CallShown("array_reverse", {Reals({1, 2, 3, 4}), Real(2), Real(-2)}); }, "[3,2][2,3]"},
        {"reverse_ext", [] { RValue a = Reals({1, 2, 3, 4, 5}); std::string n = CallShown("array_reverse_ext", {a}); return n + Compact(a); }, "5[5,4,3,2,1]"},
        {"intersection", [] { return CallShown("array_intersection", {Reals({1, 2, 2, 3}), Reals({2, 3, 4}), Reals({3, 2})}); }, "[2,3]"},
        {"union, concat", [] { return CallShown("array_union", {Reals({1, 2}), Reals({2, 3, 1})}) + CallShown("array_concat", {Reals({1}), Reals({2, 3})}); }, "[1,2,3][1,2,3]"},
        {"contains_ext", [] { return CallShown("array_contains_ext", {Reals({1, 2, 2}), Reals({1, 2}), Bool(1)}) + CallShown("array_contains_ext", {Reals({1, 2}), Reals({}), Bool(0)}) + CallShown("array_contains_ext", {Reals({5, 2}), Reals({1, 2})}); }, "011"},
        {"searches use the epsilon", [] { return CallShown("array_get_index", {Reals({1, 2.000001}), Real(2)}) + CallShown("array_contains", {Reals({1, 2}), Real(3)}); }, "10"},
        {"later elements changed by the callback", [] { g_log.clear(); g_changing = Reals({1, 2, 3}); CallShown("array_foreach", {g_changing, Fn(ChangeNext)}); return g_log; }, "1 100 100 "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.run()) << c.what;
}

// Keys of de-duplication and the set built-ins are the values' hashes.
TEST_F(ArrayFunctional, KeysOfDuplicatesAndSets)
{
    struct Case {
        std::vector<RValue> values;
        int keys;
    };
    // Equal numbers of different kinds need not share a key: the real 5 and the int32 5 stay
    // apart, while int32 and int64 5 merge, as do the real 1 and true. Two different strings with
    // the same hash count as duplicates, so one of them is dropped. Arrays with equal contents
    // keep separate keys.
    const Case cases[] = {
        {{Real(1), Real(1.0), Bool(1)}, 1},
        {{Real(5), Int32(5)}, 2},
        {{Int32(5), Int64(5)}, 1},
        {{Str("plumless"), Str("buckeroo")}, 1},  // equal CRC-32
        {{Reals({1}), Reals({1})}, 2},            // distinct arrays
    };
    for (const Case& c : cases) {
        RValue a = Reals({});
        for (const RValue& v : c.values) a.arr->Push(&v);
        RValue unique = CallBuiltin("array_unique", {a});
        // A union with an empty array adds no values, so it reduces to de-duplicating a and must
        // give the same count as array_unique.
        RValue united = CallBuiltin("array_union", {a, Reals({})});
        EXPECT_EQ(c.keys, unique.arr->length) << Compact(a);
        EXPECT_EQ(c.keys, united.arr->length) << Compact(a);
    }
}

}  // namespace

}  // namespace array_functional_test
