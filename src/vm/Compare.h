// The comparison operator (`set`) of the interpreter.
//
// DoSet (declared with the handler table in vm/Interpreter.h) pops two
// operands and pushes a 4-byte bool. Numbers compare with the game's
// tolerance g_CompareEpsilon; strings by their bytes; arrays, pointers and
// structs by identity; undefined equals only undefined.
#pragma once

#include "vm/MathSettings.h"
#include "vm/Operand.h"

#include <cmath>

namespace vm {

// a compared with b (a the left operand, the one below on the stack) by a
// comparison kind (kCmpLess .. kCmpGreater). The result is a bool operand.
// Strings are read but keep their references.
OpResult Compare_Operands(uint32_t kind, Operand a, Operand b);

// Whether a difference d = a - b satisfies the comparison kind within the
// tolerance eps. d must not be NaN.
inline bool Compare_Delta(uint32_t kind, double d, double eps)
{
    switch (kind) {
    case kCmpLess:
        return d < -eps;
    case kCmpLessEqual:
        return d <= eps;
    case kCmpEqual:
        return d >= -eps && d <= eps;
    case kCmpNotEqual:
        return d < -eps || d > eps;
    case kCmpGreaterEqual:
        return d >= -eps;
    case kCmpGreater:
        return d > eps;
    default:
        return false;
    }
}

// Two reals compared by a comparison kind. Equal values differ by nothing,
// infinities included (inf - inf would be NaN). Two NaNs count as equal; a
// NaN against a number is only not equal.
inline __attribute__((always_inline)) bool Compare_Reals(uint32_t kind, double a, double b)
{
    // The common case first: a difference that is a number (equal finite
    // reals differ by zero).
    const double d = a - b;
    if (__builtin_expect(d == d, 1)) return Compare_Delta(kind, d, g_CompareEpsilon);
    if (a == b) return Compare_Delta(kind, 0.0, g_CompareEpsilon);
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA && nanB) return Compare_Delta(kind, 0.0, g_CompareEpsilon);
    if (nanA || nanB) return kind == kCmpNotEqual;
    return Compare_Delta(kind, d, g_CompareEpsilon);
}

// The fatal message of a failed comparison; null for the conversion
// failures, which are only raised as catchable errors.
const char* Compare_FatalText(const OpResult& result);

}  // namespace vm
