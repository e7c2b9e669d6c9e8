// Random text as the process status file that "GetUsedMem" reads: the
// reader may not read past the terminator, and what it finds is -1 or a
// whole number of kilobytes.
#include "stdlib/DebugOutput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    const int64_t bytes = DebugEvent_ParseRssAnon(text);
    if (bytes != -1 && (bytes < 0 || bytes % 1024 != 0)) abort();
    free(text);
    return 0;
}
