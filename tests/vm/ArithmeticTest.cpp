/*
 * Checks the arithmetic, logic, shift and conversion operations of the VM on two levels. For
 * results, typed items are pushed on a TypedStack, the opcode's handler runs with an instruction
 * naming their types, and the top of the stack is compared. For refusals, most tests load the
 * operands from the stack and call the Arith_ functions, which return a status that is turned into
 * the error text without raising it. The last tests cover what surrounds an operation: string
 * references, results under a quiet scope, and errors raised by the handlers themselves.
 */
#include "vm/Arithmetic.h"

#include "RaiseCapture.h"
#include "TypedStack.h"
#include "core/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace arithmetic_test {

using namespace vm;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Also used as an expected result, for 0 / 0, so the comparison of the stack top has to take NaN
// as matching NaN, which == would not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives the handler that belongs to an opcode. An opcode not listed ends up at DoSet, so a new
// operation needs its own case here before it is used in a table.
VMHandler HandlerOf(uint8_t opcode)
{
    switch (opcode) {
    case kOpConv:
        return DoConv;
    case kOpMul:
        return DoMul;
    case kOpDiv:
        return DoDiv;
    case kOpRem:
        return DoRem;
    case kOpMod:
        return DoMod;
    case kOpAdd:
        return DoAdd;
    case kOpSub:
        return DoSub;
    case kOpAnd:
        return DoAnd;
    case kOpOr:
        return DoOr;
    case kOpXor:
        return DoXor;
    case kOpNeg:
        return DoNeg;
    case kOpNot:
        return DoNot;
    case kOpShl:
        return DoShl;
    case kOpShr:
        return DoShr;
    default:
        return DoSet;
    }
}

// The names stand in opcode order starting at kOpConv, with no gaps, because the opcode's distance
// from kOpConv is the index. The argument must lie between conv and set, or the lookup leaves the
// array.
const char* NameOf(uint8_t opcode)
{
    static const char* names[] = {"conv", "mul", "div", "rem", "mod", "add", "sub", "and",
                                  "or",   "xor", "neg", "not", "shl", "shr", "set"};
    return names[opcode - kOpConv];
}

// a (below) op b (top) through the handler.
struct BinaryCase {
    uint8_t opcode;
    Item a, b, expected;
    // The low 16 bits of the instruction. The right shifts set 0x8000 here to ask for a shift
    // without sign; the other cases leave it 0.
    uint16_t low = 0;
};

void RunBinary(const BinaryCase& c)
{
    TypedStack stack;
    // The instruction names the type on top first and the one below second, the reverse of the
    // order in which the items are pushed.
    stack.Run(HandlerOf(c.opcode), Instr_Make(c.opcode, c.b.type, c.a.type, c.low), c.a, c.b);
    EXPECT_TRUE(stack.TopIs(c.expected)) << NameOf(c.opcode) << " of " << c.a << " and " << c.b;
}

// The operands of a value-level test, alive until the end of the scope.
class Operands {
public:
    // Pushes a, then b, and loads both from their places on the stack. The members need this->
    // because the parameters have the same names.
    Operands(const Item& a, const Item& b) : m_ta(a.type), m_tb(b.type)
    {
        m_stack.Push(a);
        m_stack.Push(b);
        this->b = Operand_Load(b.type, m_stack.Top());
        // The stack grows toward lower addresses, so a lies just past b, at the top plus the size
        // of b's type.
        this->a = Operand_Load(a.type, m_stack.Top() + kStackSize[b.type]);
    }
    // Releases from the top down: b was pushed last and has to go first. The types are kept as
    // members because the release has to be told what the entry is.
    ~Operands()
    {
        m_stack.ReleaseItem(m_tb);
        m_stack.ReleaseItem(m_ta);
    }
    Operand a, b;

private:
    TypedStack m_stack;
    uint32_t m_ta, m_tb;
};

