// The growable text buffer in which the text of values is built.
#pragma once

#include <cstdint>

struct RValue;

struct TextBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { Free(); }

    // Makes room for n more bytes after the current length and returns the
    // write position (data + length); the length is left to the caller.
    // Null when the room cannot be had (the allocation failure was raised).
    char* Reserve(int32_t n);

    // Frees the text; capacity and length become 0.
    void Free();

    // Appends the decimal text of the value and a NUL after it; the length
    // counts the digits (and sign) only.
    TextBuffer& AppendInt(int32_t value);

    // Appends the value's text and a NUL after it; the length counts the
    // text only.
    void AppendValue(const RValue* value);
};
