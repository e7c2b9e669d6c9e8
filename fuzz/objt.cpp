// OBJT payloads through the object loader inside a builder-made container.
// Damaged payloads must fail cleanly, never read outside the image, loop on
// parents or hang. Seeds: ObjtFuzz_Seeds (tools/builder/ObjtFuzz.cpp); the
// world tests run them with every one-word damage in CI.
#include "builder/ObjtFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ObjtFuzz_Run(data, size);
    return 0;
}
