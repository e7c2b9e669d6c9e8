#include "vm/Arithmetic.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/TextBuffer.h"
#include "vm/Conversions.h"
#include "vm/IntMath.h"
#include "vm/NumberParse.h"
#include "vm/RealToInt.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace vm {

namespace {

// --- Messages ----------------------------------------------------------------

// Texts of one operation. bad[position - 1] is indexed by the refused kind:
// pointer, undefined, array, malformed, reference, unset.
struct OpTexts {
    const char* bad[2][6];
    const char* exec;
    const char* stringType;
    const char* stringTypeTop;  // a variable string on top that did not parse
    const char* divideByZero;
};

#define OP_BAD(N, P)                                                                                   \
    {                                                                                                  \
        N P "illegal pointer use", N P "undefined value", N P "illegal array use", N P "Malformed variable", \
            N P "Malformed variable", N P "Malformed variable"                                         \
    }
#define OP_STRING(N) N " :: Execution Engine - Cannot operate on string type"
#define OP_TEXTS(N, EXEC, TOP) \
    {{OP_BAD(N, " :1: "), OP_BAD(N, " :2: ")}, EXEC, OP_STRING(N), TOP, N " :: Divide by zero"}

constexpr OpTexts kTexts[] = {
    // 7 conv: pointers and structs convert; undefined and null only to bool.
    {{{"DoConv :1: Malformed variable", "DoConv :1: illegal undefined/null use", "DoConv :1: illegal array use",
       "DoConv :1: Malformed variable", "DoConv :1: Malformed variable", "DoConv :1: Could not find variable"},
      {}},
     "DoConv :: Execution Error",
     nullptr,
     nullptr,
     nullptr},
    // 8 mul: its texts name no handler; an array below is just malformed.
    {{{"illegal pointer use", "undefined value", "illegal array use", "Variable is malformed", "Variable is malformed",
       "Variable is malformed"},
      {"illegal pointer use", "undefined value", "Variable is malformed", "Variable is malformed",
       "Variable is malformed", "Variable is malformed"}},
     "DoMul :: Execution Error",
     nullptr,
     nullptr,
     nullptr},
    OP_TEXTS("DoDiv", "DoDiv :: Execution Error", "DoDiv :1: Execution Engine - Cannot operate on string type"),
    OP_TEXTS("DoRem", "DoRem :: Execution Error", "DoRem :1: Execution Engine - Cannot operate on string type"),
    OP_TEXTS("DoMod", "DoMod :: Execution Error", nullptr),
    {{OP_BAD("DoAdd", " :1: "), OP_BAD("DoAdd", " :2: ")}, "DoAdd :: Execution Error", nullptr, nullptr, nullptr},
    OP_TEXTS("DoSub", "DoSub:: Execution Error", nullptr),
    OP_TEXTS("DoAnd", "DoAnd :: Execution Error", nullptr),
    OP_TEXTS("DoOr", "DoOr :: Execution Error", nullptr),
    OP_TEXTS("DoXor", "DoXor :: Execution Error", nullptr),
    // 17 neg
    {{{"DoNeg :1: illegal pointer use", "DoNeg :1: undefined value", "DoNeg :1: illegal array use",
       "DoNeg :1: Malformed variable", "DoNeg :1: illegal reference use", "DoNeg :1: Malformed variable"},
      {}},
     "DoNeg :1: Malformed variable",
     OP_STRING("DoNeg"),
     nullptr,
     nullptr},
    // 18 not
    {{{"DoNot :: Malformed variable", "DoNot :: Malformed variable", "DoNot :: illegal array use",
       "DoNot :: Malformed variable", "DoNot :: Malformed variable", "DoNot :: Malformed variable"},
      {}},
     "DoNot :: Malformed variable",
     OP_STRING("DoNot"),
     nullptr,
     nullptr},
    // 19 shl: the top operand's texts carry no number.
    {{OP_BAD("DoShl", " :: "), OP_BAD("DoShl", " :2: ")}, "DoShl :: Execution Error", OP_STRING("DoShl"), nullptr,
     nullptr},
    OP_TEXTS("DoShr", "DoShr :: Execution Error", nullptr),
};

#undef OP_TEXTS
#undef OP_STRING
#undef OP_BAD

constexpr uint32_t kFirstTextOperation = kOperationConv;

// --- Strings -----------------------------------------------------------------

constexpr int64_t kMaxStringBytes = INT32_MAX - 1;

// A new string of n bytes for the caller to fill; it is terminated already.
ScriptString* NewText(int64_t n)
{
    auto* s = static_cast<ScriptString*>(MemoryManager::AllocOrRaise(sizeof(ScriptString), __FILE__, __LINE__, true));
    if (s) ScriptString_InitWithLength(s, static_cast<int32_t>(n));
    return s;
}

OpResult TooLong(int64_t n)
{
    OpResult r = Op_Fail(kOpOutOfMemory, 0);
    r.value.i64 = n + 1;
    return r;
}

OpResult Concat(const ScriptString* a, const ScriptString* b)
{
    const int64_t la = Operand_TextLength(a);
    const int64_t lb = Operand_TextLength(b);
    if (la + lb > kMaxStringBytes) return TooLong(la + lb);
    ScriptString* s = NewText(la + lb);
    if (s && s->text) {
        memcpy(s->text, Operand_Text(a), static_cast<size_t>(la));
        memcpy(s->text + la, Operand_Text(b), static_cast<size_t>(lb));
    }
    return Op_Ok(Operand_String(s));
}

OpResult Repeat(const ScriptString* text, int32_t times)
{
    const int64_t length = Operand_TextLength(text);
    const int64_t total = times > 0 ? times * length : 0;
    if (total > kMaxStringBytes) return TooLong(total);
    ScriptString* s = NewText(total);
    if (s && s->text && total > 0) {
        // Doubling the filled part takes log(n) copies, not n.
        memcpy(s->text, Operand_Text(text), static_cast<size_t>(length));
        for (int64_t filled = length; filled < total; filled *= 2) {
            memcpy(s->text + filled, s->text, static_cast<size_t>(std::min(filled, total - filled)));
        }
    }
    return Op_Ok(Operand_String(s));
}

OpResult FormattedResult(const char* format, ...) __attribute__((format(printf, 1, 2)));
OpResult FormattedResult(const char* format, ...)
{
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return Op_Ok(Operand_String(ScriptString_Create(text)));
}

// --- Operands ------------------------------------------------------------------

OpResult ParseFailed(OpStatus status, const Operand& string, uint8_t position)
{
    OpResult r = Op_Fail(status, position);
    r.value.s = string.s;
    return r;
}

constexpr bool IsBitwise(BinaryOp op) { return op == BinaryOp::And || op == BinaryOp::Or || op == BinaryOp::Xor; }
constexpr bool IsShift(BinaryOp op) { return op == BinaryOp::Shl || op == BinaryOp::Shr; }
constexpr bool TakesStrings(BinaryOp op) { return op == BinaryOp::Add || op == BinaryOp::Mul; }

OpStatus RefusedKind(OperandClass cls)
{
    switch (cls) {
    case kOpdPtr:
        return kOpBadPointer;
    case kOpdUndefined:
        return kOpBadUndefined;
    case kOpdArray:
        return kOpBadArray;
    case kOpdRef:
        return kOpBadReference;
    case kOpdUnset:
        return kOpBadUnset;
    default:
        return kOpBadMalformed;
    }
}

// Gives one operand its working type for a two-operand operation: bools
// count as their number (but two bools meet in logic), variable strings
// are read as reals except by add and mul. Fills r on failure.
bool Prepare(BinaryOp op, Operand& x, uint8_t position, OpResult& r)
{
    switch (x.cls) {
    case kOpdReal:
    case kOpdInt32:
    case kOpdInt64:
    case kOpdBool:
        return true;
    case kOpdString:
        if (TakesStrings(op)) return true;
        r = Op_Fail(kOpStringType, position);
        return false;
    case kOpdVarString: {
        if (TakesStrings(op)) {
            x.cls = kOpdString;
            return true;
        }
        double d;
        if (!String_ToReal(Operand_Text(x.s), &d)) {
            r = ParseFailed(kOpParseFloat, x, position);
            return false;
        }
        x = Operand_Real(d);
        return true;
    }
    case kOpdFloat:
    case kOpdNoValue:
        r = Op_Fail(kOpExecError, 0);
        return false;
    default:
        r = Op_Fail(RefusedKind(x.cls), position);
        return false;
    }
}

inline double AsReal(const Operand& x) { return x.cls == kOpdReal ? x.d : static_cast<double>(x.i64); }
inline int64_t AsInt64(const Operand& x) { return x.cls == kOpdReal ? Real_ToInt64Trunc(x.d) : x.i64; }
inline void BoolToReal(Operand& x)
{
    if (x.cls == kOpdBool) x = Operand_Real(static_cast<double>(x.i64));
}

enum Pair : uint8_t { kPairReal, kPairInt32, kPairInt64 };

// How two numbers meet: in reals when either is one, in 32 bits when both
// are int32, otherwise in 64 bits.
inline Pair NumericPair(const Operand& a, const Operand& b)
{
    if (a.cls == kOpdReal || b.cls == kOpdReal) return kPairReal;
    return a.cls == kOpdInt32 && b.cls == kOpdInt32 ? kPairInt32 : kPairInt64;
}

// --- Two operands -----------------------------------------------------------------

// A number below a string: the string is read (as a real truncated to 32
// bits under a real, as an int64 under an integer) and added.
OpResult AddParsed(const Operand& a, const Operand& b)
{
    const char* text = Operand_Text(b.s);
    if (a.cls == kOpdReal) {
        double d;
        if (!String_ToReal(text, &d)) return ParseFailed(kOpParseFloat, b, 1);
        return Op_Ok(Operand_Real(a.d + Real_ToInt32Trunc(d)));
    }
    int64_t n;
    if (!String_ToInt64(text, &n)) return ParseFailed(kOpParseInt64, b, 1);
    if (a.cls == kOpdInt32) return Op_Ok(Operand_Int32(Add32(a.i32, Wrap32(static_cast<uint32_t>(n)))));
    return Op_Ok(Operand_Int64(Add64(a.i64, n)));
}

inline OpResult Add(const Operand& a, const Operand& b)
{
    if (b.cls == kOpdString) [[unlikely]] {
        if (a.cls == kOpdString) return Concat(a.s, b.s);
        return AddParsed(a, b);
    }
    if (a.cls == kOpdString) return Op_Fail(kOpExecError, 0);
    switch (NumericPair(a, b)) {
    case kPairReal:
        return Op_Ok(Operand_Real(AsReal(a) + AsReal(b)));
    case kPairInt32:
        return Op_Ok(Operand_Int32(Add32(a.i32, b.i32)));
    default:
        return Op_Ok(Operand_Int64(Add64(a.i64, b.i64)));
    }
}

inline OpResult Sub(const Operand& a, const Operand& b)
{
    switch (NumericPair(a, b)) {
    case kPairReal:
        return Op_Ok(Operand_Real(AsReal(a) - AsReal(b)));
    case kPairInt32:
        return Op_Ok(Operand_Int32(Sub32(a.i32, b.i32)));
    default:
        return Op_Ok(Operand_Int64(Sub64(a.i64, b.i64)));
    }
}

inline OpResult Mul(const Operand& a, const Operand& b)
{
    if (b.cls == kOpdString || a.cls == kOpdString) [[unlikely]] {
        // A real or int32 count below a string repeats it.
        if (b.cls != kOpdString || (a.cls != kOpdReal && a.cls != kOpdInt32)) return Op_Fail(kOpExecError, 0);
        return Repeat(b.s, a.cls == kOpdReal ? Real_ToInt32Trunc(a.d) : a.i32);
    }
    switch (NumericPair(a, b)) {
    case kPairReal:
        return Op_Ok(Operand_Real(AsReal(a) * AsReal(b)));
    case kPairInt32:
        return Op_Ok(Operand_Int32(Mul32(a.i32, b.i32)));
    default:
        return Op_Ok(Operand_Int64(Mul64(a.i64, b.i64)));
    }
}

inline OpResult Div(const Operand& a, const Operand& b)
{
    switch (NumericPair(a, b)) {
    case kPairReal:  // no zero check: infinities and NaN are results
        return Op_Ok(Operand_Real(AsReal(a) / AsReal(b)));
    case kPairInt32:
        if (b.i32 == 0) return Op_Fail(kOpDivideByZero, 0);
        return Op_Ok(Operand_Int32(Div32(a.i32, b.i32)));
    default:
        if (b.i64 == 0) return Op_Fail(kOpDivideByZero, 0);
        return Op_Ok(Operand_Int64(Div64(a.i64, b.i64)));
    }
}

// The integer quotient. Reals are truncated to 64 bits, except that an
// int32 below a real divides in 32 bits; the result is real when a real
// took part, except for a real below an int64.
OpResult Rem(const Operand& a, const Operand& b)
{
    if (a.cls == kOpdInt32 && b.cls != kOpdInt64) {
        const int32_t divisor = b.cls == kOpdReal ? Real_ToInt32Trunc(b.d) : b.i32;
        if (divisor == 0) return Op_Fail(kOpDivideByZero, 0);
        const int32_t q = Div32(a.i32, divisor);
        return Op_Ok(b.cls == kOpdReal ? Operand_Real(q) : Operand_Int32(q));
    }
    const int64_t divisor = AsInt64(b);
    if (divisor == 0) return Op_Fail(kOpDivideByZero, 0);
    const int64_t q = Div64(AsInt64(a), divisor);
    const bool real = (a.cls == kOpdReal || b.cls == kOpdReal) && b.cls != kOpdInt64;
    return Op_Ok(real ? Operand_Real(static_cast<double>(q)) : Operand_Int64(q));
}

// The remainder with the sign of a: in floating point when a real takes
// part, where a real divisor below 1e-10 counts as zero.
OpResult Mod(const Operand& a, const Operand& b)
{
    switch (NumericPair(a, b)) {
    case kPairReal: {
        const double divisor = AsReal(b);
        if (b.cls == kOpdReal ? std::fabs(divisor) < 1e-10 : divisor == 0) return Op_Fail(kOpDivideByZero, 0);
        return Op_Ok(Operand_Real(std::fmod(AsReal(a), divisor)));
    }
    case kPairInt32:
        if (b.i32 == 0) return Op_Fail(kOpDivideByZero, 0);
        return Op_Ok(Operand_Int32(Rem32(a.i32, b.i32)));
    default:
        if (b.i64 == 0) return Op_Fail(kOpDivideByZero, 0);
        return Op_Ok(Operand_Int64(Rem64(a.i64, b.i64)));
    }
}

template <BinaryOp OP>
inline int64_t Bitwise(int64_t a, int64_t b)
{
    if constexpr (OP == BinaryOp::And) return a & b;
    if constexpr (OP == BinaryOp::Or) return a | b;
    return a ^ b;
}

// Two bools give a bool; int32 pairs work in 32 bits; anything with an
// int64 gives an int64; reals are truncated to 64 bits and the result is
// real again.
template <BinaryOp OP>
OpResult Logic(Operand a, Operand b)
{
    if (a.cls == kOpdBool && b.cls == kOpdBool) return Op_Ok(Operand_Bool(Bitwise<OP>(a.i64 != 0, b.i64 != 0)));
    BoolToReal(a);
    BoolToReal(b);
    const int64_t r = Bitwise<OP>(AsInt64(a), AsInt64(b));
    if (a.cls == kOpdInt32 && b.cls == kOpdInt32) return Op_Ok(Operand_Int32(static_cast<int32_t>(r)));
    if (a.cls == kOpdInt64 || b.cls == kOpdInt64) return Op_Ok(Operand_Int64(r));
    return Op_Ok(Operand_Real(static_cast<double>(r)));
}

// a shifted by b. An int32 a shifts in 32 bits, anything else in 64; the
// count is masked to the width. shr is arithmetic; bit 15 of the word
// clears the sign bit of the result, and a real shr result reads the bits
// as unsigned.
template <BinaryOp OP>
OpResult Shift(Operand a, Operand b, uint32_t word)
{
    constexpr bool kRight = OP == BinaryOp::Shr;
    if (a.cls == kOpdBool && b.cls == kOpdBool) return Op_Fail(kOpExecError, 0);
    BoolToReal(a);
    BoolToReal(b);
    const int64_t count = AsInt64(b);
    const bool clearSign = kRight && (word & 0x8000u) != 0;
    int64_t bits;
    if (a.cls == kOpdInt32) {
        int32_t r = kRight ? Shr32(a.i32, count) : Shl32(a.i32, count);
        if (clearSign) r &= INT32_MAX;
        if (b.cls == kOpdInt32) return Op_Ok(Operand_Int32(r));
        bits = r;
    } else {
        bits = kRight ? Shr64(AsInt64(a), count) : Shl64(AsInt64(a), count);
        if (clearSign) bits &= INT64_MAX;
    }
    if (a.cls != kOpdReal && b.cls != kOpdReal) return Op_Ok(Operand_Int64(bits));
    return Op_Ok(Operand_Real(kRight ? static_cast<double>(static_cast<uint64_t>(bits)) : static_cast<double>(bits)));
}

template <BinaryOp OP>
inline OpResult Compute(const Operand& a, const Operand& b, uint32_t word)
{
    if constexpr (OP == BinaryOp::Add) return Add(a, b);
    if constexpr (OP == BinaryOp::Sub) return Sub(a, b);
    if constexpr (OP == BinaryOp::Mul) return Mul(a, b);
    if constexpr (OP == BinaryOp::Div) return Div(a, b);
    if constexpr (OP == BinaryOp::Rem) return Rem(a, b);
    if constexpr (OP == BinaryOp::Mod) return Mod(a, b);
    if constexpr (OP == BinaryOp::And || OP == BinaryOp::Or || OP == BinaryOp::Xor) return Logic<OP>(a, b);
    if constexpr (OP == BinaryOp::Shl || OP == BinaryOp::Shr) return Shift<OP>(a, b, word);
}

template <BinaryOp OP>
inline OpResult Binary(Operand a, Operand b, uint32_t word)
{
    OpResult r;
    // The top operand is checked first, as the messages number it 1.
    if (!Prepare(OP, b, 1, r) || !Prepare(OP, a, 2, r)) return r;
    if constexpr (OP == BinaryOp::Mul) {
        // A typed bool is no repeat count: the result would be a string
        // where the declared types promise a number.
        if (a.cls == kOpdBool && b.cls == kOpdString) return Op_Fail(kOpExecError, 0);
    }
    if constexpr (!IsBitwise(OP) && !IsShift(OP)) {
        BoolToReal(a);
        BoolToReal(b);
    }
    return Compute<OP>(a, b, word);
}

}  // namespace

