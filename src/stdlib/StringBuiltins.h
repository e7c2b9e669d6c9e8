// The string built-ins: UTF-8 text with 1-based character positions, a
// character's width read from its first byte alone. Stepping never passes
// the terminator, so a text that ends inside a character is safe.
#pragma once

#include "core/RValue.h"

#include <cstddef>
#include <string>

// Bytes of the character whose first byte is b: 1 below 0x80, 4 for
// 11110xxx, else 3 when bit 0x20 is set and 2 when it is clear.
inline int Text_CharWidth(unsigned char b)
{
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    return (b & 0x20) ? 3 : 2;
}

// The start of the next character, stopping at the terminator.
inline const char* Text_Next(const char* p)
{
    if (!*p) return p;
    const int width = Text_CharWidth(static_cast<unsigned char>(*p++));
    for (int i = 1; i < width && *p; ++i) ++p;
    return p;
}

// Steps over up to n characters; *taken (when given) counts those stepped.
const char* Text_Skip(const char* p, int64_t n, int64_t* taken = nullptr);

// Makes result (which holds nothing to release) a new string of the n
// bytes at text. Past the largest string the allocation failure is raised.
void Result_Text(RValue& result, const char* text, size_t n);
inline void Result_Text(RValue& result, const std::string& text) { Result_Text(result, text.data(), text.size()); }

void InitStringFunctions();
// Trimming, splitting, joining, concatenation and string_foreach.
void InitStringSplitJoinFunctions();