// The item below decides how a typed string is read: with 1.5 below, "2.7" is cut to 2 and gives
// 3.5, and with an int64 below, "0x10" is read as 16, so 5 gives 21. Two strings are joined.
// Integers wrap, so INT32_MAX + 1 is INT32_MIN. A variable on either side makes the result a
// variable.
TEST(Arithmetic, AddMixesNumbersAndStrings)
{
    const BinaryCase cases[] = {
        {kOpAdd, VR(1), VS("2"), VR(3)},
        {kOpAdd, I(1), S("2"), I(3)},           // an int32 below a string stays int32
        {kOpAdd, R(1.5), S("2.7"), R(3.5)},     // the string is truncated first
        {kOpAdd, VR(1.5), VS("2.7"), VR(3.5)},
        {kOpAdd, L(5), S("0x10"), L(21)},
        {kOpAdd, S("a"), S("b"), S("ab")},
        {kOpAdd, VS("a"), VS("bc"), VS("abc")},
        {kOpAdd, S(nullptr), S("b"), S("b")},   // a null string counts as empty
        {kOpAdd, I(INT32_MAX), I(1), I(INT32_MIN)},
        {kOpAdd, I(1), L(2), L(3)},
        {kOpAdd, L(INT64_MAX), I(1), L(INT64_MIN)},
        {kOpAdd, VI(2), R(0.5), VR(2.5)},
        {kOpAdd, VI(2), VI(3), VI(5)},
        {kOpAdd, VL(2), VI(3), VL(5)},
        {kOpAdd, VB(1), VR(2), VR(3)},          // a bool is its number
        {kOpAdd, B(1), I(2), R(3)},
    };
    for (const BinaryCase& c : cases) RunBinary(c);
}

// A number below a string in a multiplication is a repeat count, cut to a whole number: 2.9 gives
// two copies, 0 and -1 give an empty string. 65536 * 65536 is 2^32 and wraps to 0. Integer
// division cuts toward zero, and the lowest integer divided by -1 gives itself back, a case plain
// C++ division leaves undefined.
TEST(Arithmetic, SubMulDivByKinds)
{
    const BinaryCase cases[] = {
        {kOpSub, R(1), R(0.25), R(0.75)},
        {kOpSub, I(INT32_MIN), I(1), I(INT32_MAX)},
        {kOpSub, VS("5"), VR(2), VR(3)},  // a variable string is read as a real
        {kOpSub, I(3), L(5), L(-2)},
        {kOpSub, VR(5), I(2), VR(3)},
        {kOpMul, VR(2), VR(3), VR(6)},
        {kOpDiv, VR(1), R(4), VR(0.25)},
        {kOpMul, I(3), S("ab"), S("ababab")},
        {kOpMul, R(2.9), VS("xy"), VS("xyxy")},
        {kOpMul, I(0), S("ab"), S("")},
        {kOpMul, I(-1), S("ab"), S("")},
        {kOpMul, I(65536), I(65536), I(0)},
        {kOpMul, R(1.5), I(2), R(3)},
        {kOpDiv, I(7), I(2), I(3)},
        {kOpDiv, I(-7), I(2), I(-3)},
        {kOpDiv, R(7), I(2), R(3.5)},
        {kOpDiv, R(1), R(0), R(kInf)},  // no zero check in floating point
        {kOpDiv, VR(0), VR(0), VR(kNaN)},
        {kOpDiv, I(INT32_MIN), I(-1), I(INT32_MIN)},
        {kOpDiv, L(INT64_MIN), L(-1), L(INT64_MIN)},
    };
    for (const BinaryCase& c : cases) RunBinary(c);
}