OpResult Arith_Binary(BinaryOp op, Operand a, Operand b, uint32_t word)
{
    switch (op) {
    case BinaryOp::Mul:
        return Binary<BinaryOp::Mul>(a, b, word);
    case BinaryOp::Div:
        return Binary<BinaryOp::Div>(a, b, word);
    case BinaryOp::Rem:
        return Binary<BinaryOp::Rem>(a, b, word);
    case BinaryOp::Mod:
        return Binary<BinaryOp::Mod>(a, b, word);
    case BinaryOp::Add:
        return Binary<BinaryOp::Add>(a, b, word);
    case BinaryOp::Sub:
        return Binary<BinaryOp::Sub>(a, b, word);
    case BinaryOp::And:
        return Binary<BinaryOp::And>(a, b, word);
    case BinaryOp::Or:
        return Binary<BinaryOp::Or>(a, b, word);
    case BinaryOp::Xor:
        return Binary<BinaryOp::Xor>(a, b, word);
    case BinaryOp::Shl:
        return Binary<BinaryOp::Shl>(a, b, word);
    default:
        return Binary<BinaryOp::Shr>(a, b, word);
    }
}

// --- One operand ------------------------------------------------------------------

namespace {

// A string operand of neg and not is read as a real.
bool UnaryParse(Operand& x, OpResult& r)
{
    if (x.cls != kOpdString && x.cls != kOpdVarString) return true;
    double d;
    if (!String_ToReal(Operand_Text(x.s), &d)) {
        r = ParseFailed(kOpParseFloat, x, 1);
        return false;
    }
    x = Operand_Real(d);
    return true;
}

}  // namespace

