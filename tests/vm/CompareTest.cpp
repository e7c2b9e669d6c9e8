/*
 * Checks how two typed stack items compare, with tables giving the expected answer for every row.
 * Most rows go through RunSet, which encodes an instruction, runs DoSet on a fresh stack and looks
 * at the boolean left on top. Operands that must be refused go straight to Compare_Operands, so
 * that the status and the fatal text can be read. The tolerance g_CompareEpsilon is global, and
 * the test that changes it puts the old value back.
 */
#include "vm/Compare.h"

#include "RaiseCapture.h"
#include "TypedStack.h"
#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/MathSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace compare_test {

using namespace vm;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum : uint32_t { LT = kCmpLess, LE = kCmpLessEqual, EQ = kCmpEqual, NE = kCmpNotEqual, GE = kCmpGreaterEqual, GT = kCmpGreater };

// A row reads as a, kind, b: {LT, I(1), I(2), 1} says that 1 < 2 holds.
struct Case {
    uint32_t kind;
    Item a, b;
    int32_t expected;
};

void RunSet(const Case& c)
{
    TypedStack stack;
    // b's type goes first because b is the item on top of the stack. The kind sits in the high
    // byte of the 16-bit field, so a kind of 3 would be stored as 0x0300.
    const uint32_t word = Instr_Make(kOpSet, c.b.type, c.a.type, static_cast<uint16_t>(c.kind << 8));
    stack.Run(DoSet, word, c.a, c.b);
    EXPECT_TRUE(stack.TopIs(B(c.expected))) << "kind " << c.kind << " of " << c.a << " and " << c.b;
}

TEST(Compare, NumbersWithinTheTolerance)
{
    // A gap of 1e-6 counts as equal and one of 1e-4 does not, so 1.000001 <= 1 holds and 0.999999
    // < 1 fails. Equal infinities cannot be settled by the difference, since inf - inf is NaN.
    const Case cases[] = {
        {EQ, R(0.1 + 0.2), R(0.3), 1},
        {EQ, R(1.000001), I(1), 1},
        {GT, R(1.0001), I(1), 1},
        {LE, R(1.000001), I(1), 1},
        {LT, R(0.999999), I(1), 0},
        {LT, I(1), I(2), 1},
        {LE, I(2), I(2), 1},
        {GE, VI(2), VL(3), 0},
        {GT, L(INT64_MAX), I(-1), 1},  // the difference would wrap in 64 bits
        {LT, L(INT64_MIN), L(1), 1},
        {EQ, VB(1), VR(1), 1},
        {LT, VR(1), I(2), 1},
        {EQ, VR(1), VR(1.000001), 1},
        {GT, VR(3), R(2), 1},
        {EQ, B(1), I(1), 1},
        {EQ, R(kInf), R(kInf), 1},
        {LT, R(-kInf), R(kInf), 1},
    };
    for (const Case& c : cases) RunSet(c);
}

TEST(Compare, NaNEqualsOnlyNaN)
{
    // Unlike in IEEE comparison, two NaNs are equal here, which also makes LE hold. Against a
    // number NaN is just unequal: LT and GE both give 0.
    const Case cases[] = {
        {EQ, VR(kNaN), VR(kNaN), 1},
        {LE, R(kNaN), R(kNaN), 1},
        {NE, VR(kNaN), R(1), 1},
        {EQ, R(kNaN), R(1), 0},
        {LT, R(kNaN), I(1), 0},
        {GE, I(1), R(kNaN), 0},
    };
    for (const Case& c : cases) RunSet(c);
}

TEST(Compare, StringsByBytes)
{
    // A string facing a number is parsed first, so "0x10" becomes 16 and is below 17. In the
    // unsigned row 0xC3 is 195, above 'z' at 122; as a signed char it would be -61 and sort below.
    const Case cases[] = {
        {EQ, S("abc"), S("abc"), 1},
        {NE, S("a"), S("b"), 1},
        {LT, S("abc"), S("abd"), 1},
        {LT, S("ab"), S("abc"), 1},
        {GT, S("\xC3\xA9"), S("z"), 1},  // bytes compare unsigned
        {EQ, S(nullptr), S(""), 1},
        {EQ, VS("abc"), R(5), 0},  // not a number: simply different
        {NE, VS("abc"), R(5), 1},
        {EQ, VS("5"), VR(5), 1},
        {LT, VS("0x10"), VI(17), 1},
        {EQ, S("true"), B(1), 1},
        {EQ, S("yes"), B(1), 0},
    };
    for (const Case& c : cases) RunSet(c);
}

