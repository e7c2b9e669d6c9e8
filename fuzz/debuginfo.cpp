// Debug-information files (the file beside the game) through the reader, the
// code objects' lines and the debugger's creation code names. A damaged file
// must leave lines unknown, never read outside the image. Seeds:
// DebugInfoFuzz_Seeds (tools/builder/DebugInfoFuzz.cpp), which a test runs
// with every one-word damage in CI.
#include "builder/DebugInfoFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugInfoFuzz_Run(data, size);
    return 0;
}