OpResult Arith_Negate(Operand x)
{
    OpResult r;
    if (!UnaryParse(x, r)) return r;
    switch (x.cls) {
    case kOpdReal:
        return Op_Ok(Operand_Real(-x.d));
    case kOpdFloat: {
        Operand o = x;
        o.f = -x.f;
        return Op_Ok(o);
    }
    case kOpdInt32:
        return Op_Ok(Operand_Int32(Neg32(x.i32)));
    case kOpdInt64:
        return Op_Ok(Operand_Int64(Neg64(x.i64)));
    case kOpdBool: {  // negated as an integer: true gives -1
        Operand o = x;
        o.i64 = Neg64(x.i64);
        return Op_Ok(o);
    }
    default:
        return Op_Fail(RefusedKind(x.cls), 1);
    }
}

OpResult Arith_Not(Operand x)
{
    OpResult r;
    if (!UnaryParse(x, r)) return r;
    switch (x.cls) {
    case kOpdReal:
        return Op_Ok(Operand_Real(static_cast<double>(~Real_ToInt64Trunc(x.d))));
    case kOpdFloat: {
        Operand o = x;
        o.f = static_cast<float>(~Real_ToInt64Trunc(x.f));
        return Op_Ok(o);
    }
    case kOpdInt32:
        return Op_Ok(Operand_Int32(~x.i32));
    case kOpdInt64:
        return Op_Ok(Operand_Int64(~x.i64));
    case kOpdBool:
        return Op_Ok(Operand_Bool(x.i64 == 0));
    default:
        return Op_Fail(RefusedKind(x.cls), 1);
    }
}

