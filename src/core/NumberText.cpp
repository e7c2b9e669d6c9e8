#include "core/NumberText.h"

#include "core/RValue.h"
#include "core/UTF8.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

// --- Number to text ---------------------------------------------------------

namespace {

// Splits the library's shortest scientific text D[.DDD]e(+|-)XX, which
// never has trailing zeros, into its digits and d (value = 0.digits x 10^d).
int SplitScientific(const char* p, const char* end, char* digits, int* d)
{
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) digits[n++] = *p;
    }
    digits[n] = '\0';
    const bool negativeExponent = p[1] == '-';
    int e = 0;
    for (p += 2; p < end; ++p) e = e * 10 + (*p - '0');
    *d = (negativeExponent ? -e : e) + 1;
    return n;
}

// Appends with the bound of the layout: false once the text would pass it.
struct LayoutWriter {
    char* at;
    char* limit;  // the last byte, kept for the terminator

    bool Put(char c)
    {
        if (at >= limit) return false;
        *at++ = c;
        return true;
    }
    bool Put(const char* from, const char* to)
    {
        if (to - from > limit - at) return false;
        memcpy(at, from, static_cast<size_t>(to - from));
        at += to - from;
        return true;
    }
    bool Zeros(int count)
    {
        if (count > limit - at) return false;
        memset(at, '0', static_cast<size_t>(count));
        at += count;
        return true;
    }
    bool Decimal(int value)
    {
        char text[12];
        const char* end = std::to_chars(text, text + sizeof text, value).ptr;
        return Put(text, end);
    }
};

bool LayOut(LayoutWriter& w, const char* digits, const char* end, int d, bool negative)
{
    const int n = static_cast<int>(end - digits);
    if (negative && !w.Put('-')) return false;
    if (d < -5 || d > n + 20) {
        if (!w.Put(digits[0])) return false;
        if (n > 1 && !(w.Put('.') && w.Put(digits + 1, end))) return false;
        return w.Put('e') && w.Put(d - 1 < 0 ? '-' : '+') && w.Decimal(std::abs(d - 1));
    }
    if (d > 0) {
        if (d >= n) return w.Put(digits, end) && w.Zeros(d - n);
        return w.Put(digits, digits + d) && w.Put('.') && w.Put(digits + d, end);
    }
    return w.Put('0') && w.Put('.') && w.Zeros(-d) && w.Put(digits, end);
}

}  // namespace

char* JS_NumberToText(char* out, const char* digits, const char* end, int d, bool negative)
{
    if (end - digits + 6 > kNumberLayoutSize) return nullptr;
    LayoutWriter w{out, out + kNumberLayoutSize - 1};
    if (!LayOut(w, digits, end, d, negative)) return nullptr;
    *w.at = '\0';
    return w.at;
}

namespace {

char* Copy(char* out, const char* text)
{
    const size_t n = strlen(text);
    memcpy(out, text, n + 1);
    return out + n;
}

}  // namespace

char* JS_FormatNumber(double value, char* out)
{
    if (std::isnan(value)) return Copy(out, "NaN");
    if (std::isinf(value)) return Copy(out, value < 0 ? "-Infinity" : "Infinity");
    if (value == 0) return Copy(out, "0");
    // From 1e-6 up to 2^53 the layout is plain positional notation, which
    // the library writes with the same shortest digits; above 2^53 its
    // positional form may print exact digits in place of the shortest ones.
    const double magnitude = std::fabs(value);
    if (magnitude < 0x1p53 && value == std::trunc(value)) {
        // Every whole number below 2^53 is its own shortest text.
        char* end = std::to_chars(out, out + kNumberTextSize - 1, static_cast<int64_t>(value)).ptr;
        *end = '\0';
        return end;
    }
    if (magnitude >= 1e-6 && magnitude < 0x1p53) {
        char* end = std::to_chars(out, out + kNumberTextSize - 1, value, std::chars_format::fixed).ptr;
        *end = '\0';
        return end;
    }
    // The library's scientific text is the exponent layout but for the
    // exponent's leading zero (1e-07 for 1e-7); other layouts are built from
    // its digits.
    char* end = std::to_chars(out, out + kNumberTextSize - 1, value, std::chars_format::scientific).ptr;
    char digits[24];
    int d;
    const int n = SplitScientific(out + (value < 0), end, digits, &d);
    if (d < -5 || d > n + 20) {
        char* e = end - (std::abs(d - 1) >= 100 ? 5 : 4);
        if (e[2] == '0') {
            e[2] = e[3];
            --end;
        }
        *end = '\0';
        return end;
    }
    // At most 17 digits and 20 zeros, or 24 characters in the other forms:
    // the layout always fits kNumberTextSize.
    LayoutWriter w{out, out + kNumberTextSize - 1};
    LayOut(w, digits, digits + n, d, value < 0);
    *w.at = '\0';
    return w.at;
}

