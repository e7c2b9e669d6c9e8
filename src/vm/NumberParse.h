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

// The script language's own number text and white space live in core.
#include "core/NumberText.h"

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
