// Integer arithmetic of the script operators with every input defined.
//
// Script integers wrap in two's complement, shift counts are masked to the
// width, and the one quotient that does not fit (the most negative integer
// divided by -1) wraps to itself with remainder 0 instead of trapping.
// Division by zero is the caller's check.
#pragma once

#include <cstdint>

namespace vm {

inline int32_t Wrap32(uint32_t u) { return static_cast<int32_t>(u); }
inline int64_t Wrap64(uint64_t u) { return static_cast<int64_t>(u); }

inline int32_t Add32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Mul32(int32_t a, int32_t b) { return Wrap32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t Neg32(int32_t a) { return Wrap32(0u - static_cast<uint32_t>(a)); }

inline int64_t Add64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t Sub64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t Mul64(int64_t a, int64_t b) { return Wrap64(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t Neg64(int64_t a) { return Wrap64(0ull - static_cast<uint64_t>(a)); }

// Truncating quotient and remainder; b must not be 0.
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Neg32(a) : a / b; }
inline int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Neg64(a) : a / b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Shifts by a count masked to the width; right shifts are arithmetic.
inline int32_t Shl32(int32_t a, int64_t n) { return Wrap32(static_cast<uint32_t>(a) << (n & 31)); }
inline int32_t Shr32(int32_t a, int64_t n) { return a >> (n & 31); }
inline int64_t Shl64(int64_t a, int64_t n) { return Wrap64(static_cast<uint64_t>(a) << (n & 63)); }
inline int64_t Shr64(int64_t a, int64_t n) { return a >> (n & 63); }

// a - b as a double with the sign always right, even where the 64-bit
// difference would wrap.
inline double DiffAsReal(int64_t a, int64_t b)
{
    int64_t d;
    if (__builtin_sub_overflow(a, b, &d)) return static_cast<double>(a) - static_cast<double>(b);
    return static_cast<double>(d);
}

}  // namespace vm
