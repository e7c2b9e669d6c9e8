// Type checks, random numbers, maths, conversions and vectors through the
// registered built-ins.
#include "LibraryFixture.h"

#include "core/Random.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "stdlib/ResourceTables.h"
#include "vm/MathSettings.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace maths_test {

namespace {

using TypeChecks = LibraryTest;
using RandomNumbers = LibraryTest;
using Maths = LibraryTest;

// Checks built-ins mostly through tables: a row holds a name, arguments and the expected outcome,
// and a loop runs the rows through the fixture's Call, Number, Shown or Raised. The random tests
// also work on the global generator g_Random itself, either replaying its raw draws to predict a
// result or comparing its bytes before and after a call. Script hooks, seed hooks and resource
// lookups are global too, so a test that fills them empties them again before it ends. The last
// test needs no function table and calls Reference_IsValid directly.
const char* const kTypeTests[] = {"is_real",      "is_numeric", "is_bool",   "is_array",  "is_string",
                                  "is_ptr",       "is_undefined", "is_int32", "is_int64", "is_struct",
                                  "is_method",    "is_callable", "is_handle", "is_nan",   "is_infinity"};

RValue Struct()
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    RValue v = Undefined();
    RValue_SetObject(&v, s);
    return v;
}

// Stands in for the script table: index 0 exists and no other does. The code pointer is set to
// null even for index 0, so existence is told by the return value alone.
bool ScriptZeroOnly(int32_t index, CCodeObject** code)
{
    *code = nullptr;
    return index == 0;
}

TEST_F(TypeChecks, EveryKindAgainstEveryTest)
{
    VM_Hooks().scriptLookup = ScriptZeroOnly;
    VM_ScriptsChanged();
    StaticString abc("abc"), exponent("1e5");
    RValue array = Undefined();
    Array_CreateReals(&array, 1, 1.0);
    RValue method = Undefined();
    RValue_NewMethod(&method);
    RValue marked = Real(2.0);
    // The mark changes the raw kind but not the number. Its row expects is_numeric to see through
    // the mark and is_real not to.
    marked.kind |= 0x80000000u;  // a number carrying a container mark
    struct Case {
        const char* what;
        RValue value;
        // Names the tests that must answer 1. A test left out of the set must answer 0, so the 17
        // rows and 15 tests make 255 checks, and is_ptr is expected to be 0 throughout.
        std::set<std::string> trueFor;
    };
    // Numbers are callable when they name something: 5 is a registered function, 100000 is script
    // 0, while 100001 and -1 name nothing. Text counts as NaN unless it reads as a number, which
    // is why "abc" and "1e5" differ.
    const Case cases[] = {
        {"real", Real(1.5), {"is_real", "is_numeric", "is_callable"}},
        {"int32", Int32(5), {"is_numeric", "is_int32", "is_callable"}},
        {"int64", Int64(5), {"is_numeric", "is_int64", "is_callable"}},
        {"bool", Bool(1), {"is_numeric", "is_bool", "is_callable"}},
        {"marked real", marked, {"is_numeric", "is_callable"}},
        {"string abc", abc.Value(), {"is_string", "is_nan"}},
        {"string 1e5", exponent.Value(), {"is_string"}},
        {"undefined", Undefined(), {"is_undefined", "is_nan"}},
        {"array", array, {"is_array", "is_nan"}},
        {"struct", Struct(), {"is_struct", "is_nan"}},
        {"method", method, {"is_struct", "is_method", "is_callable", "is_nan"}},
        {"sprite ref", Ref(REFKIND_SPRITE, 2), {"is_numeric", "is_handle"}},
        {"NaN", Real(std::nan("")), {"is_real", "is_numeric", "is_nan"}},
        {"infinity", Real(-INFINITY), {"is_real", "is_numeric", "is_infinity"}},
        {"script 0", Real(100000), {"is_real", "is_numeric", "is_callable"}},
        {"no function", Real(-1), {"is_real", "is_numeric"}},
        {"missing script", Real(100001), {"is_real", "is_numeric"}},
    };
    for (const Case& c : cases)
        for (const char* test : kTypeTests) {
            const RValue r = Call(test, {c.value});
            // Compares the raw kind rather than RValue_GetKind, so a result with extra bits in its
            // kind would fail.
            EXPECT_EQ(RV_BOOL, r.kind) << test;
            EXPECT_EQ(c.trueFor.count(test) ? 1.0 : 0.0, r.real) << test << " of " << c.what;
        }
    RValue_Free(&array);
    // Removes ScriptZeroOnly, which would otherwise go on answering script lookups in later tests.
    VM_ResetHooks();
}

