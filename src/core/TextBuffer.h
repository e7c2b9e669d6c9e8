// A growable text: builds the text of values and numbers.
#pragma once

#include <cstdint>

struct RValue;

struct TextBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;  // bytes before the terminating NUL

    // Makes room for n more bytes and their terminator; returns the write
    // position (data + length). Grows by half so appends stay cheap.
    char* Reserve(int32_t n);

    // Frees the data and zeroes capacity and length.
    void Free();

    // Appends the value's text; the terminator is not counted in the length.
    void AppendValue(const RValue* value);
};