// kOpRem gives the whole quotient and kOpMod the remainder. For rem both sides are cut first: 7
// and 2.5 become 7 / 2 = 3, whereas 7 / 2.5 would give 2. Mod keeps fractions between reals and
// takes the sign of the left side: -7.5 mod 2 is -1.5, and 7 mod -3 is 1. The lowest integers with
// -1 must give a wrapped quotient and remainder 0.
TEST(Arithmetic, RemAndModTruncateTowardZero)
{
    const BinaryCase cases[] = {
        {kOpRem, I(7), I(2), I(3)},
        {kOpRem, R(7.9), I(2), R(3)},
        {kOpRem, R(-7.9), R(2), R(-3)},
        {kOpRem, I(7), R(2.5), R(3)},  // an int32 below a real divides in 32 bits
        {kOpRem, R(7), L(2), L(3)},
        {kOpRem, L(7), R(2), R(3)},
        {kOpRem, I(INT32_MIN), I(-1), I(INT32_MIN)},
        {kOpRem, L(INT64_MIN), I(-1), L(INT64_MIN)},
        {kOpMod, I(-7), I(2), I(-1)},
        {kOpMod, R(-7.5), R(2), R(-1.5)},
        {kOpMod, R(5), R(0.5), R(0)},
        {kOpMod, I(7), L(-3), L(1)},
        {kOpMod, I(INT32_MIN), I(-1), I(0)},
        {kOpMod, L(INT64_MIN), L(-1), L(0)},
    };
    for (const BinaryCase& c : cases) RunBinary(c);
}

// Reals are cut to integers first, so 6.9 or 1 is 7. A count of 33 on an int32 becomes 1, and 65
// on an int64 also becomes 1, while a real is shifted in 64 bits and can take 40. -8 >> 1 is -4;
// with bit 15 set its top bit is cleared, giving 0x7FFFFFFC. As a real result the bits of -4 are
// read as 2^64 - 4.
TEST(Arithmetic, LogicAndShifts)
{
    const BinaryCase cases[] = {
        {kOpAnd, I(6), I(3), I(2)},
        {kOpOr, R(6.9), I(1), R(7)},
        {kOpAnd, B(1), B(0), B(0)},
        {kOpOr, B(1), B(0), B(1)},
        {kOpXor, B(1), B(1), B(0)},
        {kOpXor, L(0xF0), R(255), L(0x0F)},
        {kOpAnd, VR(-1), VI(0xFF), VR(255)},
        {kOpAnd, R(-1), R(3), R(3)},
        {kOpShl, I(1), I(33), I(2)},  // counts are masked to the width
        {kOpShl, I(1), I(31), I(INT32_MIN)},
        {kOpShl, L(1), I(65), L(2)},
        {kOpShl, R(1), I(40), R(1099511627776.0)},
        {kOpShl, I(1), L(2), L(4)},
        {kOpShr, I(-8), I(1), I(-4)},
        {kOpShr, I(-8), I(1), I(0x7FFFFFFC), 0x8000},  // bit 15 clears the sign
        {kOpShr, L(-8), L(1), L(INT64_MAX - 3), 0x8000},
        {kOpShr, R(-8), I(1), R(18446744073709551612.0)},  // real results read the bits unsigned
        {kOpShr, VI(-8), VR(1), VR(18446744073709551612.0)},
    };
    for (const BinaryCase& c : cases) RunBinary(c);
}