// --- Text to number ----------------------------------------------------------

bool JS_IsWhiteSpace(int c)
{
    if (c == 32 || (c >= 9 && c <= 13) || c == 160 || c == 0x2028) return true;
    if (c < 161) return false;
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

namespace {

const char* SkipJSWhiteSpace(const char* p)
{
    // ASCII blanks without decoding: the common case.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (static_cast<unsigned char>(*p) < 0x80) return p;
    for (;;) {
        const char* next = p;
        const int c = UTF8_NextChar(&next);
        if (c == 0 || !JS_IsWhiteSpace(c)) return p;
        p = next;
    }
}

bool OnlyJSWhiteSpaceLeft(const char* p) { return *SkipJSWhiteSpace(p) == '\0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of the decimal number [sign] digits [. digits] [e [sign] digits]
// at p, which needs at least one mantissa digit; p when there is none.
const char* DecimalEnd(const char* p)
{
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    for (; IsDigit(*q); ++q) ++digits;
    if (*q == '.') {
        for (++q; IsDigit(*q); ++q) ++digits;
    }
    if (digits == 0) return p;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            q = e;
        }
    }
    return q;
}

// The decimal number [p, end), checked by DecimalEnd. The library's reader
// rounds correctly and needs no locale; it refuses a leading '+' and leaves
// overflow and underflow to the C reader, which gives the infinity or the
// nearest tiny value.
double ReadDecimal(const char* p, const char* end)
{
    const char* from = *p == '+' ? p + 1 : p;
    double d = 0;
    const auto r = std::from_chars(from, end, d);
    if (r.ec == std::errc() && r.ptr == end) return d;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(p, nullptr, c);
}

void SetReal(RValue* out, double d)
{
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
}

void SetHex(RValue* out, uint64_t value, bool keep64)
{
    if (!keep64 && value <= static_cast<uint64_t>(INT32_MAX)) {
        SetReal(out, static_cast<double>(value));
        return;
    }
    out->i64 = static_cast<int64_t>(value);
    out->flags = 0;
    out->kind = RV_INT64;
}

}  // namespace

void JS_StringToNumber(const char* text, bool keep64, RValue* out)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const char* p = text ? SkipJSWhiteSpace(text) : "";
    if (*p == '\0') return SetReal(out, 0.0);

    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        if (HexDigit(*q) < 0) return SetReal(out, kNaN);
        // More than 16 digits saturate rather than wrap.
        uint64_t value = 0;
        for (int d; (d = HexDigit(*q)) >= 0; ++q)
            value = value > (UINT64_MAX >> 4) ? UINT64_MAX : value << 4 | static_cast<uint64_t>(d);
        if (!OnlyJSWhiteSpaceLeft(q)) return SetReal(out, kNaN);
        return SetHex(out, value, keep64);
    }

    const char* signless = (*p == '+' || *p == '-') ? p + 1 : p;
    if (strncmp(signless, "Infinity", 8) == 0) {
        if (!OnlyJSWhiteSpaceLeft(signless + 8)) return SetReal(out, kNaN);
        const double inf = std::numeric_limits<double>::infinity();
        return SetReal(out, *p == '-' ? -inf : inf);
    }

    const char* end = DecimalEnd(p);
    if (end == p || !OnlyJSWhiteSpaceLeft(end)) return SetReal(out, kNaN);
    SetReal(out, ReadDecimal(p, end));
}
