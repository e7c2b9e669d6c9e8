// A mutated preference value through the state reader alone, then back
// through the writer. Seed: fuzz/corpus/rollback_value (a struct with one
// value of every kind, RollbackFuzz_ValueSeed).
#include "rollback/RollbackFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RollbackFuzz_RunValue(data, size);
    return 0;
}
