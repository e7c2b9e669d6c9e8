// PSEM, PSYS and EMBI chunks through their loaders inside a builder-made
// container, then a system started from every asset, stepped, burst, and
// the shapes looked up among the embedded images. Damaged chunks must fail
// cleanly and never read outside the image. Seeds: ParticleFuzz_Seeds in
// tools/builder/ParticleFuzz.cpp; the particle tests run them with every
// one-word damage.
#include "builder/ParticleFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParticleFuzz_Run(data, size);
    return 0;
}
