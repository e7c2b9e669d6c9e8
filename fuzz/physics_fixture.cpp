// Fixture definitions with hostile points, built and stepped
// (PhysicsFixtureFuzz_Run in tools/builder/PhysicsFixtureFuzz.cpp).
#include "builder/PhysicsFixtureFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysicsFixtureFuzz_Run(data, size);
    return 0;
}
