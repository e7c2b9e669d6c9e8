// Polygon hulls of arbitrary points and every query on them (see
// tests/physics/HullFuzz.h).
#include "../tests/physics/HullFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!HullFuzz_Run(data, size)) __builtin_trap();
    return 0;
}
