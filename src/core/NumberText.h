// Numbers as script text and script text as numbers.
//
// A double prints as the shortest decimal text that reads back as the same
// double, laid out as scripts expect: plain digits up to 21 integer digits
// (more when the digits run further), "0.000001" down to 1e-6, an exponent
// form such as 1e+21 or 1.25e-10 outside that range.
#pragma once

#include <cstdint>

struct RValue;

// Room the layout may use, terminator included; a longer text is refused.
constexpr int kNumberLayoutSize = 256;
// Room the text of any double needs, terminator included.
constexpr int kNumberTextSize = 48;

// Lays out the digits [digits, end) with decimal exponent d into out
// (kNumberLayoutSize bytes). Returns the end of the text (at its
// terminator), or null when it would not fit.
char* JS_NumberToText(char* out, const char* digits, const char* end, int d, bool negative);

// The whole script text of a double: "NaN", "Infinity", "-Infinity", "0"
// (for both zeros) or the laid-out shortest digits. out holds
// kNumberTextSize bytes. Returns the end of the text.
char* JS_FormatNumber(double value, char* out);

// A decimal digit, 0 to 9, in any locale.
inline bool JS_IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space of the script language: 32, 9-13, 160 and 0x2028, and above
// 160 the code points of the general categories Mc, Zs, Zl, Zp, Cc, Cf, Cs
// and Co.
bool JS_IsWhiteSpace(int codePoint);

// The script language's number conversion of a text: white space around the
// number is allowed; empty or all-blank text is 0; "0x"/"0X" hexadecimal
// (an int64 value unless it fits int32 and keep64 is off); "Infinity" with
// an optional sign; else a decimal number. Anything else is NaN. out must
// hold nothing counted: it is overwritten, not released.
void JS_StringToNumber(const char* text, bool keep64, RValue* out);
