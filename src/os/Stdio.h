// Standard output and error of the platform layer. Writes are unbuffered
// at this level: each call reaches the descriptor before it returns.
#pragma once

#include <cstddef>

namespace os {

// Write all bytes; return 0 on success, -1 when the descriptor refused.
int Stdout_Write(const char* data, size_t length);
int Stderr_Write(const char* data, size_t length);
int Stdout_Flush();

}  // namespace os
