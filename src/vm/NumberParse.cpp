#include "vm/NumberParse.h"

#include "core/Error.h"
#include "core/RValue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <strings.h>

bool g_StrictNumberParsing = true;

namespace {

// --- Integers with digit groups ----------------------------------------------

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct IntRead {
    const char* end;  // the start when nothing was read
    int64_t value;
    bool negative;
};

// The standard text-to-integer reading: leading blanks, a sign, in base 16
// an "0x" prefix when a digit follows it, then digits, saturating at
// [lo, hi]. Kept here rather than calling the C library so that the answer
// does not depend on its version (newer ones also take "0b" in base 2).
IntRead ReadInteger(const char* start, int base, int64_t lo, int64_t hi)
{
    const char* p = start;
    while (IsCSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
    const char* digits = p;
    const uint64_t limit = negative ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
    uint64_t magnitude = 0;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
            magnitude = limit;
        } else {
            magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
    }
    if (p == digits) return {start, 0, false};
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return {p, value, negative};
}

bool StartsGroup(char c, int base)
{
    if (base == 2) return c == '0' || c == '1';
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    return c >= '0' && c <= '9';
}

struct Grouped {
    int64_t value;
    const char* end;
    bool read;  // something was read
};

// v x scale toward zero, saturating at the range of Int.
template <typename Int>
Int ShiftSaturating(Int v, double scale)
{
    // 0 stays 0 however long the group (0 x infinity would be NaN).
    if (v == 0) return 0;
    const double product = static_cast<double>(v) * scale;
    constexpr double limit = -static_cast<double>(std::numeric_limits<Int>::min());  // 2^31 or 2^63
    if (product >= limit) return std::numeric_limits<Int>::max();
    if (product < -limit) return std::numeric_limits<Int>::min();
    return static_cast<Int>(product);
}

// Reads a prefixed or decimal integer with "_" digit groups. Each group
// shifts what was read by its own digit count in the base (in double
// precision, as games have always had it) and adds its value, or subtracts
// it when the first group was negative. Like the first group, the result
// saturates rather than wrapping.
template <typename Int>
Grouped ReadGrouped(const char* text)
{
    int base = 10;
    const char* p = text;
    if (p[0] == '0' && p[1] == 'b') {
        base = 2;
        p += 2;
    } else if (p[0] == '0' && p[1] == 'x') {
        base = 16;
        p += 2;
    }
    constexpr int64_t lo = std::numeric_limits<Int>::min();
    constexpr int64_t hi = std::numeric_limits<Int>::max();
    const IntRead first = ReadInteger(p, base, lo, hi);
    if (first.end == p) return {0, text, false};
    Int v = static_cast<Int>(first.value);
    const char* q = first.end;
    while (*q == '_') {
        while (*q == '_') ++q;
        if (!StartsGroup(*q, base)) break;
        const IntRead group = ReadInteger(q, base, lo, hi);
        const Int shifted =
            ShiftSaturating(v, std::pow(static_cast<double>(base), static_cast<double>(group.end - q)));
        const Int g = static_cast<Int>(group.value);
        if (first.negative ? __builtin_sub_overflow(shifted, g, &v) : __builtin_add_overflow(shifted, g, &v))
            v = first.negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
        q = group.end;
    }
    return {v, q, true};
}

// --- Decimal numbers ---------------------------------------------------------

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

double ReadReal(const char* text, const char** end)
{
    char* e;
    const double d = strtod_l(text, &e, CLocale());
    *end = e;
    return d;
}

}  // namespace

bool String_ToInt32(const char* text, int32_t* out)
{
    *out = 0;
    if (!text) return false;
    const Grouped g = ReadGrouped<int32_t>(text);
    *out = static_cast<int32_t>(g.value);
    return g.read && *g.end == '\0';
}

bool String_ToInt64(const char* text, int64_t* out)
{
    *out = 0;
    if (!text) return false;
    const Grouped g = ReadGrouped<int64_t>(text);
    *out = g.value;
    return g.read && (!g_StrictNumberParsing || *g.end == '\0');
}

bool String_ToReal(const char* text, double* out)
{
    *out = 0.0;
    if (!text) return false;
    if (text[0] == '0' && (text[1] == 'b' || text[1] == 'x')) {
        int64_t v;
        const bool ok = String_ToInt64(text, &v);
        *out = static_cast<double>(v);
        return ok;
    }
    const char* end;
    *out = ReadReal(text, &end);
    if (end == text && strncmp(text, "ref ", 4) == 0) {
        *out = ReadReal(text + 4, &end);
        if (end == text + 4) return false;
    } else if (end == text) {
        return false;
    }
    return !g_StrictNumberParsing || *end == '\0';
}

bool String_ToBool(const char* text, bool* out)
{
    if (!text) return false;
    double d;
    if (String_ToReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool String_ToBoolChecked(const char* text, bool report, bool* failed)
{
    bool value = false;
    if (String_ToBool(text, &value)) return value;
    *failed = true;
    if (report) Error_Raise("unable to convert string \"%s\" to bool", text ? text : "");
    return false;
}