// Calls the value-level functions, so the fatal text can be compared without the error being
// raised. In the texts of DoAdd that carry a number, 1 means the top operand and 2 the one below.
TEST(Arithmetic, RefusedOperandsNameTheirOperation)
{
    const RValue ptr = MakeValue(RV_PTR, 0);
    // Rem cuts its divisor first, so 0.5 counts as zero there. Mod keeps it, as 5 mod 0.5 works,
    // but a divisor as small as 1e-11 is also refused as zero.
    struct Case {
        uint8_t opcode;
        Item a, b;
        const char* text;
    } const cases[] = {
        {kOpAdd, VS("2"), VR(1), "DoAdd :: Execution Error"},
        {kOpAdd, VK(RV_UNDEFINED), VR(1), "DoAdd :2: undefined value"},
        {kOpAdd, VR(1), V(ptr), "DoAdd :1: illegal pointer use"},
        {kOpAdd, VK(RV_ARRAY), VR(1), "DoAdd :2: illegal array use"},
        {kOpAdd, VR(1), VK(RV_REF), "DoAdd :1: Malformed variable"},
        {kOpAdd, VK(RV_UNDEFINED), VK(RV_UNSET), "DoAdd :1: Malformed variable"},  // the top is checked first
        {kOpSub, S("a"), R(1), "DoSub :: Execution Engine - Cannot operate on string type"},
        {kOpSub, VR(1), VK(RV_VEC3), "DoSub :1: Malformed variable"},
        {kOpSub, I(1), F(1), "DoSub:: Execution Error"},
        {kOpDiv, I(1), I(0), "DoDiv :: Divide by zero"},
        {kOpDiv, L(1), I(0), "DoDiv :: Divide by zero"},
        {kOpRem, R(5), R(0.5), "DoRem :: Divide by zero"},
        {kOpMod, R(5), R(1e-11), "DoMod :: Divide by zero"},
        {kOpMod, I(5), I(0), "DoMod :: Divide by zero"},
        {kOpMul, VK(RV_ARRAY), VR(1), "Variable is malformed"},
        {kOpMul, VR(1), VK(RV_ARRAY), "illegal array use"},
        {kOpMul, VR(1), VK(RV_UNDEFINED), "undefined value"},
        {kOpMul, S("a"), I(3), "DoMul :: Execution Error"},
        {kOpMul, L(2), S("a"), "DoMul :: Execution Error"},
        {kOpMul, B(1), S("a"), "DoMul :: Execution Error"},
        {kOpShl, V(ptr), I(1), "DoShl :2: illegal pointer use"},
        {kOpShl, I(1), V(ptr), "DoShl :: illegal pointer use"},
        {kOpShl, B(1), B(1), "DoShl :: Execution Error"},
        {kOpShr, VS("x"), I(1), "DoShr :: Execution Engine - Cannot operate on string type"},
        {kOpDiv, VR(1), VS("x"), "DoDiv :1: Execution Engine - Cannot operate on string type"},
        {kOpDiv, VS("x"), VR(1), "DoDiv :: Execution Engine - Cannot operate on string type"},
        {kOpAnd, VR(1), VK(RV_UNDEFINED), "DoAnd :1: undefined value"},
        {kOpOr, VR(1), VK(RV_NULL), "DoOr :1: Malformed variable"},
        {kOpXor, S("1"), I(1), "DoXor :: Execution Engine - Cannot operate on string type"},
    };
    for (const Case& c : cases) {
        Operands o(c.a, c.b);
        // BinaryOp counts from multiplication in the same order as the opcodes, so the distance
        // from kOpMul is the operation; the two lists must stay in step.
        const OpResult r = Arith_Binary(static_cast<BinaryOp>(c.opcode - kOpMul), o.a, o.b);
        EXPECT_NE(r.status, kOpOk) << c.text;
        EXPECT_STREQ(Arith_FatalText(c.opcode, r), c.text) << NameOf(c.opcode) << " of " << c.a << " and " << c.b;
    }
}

// Not flips the bits of the whole part: 5.7 becomes 5 and then -6. A typed bool is switched
// between 0 and 1 instead, but a bool inside a variable is treated as the number 1 and gives the
// real -2. Negating INT32_MIN wraps back to itself.
TEST(Arithmetic, NegAndNotOfEveryType)
{
    struct Case {
        uint8_t opcode;
        Item x, expected;
    } const cases[] = {
        {kOpNeg, R(2), R(-2)},
        {kOpNeg, F(1.5f), F(-1.5f)},
        {kOpNeg, I(INT32_MIN), I(INT32_MIN)},
        {kOpNeg, L(5), L(-5)},
        {kOpNeg, B(1), B(-1)},
        {kOpNeg, VR(2), VR(-2)},
        {kOpNeg, VB(1), VB(-1)},  // in place: still a bool
        {kOpNeg, VI(3), VI(-3)},
        {kOpNeg, VS("2.5"), VR(-2.5)},
        {kOpNeg, S("4"), VR(-4)},  // a typed string becomes a variable
        {kOpNot, R(5.7), R(-6)},
        {kOpNot, F(2.5f), F(-3.0f)},
        {kOpNot, I(0), I(-1)},
        {kOpNot, L(0), L(-1)},
        {kOpNot, B(0), B(1)},
        {kOpNot, B(1), B(0)},
        {kOpNot, VB(1), VR(-2)},
        {kOpNot, VL(0), VL(-1)},
        {kOpNot, VS("1"), VR(-2)},
    };
    for (const Case& c : cases) {
        TypedStack stack;
        stack.Push(c.x);
        // A unary instruction names just one type, and the operand must already be on the stack
        // when the handler runs.
        stack.Run(HandlerOf(c.opcode), Instr_Make(c.opcode, c.x.type));
        EXPECT_TRUE(stack.TopIs(c.expected)) << NameOf(c.opcode) << " of " << c.x;
    }
}