// An array value over a new array; every use on the stack takes a reference.
Item ArrayItem(ScriptArray* a)
{
    ScriptArray_AddRef(a);
    RValue v = MakeValue(RV_ARRAY, 0);
    v.arr = a;
    return V(v);
}

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

TEST(Compare, UndefinedAndHandles)
{
    Thread_MarkMainThread();
    ScriptArray* first = Array_Create();
    ScriptArray* second = Array_Create();
    // Arrays compare by identity, so two new ones differ. In the reference row the low 32 bits
    // hold the index 5, and the 1 above them has no effect.
    const Case cases[] = {
        {EQ, VK(RV_UNDEFINED), VK(RV_UNDEFINED), 1},
        {LE, VK(RV_UNDEFINED), VK(RV_UNDEFINED), 1},
        {LT, VK(RV_UNDEFINED), VK(RV_UNDEFINED), 0},
        {EQ, VK(RV_UNDEFINED), VR(0), 0},
        {NE, VR(0), VK(RV_UNDEFINED), 1},
        {GT, VK(RV_UNDEFINED), VR(-1), 0},
        {EQ, ArrayItem(first), ArrayItem(first), 1},
        {NE, ArrayItem(first), ArrayItem(second), 1},
        {EQ, ArrayItem(first), ArrayItem(second), 0},
        {EQ, VK(RV_PTR, Address(first->holder)), VK(RV_OBJECT, Address(first->holder)), 1},  // a struct as its address
        {EQ, VK(RV_REF, (1ll << 32) | 5), VI(5), 1},  // a reference compares as its index
    };
    for (const Case& c : cases) RunSet(c);
}

TEST(Compare, TheToleranceIsTheGames)
{
    // The gap of 0.4 now falls within the tolerance and the gap of 1 does not. A failed
    // expectation does not leave the test, so the restore below still runs.
    const double saved = g_CompareEpsilon;
    g_CompareEpsilon = 0.5;
    RunSet({EQ, R(1), R(1.4), 1});
    RunSet({EQ, I(3), I(4), 0});
    g_CompareEpsilon = saved;
}

TEST(Compare, RefusedOperands)
{
    // The number in "DoSet :1:" tells which operand is malformed, counted from the top of the
    // stack: 1 is b, 2 is a. For strings that do not parse, the status follows the other operand's
    // type.
    struct Refused {
        uint32_t kind;
        Item a, b;
        OpStatus status;
        const char* text;
    } const cases[] = {
        {LT, VK(RV_ARRAY), VK(RV_ARRAY), kOpArrayOrdering, "illegal array use"},
        {GE, VR(1), VK(RV_ARRAY), kOpArrayOrdering, "illegal array use"},
        {EQ, VR(1), VK(RV_NULL), kOpBadMalformed, "DoSet :1: Malformed variable"},
        {EQ, VK(RV_UNSET), VR(1), kOpBadMalformed, "DoSet :2: Malformed variable"},
        {LT, VS("abc"), R(5), kOpParseFloat, nullptr},  // raised as the catchable error alone
        {LT, VS("abc"), I(5), kOpParseInt64, nullptr},
        {GT, B(0), S("maybe"), kOpParseBool, nullptr},
    };
    for (const Refused& c : cases) {
        TypedStack stack;
        stack.Push(c.a);
        stack.Push(c.b);
        const Operand b = Operand_Load(c.b.type, stack.Top());
        // b was pushed last, so a starts beyond it by the stack size of b's type.
        const Operand a = Operand_Load(c.a.type, stack.Top() + kStackSize[c.b.type]);
        const OpResult r = Compare_Operands(c.kind, a, b);
        EXPECT_EQ(r.status, c.status) << c.a << " and " << c.b;
        if (c.text) {
            EXPECT_STREQ(Compare_FatalText(r), c.text);
        } else {
            EXPECT_EQ(Compare_FatalText(r), nullptr);
        }
        // Calling the comparison directly leaves both items on the stack, so they are released
        // here, top first.
        stack.ReleaseItem(c.b.type);
        stack.ReleaseItem(c.a.type);
    }
}

TEST(Compare, OrderingAStringThatIsNoNumberRaisesCatchably)
{
    EXPECT_THAT(RaisedBy([] { RunSet({LT, S("abc"), I(5), 0}); }),
                ::testing::HasSubstr("unable to convert string \"abc\" to int64"));
    // Under the quiet scope the failure is recorded and the handler carries on, so RunSet still
    // finds its 0 on top.
    ErrorQuietScope quiet;
    RunSet({LT, S("abc"), R(5), 0});
    EXPECT_TRUE(quiet.Failed());
}

}  // namespace

}  // namespace compare_test
