/*
 * Compares two script operands and leaves a 4-byte bool on the stack. DoSet settles pairs of
 * reals, pairs of int32 and whatever Op_NumbersFast accepts in place, and hands the other pairs to
 * SetSlow, which loads them as operands for Compare_Operands. There Classify sorts each side into
 * a class, and the two classes pick the method: bytes for two strings, the classes alone for
 * undefined, a tolerant difference for numbers. A string facing another class is first read as
 * that class. SetSlow releases the operands only once the comparison has succeeded.
 */
#include "vm/Compare.h"

#include "core/ScriptObject.h"
#include "vm/MathSettings.h"
#include "vm/IntMath.h"
#include "vm/NumberParse.h"
#include "vm/VMHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vm {

namespace {

enum CmpClass : uint8_t { kCReal, kCInt, kCBool, kCString, kCUndefined, kCBad };

// Integers, references (their index) and handles (arrays, pointers,
// structs: their address) compare as 64-bit integers; an instance as its
// id, as it converts to a number.
CmpClass Classify(Operand& x)
{
    // The operand may be rewritten here, because CompareNumbers reads only d for reals and i64 for
    // the rest. Int32 operands are not widened, so they must arrive with i64 already
    // sign-extended.
    switch (x.cls) {
    case kOpdObject:
        if (x.p && static_cast<const CScriptObject*>(x.p)->m_objectKind == OBJECT_KIND_INSTANCE) {
            x = Operand_Int64(VM_InstanceGetId(static_cast<const CScriptObject*>(x.p)));
        }
        // Any other struct, or a null one, keeps its address as the integer.
        return kCInt;
    case kOpdReal:
        return kCReal;
    case kOpdFloat:
        x = Operand_Real(x.f);
        return kCReal;
    case kOpdInt32:
    case kOpdInt64:
    case kOpdArray:
    case kOpdPtr:
        return kCInt;
    case kOpdRef:
        x.i64 = x.i32;
        return kCInt;
    case kOpdBool:
        return kCBool;
    case kOpdString:
    case kOpdVarString:
        return kCString;
    case kOpdUndefined:
        return kCUndefined;
    default:
        return kCBad;
    }
}

bool IsOrdering(uint32_t kind) { return kind != kCmpEqual && kind != kCmpNotEqual; }

// Turns a three-way text result into the answer for the kind; only the sign of c counts, and no
// tolerance applies.
bool FromSign(uint32_t kind, int c)
{
    switch (kind) {
    case kCmpLess:
        return c < 0;
    case kCmpLessEqual:
        return c <= 0;
    case kCmpEqual:
        return c == 0;
    case kCmpNotEqual:
        return c != 0;
    case kCmpGreaterEqual:
        return c >= 0;
    case kCmpGreater:
        return c > 0;
    default:
        return false;
    }
}

// Byte order, unsigned; for equality alone different lengths settle it.
int CompareText(const ScriptString* a, const ScriptString* b, bool equalityOnly)
{
    if (a == b) return 0;
    const int32_t la = Operand_TextLength(a);
    const int32_t lb = Operand_TextLength(b);
    // The 1 only means "different"; it gives no order, so this exit must stay closed to ordering
    // kinds.
    if (equalityOnly && la != lb) return 1;
    const int c = memcmp(Operand_Text(a), Operand_Text(b), static_cast<size_t>(std::min(la, lb)));
    if (c != 0) return c;
    // When the shared bytes agree the shorter text comes first: "ab" against "abc" compares 2
    // equal bytes, then 2 < 3 gives -1.
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// Reads a string operand as the other side's class: a bool against a bool,
// a real against a real, an int64 against integers.
OpStatus ReadStringAs(CmpClass other, Operand& s)
{
    // The operand is overwritten only on success. Undefined must be settled before this call,
    // since the default case would read the text as an int64.
    const char* text = Operand_Text(s.s);
    switch (other) {
    case kCBool: {
        bool b;
        if (!String_ToBool(text, &b)) return kOpParseBool;
        s = Operand_Bool(b);
        return kOpOk;
    }
    case kCReal: {
        double d;
        if (!String_ToReal(text, &d)) return kOpParseFloat;
        s = Operand_Real(d);
        return kOpOk;
    }
    default: {
        int64_t n;
        if (!String_ToInt64(text, &n)) return kOpParseInt64;
        s = Operand_Int64(n);
        return kOpOk;
    }
    }
}

bool CompareNumbers(uint32_t kind, const Operand& a, CmpClass ca, const Operand& b, CmpClass cb)
{
    // Without a real the difference is taken from the 64-bit integers; one real is enough to turn
    // the other side into a double, which rounds integers beyond 2^53.
    if (ca != kCReal && cb != kCReal) return Compare_Delta(kind, DiffAsReal(a.i64, b.i64), g_CompareEpsilon);
    const double ad = ca == kCReal ? a.d : static_cast<double>(a.i64);
    const double bd = cb == kCReal ? b.d : static_cast<double>(b.i64);
    return Compare_Reals(kind, ad, bd);
}

}  // namespace

OpResult Compare_Operands(uint32_t kind, Operand a, Operand b)
{
    // The right operand is classified first, so when both are malformed the error names position
    // 1, the top of the stack.
    CmpClass cb = Classify(b);
    if (cb == kCBad) return Op_Fail(kOpBadMalformed, 1);
    CmpClass ca = Classify(a);
    if (ca == kCBad) return Op_Fail(kOpBadMalformed, 2);
    const bool ordering = IsOrdering(kind);
    // Tested before undefined and strings, so ordering an array fails whatever stands on the other
    // side.
    if (ordering && (a.cls == kOpdArray || b.cls == kOpdArray)) return Op_Fail(kOpArrayOrdering, 0);
    if (ca == kCUndefined || cb == kCUndefined) {
        // Two undefined values count as a zero difference, so equal, <= and >= hold. Against any
        // other class only "not equal" is true, and ordering gives false without an error.
        if (ca == cb) return Op_Ok(Operand_Bool(Compare_Delta(kind, 0.0, g_CompareEpsilon)));
        return Op_Ok(Operand_Bool(kind == kCmpNotEqual));
    }
    if (ca == kCString && cb == kCString) return Op_Ok(Operand_Bool(FromSign(kind, CompareText(a.s, b.s, !ordering))));
    if (ca == kCString || cb == kCString) {
        const bool left = ca == kCString;
        Operand& s = left ? a : b;
        // Kept for the error result, whose message names the string. For example "5" against the
        // real 5.0 becomes 5.0 and is equal, while "abc" < 5.0 fails with kOpParseFloat.
        ScriptString* const text = s.s;
        const OpStatus status = ReadStringAs(left ? cb : ca, s);
        if (status != kOpOk) {
            // Equality needs no number: a string that is none is simply different.
            if (!ordering) return Op_Ok(Operand_Bool(kind == kCmpNotEqual));
            OpResult r = Op_Fail(status, left ? 2 : 1);
            r.value.s = text;
            return r;
        }
        (left ? ca : cb) = Classify(s);
    }
    return Op_Ok(Operand_Bool(CompareNumbers(kind, a, ca, b, cb)));
}

const char* Compare_FatalText(const OpResult& result)
{
    switch (result.status) {
    case kOpBadMalformed:
        return result.position == 2 ? "DoSet :2: Malformed variable" : "DoSet :1: Malformed variable";
    case kOpArrayOrdering:
        return "illegal array use";
    default:
        return nullptr;
    }
}

}  // namespace vm

