// ACRV payloads through the curve loader inside a builder-made container,
// then every loaded channel sampled and evaluated. Damaged payloads must
// fail cleanly, never read outside the image. Seeds: tools/bin/seqgen
// (CurveFuzz_Seeds); the sequences tests run them with every one-word damage.
#include "builder/CurveFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CurveFuzz_Run(data, size);
    return 0;
}
