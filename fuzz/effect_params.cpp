// Effect descriptions with hostile parameter types, element counts, array
// sizes, defaults and ranges: each becomes a filter host's values and one
// upload into a recording sink. Nothing may be allocated for a parameter
// that cannot fit a shader, nor read outside a default's buffer. Seeds:
// EffectParamsFuzz_Seeds in tools/builder/EffectFuzz.cpp.
#include "builder/EffectFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EffectParamsFuzz_Run(data, size);
    return 0;
}
