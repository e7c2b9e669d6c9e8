// FEDS chunks through their loader inside a builder-made container, then
// every stored description looked up. Damaged counts, offsets and texts must
// stop the load cleanly and never read outside the image. Seeds:
// FedsFuzz_Seeds in tools/builder/EffectFuzz.cpp; the effect tests run them
// with every one-word damage.
#include "builder/EffectFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FedsFuzz_Run(data, size);
    return 0;
}
