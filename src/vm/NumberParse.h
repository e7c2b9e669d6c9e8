// Script text to numbers and booleans.
//
// The String_To* readers take a NUL-terminated text and an out value. The
// result is true when a number was read; the out value receives what was
// read even when the result is false (0 when nothing was).
//
// Integer texts: "0b" reads base 2, "0x" base 16 (lower-case prefixes only),
// anything else base 10. Digits may be split into groups by "_": a group
// starts with a digit of the base (upper-case A-F in hexadecimal), so
// 0xFF_FF reads 65535 while 0xff_ff stops before the second ff.
#pragma once

#include <cstdint>

struct RValue;

// The game's strict number parsing option: while on, text left over after
// the number makes String_ToInt64 and String_ToReal fail. On by default.
extern bool g_StrictNumberParsing;

// Always strict: the whole text must be the number. Saturates at the int32
// range.
bool String_ToInt32(const char* text, int32_t* out);
bool String_ToInt64(const char* text, int64_t* out);

// "0b" and "0x" texts as String_ToInt64; other texts in decimal or exponent
// notation (no "_" groups). A text that reads nothing and starts "ref " (the
// text of a typed reference) reads the number after it.
bool String_ToReal(const char* text, double* out);

// A number (String_ToReal) gives value > 0.5; else "true" or "false" in any
// case. Anything else fails and leaves *out alone.
bool String_ToBool(const char* text, bool* out);

// As String_ToBool; a text that is neither sets *failed and, when report is
// set, raises "unable to convert string \"%s\" to bool". Returns the value
// (false on failure).
bool String_ToBoolChecked(const char* text, bool report, bool* failed);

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
