// Particle built-ins in hostile sequences (ParticleBuiltinsFuzz_Run in
// tools/builder/ParticleBuiltinsFuzz.cpp).
#include "builder/ParticleBuiltinsFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParticleBuiltinsFuzz_Run(data, size);
    return 0;
}