TEST(Arithmetic, RefusedUnaryOperands)
{
    struct Case {
        uint8_t opcode;
        Item x;
        const char* text;
    } const cases[] = {
        {kOpNeg, VK(RV_PTR), "DoNeg :1: illegal pointer use"},
        {kOpNeg, VK(RV_REF), "DoNeg :1: illegal reference use"},
        {kOpNeg, VK(RV_UNDEFINED), "DoNeg :1: undefined value"},
        {kOpNeg, VK(RV_ARRAY), "DoNeg :1: illegal array use"},
        {kOpNeg, VS("x"), "DoNeg :: Execution Engine - Cannot operate on string type"},
        {kOpNot, VK(RV_ARRAY), "DoNot :: illegal array use"},
        {kOpNot, VK(RV_UNDEFINED), "DoNot :: Malformed variable"},
        {kOpNot, VK(RV_PTR), "DoNot :: Malformed variable"},
        {kOpNot, S("x"), "DoNot :: Execution Engine - Cannot operate on string type"},
    };
    for (const Case& c : cases) {
        // The 0 only fills the lower place, since Operands takes a pair; the operand under test is
        // the one on top, o.b.
        Operands o(I(0), c.x);
        // Negation and not have their own functions, because BinaryOp covers only operations with
        // two operands.
        const OpResult r = c.opcode == kOpNeg ? Arith_Negate(o.b) : Arith_Not(o.b);
        EXPECT_STREQ(Arith_FatalText(c.opcode, r), c.text) << c.x;
    }
}

// Reals are cut toward zero for integers and are true only above 0.5. An int64 narrowed to int32
// keeps its low half, so 2^40 + 5 gives 5, and a reference likewise gives its index, 7. Pointers
// are read unsigned, so -1 becomes 2^64 - 1 as a real. A typed bool stays a bool inside a
// variable, but converting a variable bool to variable turns it into the real 1.
TEST(Arithmetic, ConvertFollowsTheTable)
{
    struct Case {
        Item x;
        uint32_t to;
        Item expected;
    } const cases[] = {
        {R(2.7), kTypeInt32, I(2)},
        {R(-2.7), kTypeInt64, L(-2)},
        {R(1e20), kTypeInt32, I(INT32_MIN + 1)},  // out of range: never the no-index mark
        {R(kNaN), kTypeInt64, L(INT64_MIN)},
        {R(0.6), kTypeBool, B(1)},
        {R(0.5), kTypeBool, B(0)},
        {R(2.5), kTypeVariable, VR(2.5)},
        {R(2.5), kTypeString, S("2.5")},
        {F(1.5f), kTypeReal, R(1.5)},
        {I(3), kTypeReal, R(3)},
        {I(-3), kTypeInt64, L(-3)},
        {I(0), kTypeBool, B(0)},
        {I(3), kTypeVariable, VR(3)},
        {I(-3), kTypeString, S("-3")},
        {L((1ll << 40) | 5), kTypeInt32, I(5)},
        {L(7), kTypeVariable, VL(7)},
        {L(-9), kTypeString, S("-9")},
        {B(1), kTypeReal, R(1)},
        {B(1), kTypeString, S("true")},
        {B(0), kTypeString, S("false")},
        {B(1), kTypeVariable, VB(1)},
        {S("0x1F"), kTypeInt32, I(31)},
        {S("2.5"), kTypeReal, R(2.5)},
        {S("12"), kTypeInt64, L(12)},
        {S("true"), kTypeBool, B(1)},
        {S("ab"), kTypeVariable, VS("ab")},
        {VS("3"), kTypeReal, R(3)},
        {VS("ab"), kTypeString, S("ab")},
        {VR(2.5), kTypeInt32, I(2)},
        {VB(1), kTypeVariable, VR(1)},
        {VI(3), kTypeString, S("3")},
        {VK(RV_UNDEFINED), kTypeBool, B(0)},
        {VK(RV_NULL), kTypeBool, B(0)},
        {VK(RV_REF, (4ll << 32) | 7), kTypeInt32, I(7)},
        {VK(RV_PTR, 0x1234), kTypeReal, R(4660)},
        {VK(RV_PTR, -1), kTypeReal, R(18446744073709551615.0)},
        {VK(RV_PTR, 5), kTypeVariable, VL(5)},
        {VK(RV_PTR, 0), kTypeBool, B(0)},
        {VK(RV_PTR, 5), kTypeString, S("5")},
    };
    for (const Case& c : cases) {
        TypedStack stack;
        stack.Push(c.x);
        // Here the first type is the one the item has and the second the one wanted. The cast is
        // needed because the instruction takes its types as bytes.
        stack.Run(DoConv, Instr_Make(kOpConv, c.x.type, static_cast<uint8_t>(c.to)));
        EXPECT_TRUE(stack.TopIs(c.expected)) << "conv of " << c.x << " to " << c.to;
    }
}

