// Hostile calls of the layer built-ins: any of the 226, with fewer
// arguments than registered or one more, of random kinds, over a room
// holding layers and elements of every kind (LayerBuiltinsFuzz_Run in
// tools/builder/LayerBuiltinsFuzz.cpp; the layer tests run it over fixed
// inputs in CI).
#include "builder/LayerBuiltinsFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LayerBuiltinsFuzz_Run(data, size);
    return 0;
}