// --- Conversion --------------------------------------------------------------------

namespace {

// The row of the conversion table a source takes.
enum ConvRow : uint8_t { kRowReal, kRowInt32, kRowInt64, kRowBool, kRowString, kRowHandle, kRowNothing };

ConvRow RowOf(Operand& x)
{
    switch (x.cls) {
    case kOpdReal:
        return kRowReal;
    case kOpdFloat:
        x = Operand_Real(x.f);
        return kRowReal;
    case kOpdInt32:
        return kRowInt32;
    case kOpdRef:  // a reference converts as its index
        x = Operand_Int32(x.i32);
        return kRowInt32;
    case kOpdInt64:
        return kRowInt64;
    case kOpdBool:
        return kRowBool;
    case kOpdString:
    case kOpdVarString:
        return kRowString;
    case kOpdPtr:
    case kOpdObject:
        return kRowHandle;
    case kOpdUndefined:
    case kOpdNull:
        return kRowNothing;
    default:
        return kRowNothing;
    }
}

OpResult ConvertString(const Operand& x, uint32_t dest)
{
    const char* text = Operand_Text(x.s);
    switch (dest) {
    case kTypeReal: {
        double d;
        if (!String_ToReal(text, &d)) return ParseFailed(kOpParseFloat, x, 1);
        return Op_Ok(Operand_Real(d));
    }
    case kTypeInt32:
    case kTypeInt64: {
        int64_t n;
        if (!String_ToInt64(text, &n)) return ParseFailed(kOpParseInt64, x, 1);
        return Op_Ok(dest == kTypeInt32 ? Operand_Int32(Wrap32(static_cast<uint32_t>(n))) : Operand_Int64(n));
    }
    case kTypeBool: {
        bool b;
        if (!String_ToBool(text, &b)) return ParseFailed(kOpParseBool, x, 1);
        return Op_Ok(Operand_Bool(b));
    }
    default:  // to a variable or a string the reference moves
        return Op_Ok(Operand_String(x.s));
    }
}

// A real truncated to an int32. One that does not fit (NaN, the
// infinities, beyond the range) truncates to the most negative int32, which
// is also the index meaning "no index": used as an index it would stand for
// the whole variable. It becomes the next int32 up, out of range for every
// element access.
int32_t RealToInt32(double d)
{
    const bool fits = d > -2147483649.0 && d < 2147483648.0;
    return fits ? Real_ToInt32Trunc(d) : kNoIndex + 1;
}

OpResult ConvertNumber(ConvRow row, const Operand& x, uint32_t dest)
{
    switch (dest) {
    case kTypeReal:
        return Op_Ok(Operand_Real(row == kRowReal     ? x.d
                                  : row == kRowHandle ? static_cast<double>(static_cast<uint64_t>(x.i64))
                                                      : static_cast<double>(x.i64)));
    case kTypeInt32:
        return Op_Ok(Operand_Int32(row == kRowReal ? RealToInt32(x.d) : Wrap32(static_cast<uint32_t>(x.i64))));
    case kTypeInt64:
        if (row == kRowHandle) return Op_Fail(kOpExecError, 0);
        return Op_Ok(Operand_Int64(row == kRowReal ? Real_ToInt64Trunc(x.d) : x.i64));
    case kTypeBool:
        return Op_Ok(Operand_Bool(row == kRowReal ? x.d > 0.5 : row == kRowHandle ? x.i64 != 0 : x.i64 > 0));
    case kTypeVariable:
        if (row == kRowInt32) return Op_Ok(Operand_Real(x.i32));
        if (row == kRowHandle) return Op_Ok(Operand_Int64(x.i64));
        return Op_Ok(x);
    default:  // kTypeString
        switch (row) {
        case kRowReal:
            return FormattedResult("%g", x.d);
        case kRowInt32:
            return FormattedResult("%d", x.i32);
        case kRowBool:
            return FormattedResult("%s", x.i64 ? "true" : "false");
        default:
            return FormattedResult("%" PRId64, x.i64);
        }
    }
}

}  // namespace