// A refusal depends on the pair, not on the source alone: undefined converts to bool but not to
// real, and a pointer converts to real, string, bool and variable but not to int64.
TEST(Arithmetic, RefusedConversions)
{
    struct Case {
        Item x;
        uint32_t to;
        const char* text;
    } const cases[] = {
        {VK(RV_UNDEFINED), kTypeReal, "DoConv :1: illegal undefined/null use"},
        {VK(RV_NULL), kTypeString, "DoConv :1: illegal undefined/null use"},
        {VK(RV_UNSET), kTypeBool, "DoConv :1: Could not find variable"},
        {VK(RV_ARRAY), kTypeVariable, "DoConv :1: illegal array use"},
        {VK(RV_VEC3), kTypeReal, "DoConv :1: Malformed variable"},
        {VK(RV_PTR), kTypeInt64, "DoConv :: Execution Error"},
        {R(1), kTypeFloat, "DoConv :: Execution Error"},
        {S("abc"), kTypeReal, "DoConv :: Execution Error"},  // after the catchable conversion error
    };
    for (const Case& c : cases) {
        Operands o(I(0), c.x);
        // The conversion goes by kOperationConv here, not by kOpConv as in the instructions.
        EXPECT_STREQ(Arith_FatalText(kOperationConv, Arith_Convert(o.b, c.to)), c.text) << c.x;
    }
}

