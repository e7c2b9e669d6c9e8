// Joint built-ins in hostile sequences (PhysicsJointsFuzz_Run in
// tools/builder/PhysicsJointsFuzz.cpp).
#include "builder/PhysicsJointsFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhysicsJointsFuzz_Run(data, size);
    return 0;
}
