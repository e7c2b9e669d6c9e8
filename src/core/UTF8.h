// UTF-8 helpers. All text inside the program is UTF-8.
//
// The routines do not validate: the lead byte alone picks the form (bit 7
// clear: one byte; 11110xxx: four; else bit 5 set: three; else two) and every
// following byte gives its low 6 bits. A sequence cut short by the
// terminating NUL stops there: the missing bits read as zero and nothing
// past the NUL is read.
#pragma once

#include <cstdint>

// Code point of the sequence at p; p stays put.
int UTF8_DecodeChar(const char* p);

// Code point of the sequence at *p; *p moves past it (past the NUL too when
// the text ends there, so loops stop on the 0 this returns).
int UTF8_NextChar(const char** p);
int UTF8_NextChar(char** p);

// Writes the encoding of the code point (1 to 4 bytes, no terminator) and
// returns the byte count. Values above 0xFFFF always take four bytes.
int UTF8_EncodeChar(char* out, uint32_t codePoint);

// Writes encodings one after another; the caller owns the room.
struct UTF8Writer {
    char* cursor;

    void PutChar(uint32_t codePoint) { cursor += UTF8_EncodeChar(cursor, codePoint); }
};

// Number of code points of a NUL-terminated text: the bytes that are not
// continuation bytes (10xxxxxx).
int UTF8_Length(const char* text);

// Case-insensitive order (towlower of the current locale on each code point,
// compared as 16-bit units). The result is the difference of the code points
// as decoded, so "B" sorts before "a".
int UTF8_CompareNoCase(const char* a, const char* b);

// Order of the first n code points, exact (at least one is compared).
int UTF8_CompareN(const char* a, const char* b, int n);

// The code point at p is white space (the NUL is not).
bool UTF8_IsSpaceAt(const char* p);

// The last position holding c1 or c2, or null. The terminator is looked at
// first, so a character 0 finds it.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
inline char* UTF8_FindLastOf(char* text, char c1, char c2)
{
    return const_cast<char*>(UTF8_FindLastOf(static_cast<const char*>(text), c1, c2));
}
