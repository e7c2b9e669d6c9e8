// A growable text that collects console-style output, used to build the
// report of an uncaught script exception.
#pragma once

#include "core/DebugConsole.h"

#include <cstdint>

class ErrorTextBuffer : public IConsoleOutput {
public:
    static constexpr uint32_t kInitialCapacity = 102400;
    static constexpr int kScratchBytes = 16384;

    ErrorTextBuffer();
    ~ErrorTextBuffer() override;
    ErrorTextBuffer(const ErrorTextBuffer&) = delete;
    ErrorTextBuffer& operator=(const ErrorTextBuffer&) = delete;

    bool IsEnabled() override { return true; }
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Appends one formatted piece (at most 16,383 bytes of it).
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int PrintfV(const char* format, va_list args);

    const char* Text() const { return m_text; }
    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
    char* m_text;
    uint32_t m_length = 0;
};