// The integer draw on two raw draws: the first is the low word.
uint64_t Raw63(const RandomState& from)
{
    // The prediction must not use up draws. The generator is put back afterwards, so the built-in
    // called next sees the same two numbers.
    const RandomState saved = g_Random;
    g_Random = from;
    const uint64_t low = Random_Next32();
    const uint64_t high = Random_Next32();
    g_Random = saved;
    // Both words are 64 bits wide, so the shift by 32 is defined. Clearing the top bit leaves 0 to
    // 2^63 - 1: low 1 and high 0x80000000 give 1.
    return ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
}

TEST_F(RandomNumbers, SeedsRestartTheSequenceAndReadBack)
{
    const uint32_t start[16] = {38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 32927, 42028, 6212, 20324, 872, 2886};
    // Moves the generator off its present state, so that the checks below can't pass merely
    // because nothing had been drawn yet.
    Random_Next32();
    EXPECT_EQ(0.0, Number("random_set_seed", {Real(0)}));
    EXPECT_EQ(0, memcmp(start, g_Random.state, sizeof start));
    EXPECT_EQ(0u, g_Random.index);

    Number("random_set_seed", {Real(1234)});
    // Braced initialisers are evaluated from left to right, so the three draws happen in the order
    // written. The second pass must repeat that order, because each draw moves the generator on.
    const double first[3] = {Number("random", {Real(100)}), Number("irandom", {Real(1000)}), Number("random_range", {Real(5), Real(2)})};
    Number("random_set_seed", {Real(1234)});
    EXPECT_EQ(first[0], Number("random", {Real(100)}));
    EXPECT_EQ(first[1], Number("irandom", {Real(1000)}));
    EXPECT_EQ(first[2], Number("random_range", {Real(5), Real(2)}));
    // The bounds were given as 5 and 2, so the range has to be put in order before the draw.
    EXPECT_GE(first[2], 2.0);
    EXPECT_LT(first[2], 5.0);
    // The seed is read after three draws: drawing moves the state but leaves the seed as set.
    EXPECT_EQ(1234.0, Number("random_get_seed"));

    Number("random_set_seed", {Real(-1)});
    // The seed is kept as 32 unsigned bits, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(4294967295.0, Number("random_get_seed"));
    const double seed = Number("randomise");
    EXPECT_EQ(seed, Number("random_get_seed"));
}

TEST_F(RandomNumbers, IntegerDrawsFollowTheFormulaEvenAtTheWidestRanges)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // Turns the 63-bit draw from Raw63 into the value the built-in must return.
        double (*expected)(uint64_t r);
    };
    // The span counts both ends. For irandom(-7) it is 8, so a draw of 10 gives 10 % 8 = 2 and the
    // result -2. For the bounds 9 and -3 it is 13, so a draw of 15 gives -3 + 2 = -1. In the last
    // row 2^64 doesn't fit in 64 bits, so no remainder is taken, and the sum is done unsigned to
    // avoid signed overflow.
    const Case cases[] = {
        {"irandom", {Real(10)}, [](uint64_t r) { return double(r % 11); }},
        {"irandom", {Real(-7)}, [](uint64_t r) { return -double(r % 8); }},
        {"irandom_range", {Real(9), Real(-3)}, [](uint64_t r) { return -3.0 + double(r % 13); }},
        // The span n + 1 overflows signed 64 bits.
        {"irandom", {Int64(kMax)}, [](uint64_t r) { return double(r); }},
        {"irandom", {Int64(kMin)}, [](uint64_t r) { return -double(r); }},
        // The whole range: a span of 2^64.
        {"irandom_range", {Int64(kMin), Int64(kMax)},
         [](uint64_t r) { return double(static_cast<int64_t>(static_cast<uint64_t>(kMin) + r)); }},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 20; ++i) {
            // Has to come before the call, which advances g_Random.
            const double expected = c.expected(Raw63(g_Random));
            EXPECT_EQ(expected, Number(c.name, c.args)) << c.name;
        }
}

