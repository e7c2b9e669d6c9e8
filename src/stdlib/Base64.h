// Base64 with the standard alphabet, "=" padding and no line breaks.
#pragma once

#include <cstdint>

// Encodes length bytes into output (terminated). When the text and its
// terminator do not fit capacity, nothing is written and an error is raised.
void base64_encode(const void* bytes, int32_t length, char* output, int32_t capacity);
// The text length that base64_encode writes for length bytes.
int32_t Base64_EncodedLength(int32_t length);
// Decodes up to the first "=" or character outside the alphabet. With
// terminate, at most capacity - 1 bytes and a zero; else at most capacity.
// Returns the bytes stored (without the terminator).
int32_t Base64_Decode(const char* text, int32_t capacity, uint8_t* output, bool terminate);
// The bytes Base64_Decode yields for the whole text; -3 for "".
int32_t Base64_DecodedLength(const char* text);