OpResult Arith_Convert(Operand x, uint32_t destType)
{
    switch (x.cls) {
    case kOpdArray:
        return Op_Fail(kOpBadArray, 1);
    case kOpdUnset:
        return Op_Fail(kOpBadUnset, 1);
    case kOpdOther:
        return Op_Fail(kOpBadMalformed, 1);
    case kOpdNoValue:
        return Op_Fail(kOpExecError, 0);
    default:
        break;
    }
    if (destType != kTypeReal && destType != kTypeInt32 && destType != kTypeInt64 && destType != kTypeBool &&
        destType != kTypeVariable && destType != kTypeString) {
        return Op_Fail(kOpExecError, 0);
    }
    const ConvRow row = RowOf(x);
    if (row == kRowNothing) {
        // Undefined and null only say false.
        if (destType == kTypeBool) return Op_Ok(Operand_Bool(false));
        return Op_Fail(kOpBadUndefined, 1);
    }
    if (row == kRowString) return ConvertString(x, destType);
    return ConvertNumber(row, x, destType);
}

const char* Arith_FatalText(uint32_t operation, const OpResult& result)
{
    if (operation < kFirstTextOperation || operation - kFirstTextOperation >= std::size(kTexts)) return nullptr;
    const OpTexts& t = kTexts[operation - kFirstTextOperation];
    const int side = result.position == 2 ? 1 : 0;
    switch (result.status) {
    case kOpOk:
    case kOpOutOfMemory:
        return nullptr;
    case kOpDivideByZero:
        return t.divideByZero ? t.divideByZero : t.exec;
    case kOpStringType:
        return t.stringType ? t.stringType : t.exec;
    case kOpBadPointer:
    case kOpBadUndefined:
    case kOpBadArray:
    case kOpBadMalformed:
    case kOpBadReference:
    case kOpBadUnset: {
        const char* text = t.bad[side][result.status - kOpBadPointer];
        return text ? text : t.exec;
    }
    case kOpParseFloat:
    case kOpParseInt64:
    case kOpParseBool:
        if (result.position == 1 && t.stringTypeTop) return t.stringTypeTop;
        return t.stringType ? t.stringType : t.exec;
    default:
        return t.exec;
    }
}

}  // namespace vm