TEST_F(RandomNumbers, SmallRangesAreCoveredExactly)
{
    // Comparing whole sets checks both directions: no value outside the range turns up, and with
    // 1000 draws over at most four values a reachable one is practically certain to appear.
    std::set<double> below, range, picks;
    for (int i = 0; i < 1000; ++i) {
        below.insert(Number("irandom", {Real(-3)}));
        range.insert(Number("irandom_range", {Real(5), Real(2)}));
        picks.insert(Number("choose", {Real(7), Real(8), Real(9)}));
    }
    EXPECT_EQ((std::set<double>{-3, -2, -1, 0}), below);
    EXPECT_EQ((std::set<double>{2, 3, 4, 5}), range);
    EXPECT_EQ((std::set<double>{7, 8, 9}), picks);
    EXPECT_EQ(0.0, Number("choose"));
    EXPECT_EQ(0.0, Number("irandom", {Real(0)}));
    // The picked argument keeps its kind: an int64 doesn't turn into a real.
    EXPECT_EQ("int64 6", Shown("choose", {Int64(6)}));
}

TEST_F(RandomNumbers, AReadOnlySeedRefusesEveryReseed)
{
    // What a rollback session answers through the seed hooks.
    static bool readOnly = false;
    // The lambda captures nothing, which works because readOnly is static.
    Random_SeedHooks().isReadOnly = [] { return readOnly; };
    for (const char* name : {"random_set_seed", "randomise", "randomize"}) {
        const std::string message = RaisedBy([&] {
            readOnly = true;
            RValue r = Call(name, {Real(5)});
            RValue_Free(&r);
        });
        EXPECT_NE(std::string::npos, message.find("The random number seed is set to be read-only")) << name;
        // Under quiet errors the call returns and the generator is untouched.
        const RandomState before = g_Random;
        readOnly = true;
        // Suppression is switched on for this one call and off straight after, so that errors in
        // the rest of the test still raise.
        g_ErrorState.suppressed = true;
        RValue r = Call(name, {Real(77)});
        g_ErrorState.suppressed = false;
        readOnly = false;
        // Compares the whole struct, so the stored seed and index are covered along with the state
        // words.
        EXPECT_EQ(0, memcmp(&before, &g_Random, sizeof before)) << name;
        RValue_Free(&r);
    }
    // Unfilled, the seed is never read-only.
    Random_SeedHooks() = {};
    RValue r = Call("random_set_seed", {Real(9)});
    RValue_Free(&r);
    EXPECT_EQ(9u, g_Random.seed);
}

