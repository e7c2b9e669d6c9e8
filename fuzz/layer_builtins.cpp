// Hostile calls of the layer built-ins: any of the 226, with fewer
// arguments than registered or one more, of random kinds, over a room
// holding layers and elements of every kind (LayerBuiltinsFuzz_Run in
// tools/builder/LayerBuiltinsFuzz.cpp; the layer tests run it over fixed
// inputs in CI).
#include "builder/LayerBuiltinsFuzz.h"

#include <cstddef>
#include <cstdint>

// One run on no input first: what the engine sets up once and keeps (its
// tables, the loaded game's shared parts) is then not taken for a leak of
// the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LayerBuiltinsFuzz_Run(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LayerBuiltinsFuzz_Run(data, size);
    return 0;
}