// --- Handlers -----------------------------------------------------------------------

namespace {

using namespace vm;

// The result slot of a two-operand operation by the declared types: a
// variable when either operand is one; 4 bytes for int32 pairs (and an
// int32 below a string in add) and for two bools in logic; else 8.
int32_t BinarySlotBytes(BinaryOp op, uint32_t t1, uint32_t t2)
{
    if (t1 == kTypeVariable || t2 == kTypeVariable) return sizeof(RValue);
    if (t2 == kTypeInt32 && (t1 == kTypeInt32 || (op == BinaryOp::Add && t1 == kTypeString))) return 4;
    if (IsBitwise(op) && t1 == kTypeBool && t2 == kTypeBool) return 4;
    return 8;
}

template <BinaryOp OP>
constexpr bool kHasFastPaths = OP == BinaryOp::Add || OP == BinaryOp::Sub || OP == BinaryOp::Mul || OP == BinaryOp::Div;

template <BinaryOp OP, class T>
inline T FastApply(T a, T b)
{
    if constexpr (OP == BinaryOp::Add) {
        if constexpr (sizeof(T) == 4) return Add32(a, b);
        else return a + b;
    } else if constexpr (OP == BinaryOp::Sub) {
        if constexpr (sizeof(T) == 4) return Sub32(a, b);
        else return a - b;
    } else if constexpr (OP == BinaryOp::Mul) {
        if constexpr (sizeof(T) == 4) return Mul32(a, b);
        else return a * b;
    } else {
        return a / b;
    }
}

// Every pair of operand types other than the fast ones. Kept out of line
// so that the fast paths need no stack frame.
template <BinaryOp OP>
__attribute__((noinline)) uint8_t* BinarySlow(uint32_t word, uint8_t* sp, CExecContext* context)
{
    const uint32_t t1 = Instr_Type1(word);
    const uint32_t t2 = Instr_Type2(word);
    uint8_t* below = sp + kStackSize[t1];
    uint8_t* end = below + kStackSize[t2];
    // Strings of the second table are not operands of add and mul: their
    // results would not be the strings the declared types promise.
    const bool refused = TakesStrings(OP) && (t1 == kTypeString2 || t2 == kTypeString2);
    const OpResult r = refused ? Op_Fail(kOpExecError, 0) : Binary<OP>(Operand_Load(t2, below), Operand_Load(t1, sp), word);
    if (r.status != kOpOk) [[unlikely]] {
        const uint32_t operation = kOperationMul + static_cast<uint32_t>(OP);
        return Op_Failed(context, r, Arith_FatalText(operation, r), {{t1, sp}, {t2, below}}, end,
                         BinarySlotBytes(OP, t1, t2));
    }
    Operand_Release(t1, sp);
    Operand_Release(t2, below);
    return Operand_Store(r.value, t1 == kTypeVariable || t2 == kTypeVariable, end);
}

template <BinaryOp OP>
inline uint8_t* BinaryHandler(uint32_t word, uint8_t* sp, CExecContext* context)
{
    if constexpr (kHasFastPaths<OP>) {
        double a, b;
        uint8_t* end;
        const uint32_t types = (word >> 16) & 0xFF;
        if (types == 0x22 && OP != BinaryOp::Div) {  // int32 below int32
            StackPut(sp + 4, FastApply<OP>(StackGet<int32_t>(sp + 4), StackGet<int32_t>(sp)));
            return sp + 4;
        }
        if (types == 0x00) {  // real below real
            StackPut(sp + 8, FastApply<OP>(StackGet<double>(sp + 8), StackGet<double>(sp)));
            return sp + 8;
        }
        if (Op_NumbersFast(types, sp, &a, &b, &end)) {
            end -= sizeof(RValue);
            StackPut(end, MakeReal(FastApply<OP>(a, b)));
            return end;
        }
    }
    if constexpr (OP == BinaryOp::Mod) {
        // Two numbers and a divisor that is not (near) zero: what Mod does.
        double a, b;
        uint8_t* end;
        if (Op_NumbersFast((word >> 16) & 0xFF, sp, &a, &b, &end) && std::fabs(b) >= 1e-10) {
            end -= sizeof(RValue);
            StackPut(end, MakeReal(std::fmod(a, b)));
            return end;
        }
    }
    return BinarySlow<OP>(word, sp, context);
}

// neg and not of a variable. Numbers change in place and keep their kind,
// except that not makes a real of a bool; a string becomes a real.
template <bool NOT>
uint8_t* UnaryVariable(uint8_t* sp, CExecContext* context)
{
    constexpr uint32_t kOperation = NOT ? kOperationNot : kOperationNeg;
    RValue v = StackGet<RValue>(sp);
    const Operand x = Operand_FromValue(&v);
    const OpResult r = NOT ? Arith_Not(x) : Arith_Negate(x);
    if (r.status != kOpOk) return Op_Failed(context, r, Arith_FatalText(kOperation, r), {{kTypeVariable, sp}}, sp + sizeof(RValue), sizeof(RValue));
    if (x.cls == kOpdVarString) {
        RValue_Free(&v);
        StackPut(sp, Operand_ToValue(r.value));
        return sp;
    }
    v.i64 = Operand_ToValue(r.value).i64;
    if (NOT && RValue_GetKind(&v) == RV_BOOL) v.kind = (v.kind & ~RV_KIND_MASK) | RV_NUMBER;
    StackPut(sp, v);
    return sp;
}

template <bool NOT>
uint8_t* UnaryHandler(uint32_t word, uint8_t* sp, CExecContext* context)
{
    constexpr uint32_t kOperation = NOT ? kOperationNot : kOperationNeg;
    const uint32_t t = Instr_Type1(word);
    if (!NOT && t == kTypeReal) {  // the sign bit flipped
        StackPut(sp, StackGet<uint64_t>(sp) ^ (1ull << 63));
        return sp;
    }
    if (t == kTypeVariable) return UnaryVariable<NOT>(sp, context);
    const Operand x = Operand_Load(t, sp);
    const OpResult r = NOT ? Arith_Not(x) : Arith_Negate(x);
    uint8_t* end = sp + kStackSize[t];
    // A typed string is read as a real and becomes a variable holding the result.
    const bool wasString = x.cls == kOpdString;
    if (r.status != kOpOk) {
        return Op_Failed(context, r, Arith_FatalText(kOperation, r), {{t, sp}}, end,
                         wasString ? static_cast<int32_t>(sizeof(RValue)) : kStackSize[t]);
    }
    if (wasString) Operand_Release(t, sp);
    return Operand_Store(r.value, wasString, end);
}

}  // namespace