TEST_F(Maths, ResultsAndDomainMessages)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // The loop tells the two apart by prefix, so a result must be written with its kind in
        // front.
        std::string expected;  // a result, or the message raised
    };
    const double nan = std::nan("");
    // Slightly outside a domain is pulled to its edge, so arcsin(1.000001) is pi / 2, while 1.1
    // raises. The degree versions raise the plain name's message. Halves round to the even
    // neighbour. An even count takes the upper middle: the median of 1 to 4 is 3. Clamp applies
    // the upper bound last, so 5 within 3 and 1 gives 1. The y axis points down, so a target at y
    // 10 lies at 270. Angle differences include -180 but not 180.
    const Case cases[] = {
        {"sqrt", {Real(-0.000001)}, "real 0"},
        {"sqrt", {Real(-0.1)}, "Cannot apply sqrt to negative number."},
        {"sqrt", {Real(nan)}, "Cannot apply sqrt to NaN"},
        {"arcsin", {Real(1.000001)}, "real 1.5707963267948966"},
        {"arcsin", {Real(1.1)}, "Error in function arcsin()."},
        {"darcsin", {Real(-1.1)}, "Error in function arcsin()."},
        {"darccos", {Real(-1.1)}, "Error in function arccos()."},
        {"arccos", {Real(nan)}, "Error in function arccos()."},
        {"darccos", {Real(-1)}, "real 180"},
        {"round", {Real(0.5)}, "real 0"},
        {"round", {Real(1.5)}, "real 2"},
        {"round", {Real(2.5)}, "real 2"},
        {"round", {Real(-2.5)}, "real -2"},
        {"sign", {Real(nan)}, "real -1"},
        {"frac", {Real(-2.25)}, "real -0.25"},
        {"min", {Int64(5), Real(7.5)}, "int64 5"},
        {"max", {Real(1), Int32(1)}, "real 1"},
        {"max", {}, "real 0"},
        {"median", {Real(1), Real(2), Real(3), Real(4)}, "real 3"},
        {"median", {Real(9), Real(1), Real(8), Real(2), Real(7), Real(3), Real(6), Real(4), Real(5)}, "real 5"},
        {"mean", {Real(1), Int64(2), Int32(3)}, "real 2"},
        {"clamp", {Real(5), Real(3), Real(1)}, "real 1"},
        {"lerp", {Real(10), Real(20), Real(1.5)}, "real 25"},
        {"point_direction", {Real(0), Real(0), Real(0), Real(10)}, "real 270"},
        {"point_direction", {Real(0), Real(0), Real(10), Real(0)}, "real 0"},
        {"point_direction", {Real(0), Real(0), Real(0), Real(-10)}, "real 90"},
        {"point_direction", {Real(0), Real(0), Real(-10), Real(0)}, "real 180"},
        {"lengthdir_x", {Real(10), Real(90)}, "real 0"},
        {"lengthdir_y", {Real(10), Real(90)}, "real -10"},
        {"angle_difference", {Real(10), Real(350)}, "real 20"},
        {"angle_difference", {Real(350), Real(10)}, "real -20"},
        {"angle_difference", {Real(180), Real(0)}, "real -180"},
        {"point_distance", {Real(0), Real(0), Real(0.1), Real(0.1)}, "real 0.1414213627576828"},  // float32
        {"dot_product", {Real(0.1), Real(0.1), Real(0.1), Real(0.1)}, "real 0.020000000000000004"},
        {"int64", {Real(3.9)}, "int64 3"},
        {"bool", {Real(0.7)}, "bool 1"},
    };
    for (const Case& c : cases) {
        // Searching backwards from position 0 can match only there, so this asks how the text
        // starts. A row expecting another kind, such as a string, would be taken for a message
        // until its prefix is added.
        const bool isMessage = c.expected.rfind("real ", 0) != 0 && c.expected.rfind("int64 ", 0) != 0 &&
                               c.expected.rfind("bool ", 0) != 0;
        if (isMessage) EXPECT_NE(std::string::npos, Raised(c.name, c.args).find(c.expected)) << c.name;
        else EXPECT_EQ(c.expected, Shown(c.name, c.args)) << c.name;
    }
    // Kept out of the table because NaN equals nothing, itself included, and needs its own test.
    EXPECT_TRUE(std::isnan(Number("clamp", {Real(nan), Real(0), Real(1)})));
}