// Strings popped by a handler lose exactly the reference the stack held,
// whether the operation succeeds, keeps the string or fails.
TEST(Arithmetic, HandlersReleaseWhatTheyPop)
{
    // Starts with one reference, so the next line makes two: one that the test keeps and one that
    // the handler must use up.
    ScriptString* s = ScriptString_Create("2");
    ScriptString_AddRef(s);  // ours; the stack gets the other
    // The pointer is set by hand, which adds no reference; the count stays under the test's
    // control.
    RValue var = MakeValue(RV_STRING, 0);
    var.str = s;
    TypedStack add;
    add.Run(DoAdd, Instr_Make(kOpAdd, kTypeVariable, kTypeVariable), VR(1), V(var));
    EXPECT_TRUE(add.TopIs(VR(3)));
    // The count goes from 2 back to 1: a second release would have freed the string under the
    // test, and a missing one would leave 2.
    EXPECT_EQ(s->refCount.load(), 1);

    // Each part hands the stack a fresh reference, because the handler before it consumed the last
    // one.
    ScriptString_AddRef(s);
    TypedStack conv;
    conv.Push(V(var));
    conv.Run(DoConv, Instr_Make(kOpConv, kTypeVariable, kTypeString));
    EXPECT_EQ(vm::StackGet<ScriptString*>(conv.Top()), s);  // the reference moved
    // One reference is the test's and one belongs to the string now on the stack. The conversion
    // neither adds nor drops any, so the stack's share has to be released by hand below.
    EXPECT_EQ(s->refCount.load(), 2);
    conv.ReleaseItem(kTypeString);
    EXPECT_EQ(s->refCount.load(), 1);

    ScriptString_AddRef(s);
    {
        ErrorQuietScope quiet;
        TypedStack sub;
        // The string "2" is read as a number and 5 - 2 gives 3, so this part covers a string that
        // is used up by a successful subtraction.
        sub.Push(I(5));
        sub.Push(V(var));
        sub.Run(DoSub, Instr_Make(kOpSub, kTypeVariable, kTypeInt32));
        EXPECT_FALSE(quiet.Failed());
        EXPECT_TRUE(sub.TopIs(VR(3)));
    }
    EXPECT_EQ(s->refCount.load(), 1);

    ScriptString_AddRef(s);
    {
        ErrorQuietScope quiet;
        TypedStack sub;
        sub.Push(R(5));
        // Pushes the bare pointer, which is how a typed string lies on the stack, as the
        // conversion above showed when it left one there.
        sub.PushRaw(s);
        sub.Run(DoSub, Instr_Make(kOpSub, kTypeString, kTypeReal));  // no string in sub
        EXPECT_TRUE(quiet.Failed());
    }
    // Gives up the reference the test has kept since the string was created.
    ScriptString_Release(s);
}

// After a suppressed failure the stack still has to hold one result of the type the operation
// would have given, so what runs next finds an entry of the expected size: an int32 0 for 1 / 0, a
// variable 0 when a variable took part.
TEST(Arithmetic, SuppressedFailuresLeaveAZeroResult)
{
    // Surrounds the whole loop, so the errors raised inside RunBinary don't leave it.
    ErrorQuietScope quiet;
    const BinaryCase cases[] = {
        {kOpDiv, I(1), I(0), I(0)},
        {kOpAdd, R(1), S("x"), R(0)},
        {kOpMul, VR(1), VK(RV_UNDEFINED), VR(0)},
        {kOpAdd, I(1), S("y"), I(0)},
    };
    for (const BinaryCase& c : cases) RunBinary(c);
    // The scope keeps one mark for everything inside it, so this says that a failure was noted,
    // not how many.
    EXPECT_TRUE(quiet.Failed());
}

// Goes through the handlers again, since it is they that raise what the value-level functions only
// report.
TEST(Arithmetic, HandlersRaiseFatalAndCatchableErrors)
{
    // The stack is created inside the callable, so it is gone before the caught text is compared.
    EXPECT_THAT(RaisedBy([] {
                    TypedStack stack;
                    stack.Run(DoDiv, Instr_Make(kOpDiv, kTypeInt32, kTypeInt32), I(1), I(0));
                }),
                ::testing::HasSubstr("DoDiv :: Divide by zero"));
    EXPECT_THAT(RaisedBy([] {
                    TypedStack stack;
                    stack.Run(DoAdd, Instr_Make(kOpAdd, kTypeString, kTypeReal), R(1), S("x"));
                }),
                ::testing::HasSubstr("unable to convert string \"x\" to float"));
    // Converting to int64 takes whole numbers only: "12" is accepted in the conversion table,
    // while "1.5" is refused and not cut to 1.
    EXPECT_THAT(RaisedBy([] {
                    TypedStack stack;
                    stack.Push(S("1.5"));
                    stack.Run(DoConv, Instr_Make(kOpConv, kTypeString, kTypeInt64));
                }),
                ::testing::HasSubstr("unable to convert string \"1.5\" to int64"));
}

}  // namespace

}  // namespace arithmetic_test
