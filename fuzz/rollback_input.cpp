// Bytes made into a rollback input definition (numbers, arrays, a text now
// and then) through the parser, then into device values through the
// encoder and into blocks through the decoder. Seed: fuzz/corpus/rollback_input.
#include "rollback/RollbackFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RollbackFuzz_RunInput(data, size);
    return 0;
}