TEST_F(Maths, MeanRefusesTextsThatDoNotStartWithADigit)
{
    StaticString negative("-2"), digits("12");
    // The text counts as 12, so the mean is (1 + 12) / 2. The refusal below numbers arguments from
    // 1, hence "argument 2" for the second.
    EXPECT_EQ(6.5, Number("mean", {Real(1), digits.Value()}));
    const std::string message = Raised("mean", {Real(1), negative.Value()});
    EXPECT_NE(std::string::npos, message.find("mean argument 2 incorrect type (string) expecting a Number (QZGR)"))
        << message;
}

TEST_F(Maths, LengthsSnapToWholeNumbers)
{
    // 3.00003 as a product of the float getter's arguments.
    EXPECT_EQ(3.0, Number("lengthdir_x", {Real(3.00003), Real(0)}));
    // The excess of 0.00005 beyond the whole number is dropped. The next line shows the other
    // side: 2.99999 lies just short of 3 and isn't lifted to it, coming back only rounded to
    // float32.
    EXPECT_EQ(-2.0, Number("lengthdir_x", {Real(-2.00005), Real(0)}));
    EXPECT_EQ(static_cast<double>(2.99999f), Number("lengthdir_x", {Real(2.99999), Real(0)}));
}

TEST_F(Maths, TheEpsilonIsTheInterpretersTolerance)
{
    // Zero isn't stored as such: the tolerance stops at a floor of 1e-11.
    EXPECT_EQ("undefined", Shown("math_set_epsilon", {Real(0)}));
    EXPECT_EQ(1e-11, g_CompareEpsilon);
    EXPECT_EQ(1e-11, Number("math_get_epsilon"));
    // Neither 2 nor -0.5 is taken, and the earlier tolerance stays in force.
    Shown("math_set_epsilon", {Real(2)});
    Shown("math_set_epsilon", {Real(-0.5)});
    EXPECT_EQ(1e-11, g_CompareEpsilon);
    // The sqrt domain follows it.
    EXPECT_NE("", Raised("sqrt", {Real(-0.000001)}));
    // Also moves the global tolerance off 1e-11, under which sqrt(-0.000001) has just been shown
    // to raise.
    Shown("math_set_epsilon", {Real(0.00001)});
    EXPECT_EQ(0.00001, g_CompareEpsilon);
}

// The number of buffer slots reported to the lookup. With 3, indices 0 to 2 are valid.
int32_t g_bufferSize = 3;
void BufferCounts(ResourceCounts* out) { out->allocated = g_bufferSize; }
int32_t LastId() { return 100005; }

TEST(ReferenceIsValid, KindsAndIndices)
{
    // Starts with no lookups, so the kinds not filled below are tested as having none.
    Resource_ResetLookups();
    Resource_Lookup(RESOURCE_BUFFER).counts = BufferCounts;
    Resource_InstanceIds().lastInstanceId = LastId;
    struct Case {
        int32_t kind;
        int32_t index;
        bool valid;
    };
    // An instance passes as the keyword value -4 or as an id from 100000 up to the last one,
    // inclusive; 5 is neither. Surface, map and sprite have no lookup here, so even index 0 is
    // refused, whereas a layer passes without one.
    const Case cases[] = {
        {REFKIND_INSTANCE, -4, true},   {REFKIND_INSTANCE, 100000, true}, {REFKIND_INSTANCE, 100005, true},
        {REFKIND_INSTANCE, 100006, false}, {REFKIND_INSTANCE, 5, false},  {REFKIND_BUFFER, 2, true},
        {REFKIND_BUFFER, 3, false},     {REFKIND_BUFFER, -1, false},      {REFKIND_SURFACE, 0, false},
        {REFKIND_DS_MAP, 0, false},     {REFKIND_SPRITE, 0, false},       {REFKIND_LAYER, 12, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, Reference_IsValid(c.kind, c.index)) << std::hex << c.kind << " " << std::dec << c.index;
    Resource_ResetLookups();
}

}  // namespace

}  // namespace maths_test