#define ARITH_HANDLER(name, op)                                                              \
    uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)         \
    {                                                                                        \
        return BinaryHandler<BinaryOp::op>(word, sp, context);                               \
    }

ARITH_HANDLER(DoMul, Mul)
ARITH_HANDLER(DoDiv, Div)
ARITH_HANDLER(DoRem, Rem)
ARITH_HANDLER(DoMod, Mod)
ARITH_HANDLER(DoAdd, Add)
ARITH_HANDLER(DoSub, Sub)
ARITH_HANDLER(DoAnd, And)
ARITH_HANDLER(DoOr, Or)
ARITH_HANDLER(DoXor, Xor)
ARITH_HANDLER(DoShl, Shl)
ARITH_HANDLER(DoShr, Shr)

#undef ARITH_HANDLER

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    return UnaryHandler<false>(word, sp, context);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    return UnaryHandler<true>(word, sp, context);
}

namespace {

// A variable holding a struct, a method or an instance converted: never to
// the object's address. An instance gives its id and other objects are
// refused, as the plain conversions do; a bool says whether there is an
// object, a string is the value's text and a variable stays the value.
// Null for any other destination, which the general path refuses.
uint8_t* ConvertObject(uint32_t to, uint8_t* sp)
{
    const RValue v = StackGet<RValue>(sp);
    uint8_t* end = sp + sizeof(RValue);
    switch (to) {
    case kTypeVariable:
        return sp;
    case kTypeReal:
        return Operand_Store(Operand_Real(RValue_ToReal(&v)), false, end);
    case kTypeInt32:
        return Operand_Store(Operand_Int32(RValue_ToInt32(&v)), false, end);
    case kTypeInt64:
        return Operand_Store(Operand_Int64(RValue_ToInt64(&v)), false, end);
    case kTypeBool:
        return Operand_Store(Operand_Bool(RValue_ToBool(&v)), false, end);
    case kTypeString: {
        TextBuffer text;
        text.AppendValue(&v);
        return Operand_Store(Operand_String(ScriptString_Create(text.data ? text.data : "")), false, end);
    }
    default:
        return nullptr;
    }
}

bool HoldsObject(const uint8_t* item)
{
    const RValue v = StackGet<RValue>(item);
    return RValue_GetKind(&v) == RV_OBJECT;
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const uint32_t from = Instr_Type1(word);
    const uint32_t to = Instr_Type2(word);
    uint8_t* end = sp + kStackSize[from];
    if (from == kTypeInt32 && to == kTypeVariable) {  // the most frequent conversion
        StackPut(end - sizeof(RValue), MakeReal(StackGet<int32_t>(sp)));
        return end - sizeof(RValue);
    }
    if (from == kTypeVariable && HoldsObject(sp)) {
        if (uint8_t* top = ConvertObject(to, sp)) return top;
    }
    const Operand x = Operand_Load(from, sp);
    const OpResult r = Arith_Convert(x, to);
    if (r.status != kOpOk) return Op_Failed(context, r, Arith_FatalText(kOperationConv, r), {{from, sp}}, end, kStackSize[to]);
    // A string converted to a variable or a string keeps its reference.
    const bool kept = r.value.cls == kOpdString && (x.cls == kOpdString || x.cls == kOpdVarString) && r.value.s == x.s;
    if (!kept) Operand_Release(from, sp);
    return Operand_Store(r.value, to == kTypeVariable, end);
}