using namespace vm;

namespace {

// Every pair of operand types other than the fast ones.
__attribute__((noinline)) uint8_t* SetSlow(uint32_t kind, uint32_t types, uint8_t* sp, CExecContext* context)
{
    // The low four bits type the top operand, which is the right one; the next four type the left
    // one below it. Their stack sizes add up to end, just past both.
    const uint32_t t1 = types & 0xF;
    const uint32_t t2 = types >> 4;
    uint8_t* below = sp + kStackSize[t1];
    uint8_t* end = below + kStackSize[t2];
    const OpResult r = Compare_Operands(kind, Operand_Load(t2, below), Operand_Load(t1, sp));
    if (r.status != kOpOk) [[unlikely]] {
        return Op_Failed(context, r, Compare_FatalText(r), {{t1, sp}, {t2, below}}, end, 4);
    }
    // Releasing has to wait until the texts have been compared, and has to come before the result
    // is written, which may overlap the left operand's slot.
    Operand_Release(t1, sp);
    Operand_Release(t2, below);
    StackPut<int32_t>(end - 4, r.value.i32);
    return end - 4;
}

}  // namespace

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, CExecContext* context)
{
    const uint32_t kind = (word >> 8) & 0xF;
    const uint32_t types = (word >> 16) & 0xFF;
    if (types == 0x00) {  // real with real
        // The right real is at sp and the left at sp + 8. Popping 16 bytes and pushing 4 leaves
        // the result at sp + 12.
        const bool r = Compare_Reals(kind, StackGet<double>(sp + 8), StackGet<double>(sp));
        StackPut<int32_t>(sp + 12, r);
        return sp + 12;
    }
    if (types == 0x22) {  // int32 with int32
        // Subtracting in 64 bits avoids overflow: INT32_MIN - 1 is -2147483649, which a double
        // holds exactly.
        const double d = static_cast<double>(int64_t{StackGet<int32_t>(sp + 4)} - StackGet<int32_t>(sp));
        StackPut<int32_t>(sp + 4, Compare_Delta(kind, d, g_CompareEpsilon));
        return sp + 4;
    }
    double a, b;
    uint8_t* end;
    if (Op_NumbersFast(types, sp, &a, &b, &end)) {
        StackPut<int32_t>(end - 4, Compare_Reals(kind, a, b));
        return end - 4;
    }
    return SetSlow(kind, types, sp, context);
}

