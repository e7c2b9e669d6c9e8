// Mutated rollback instance data through the state reader (into the fixture
// room, with its saved ids) and through the state comparison. Seed:
// fuzz/corpus/rollback_state (the fixture room's own state,
// RollbackFuzz_Seed); the rollback tests run it with every one-byte damage.
#include "rollback/RollbackFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RollbackFuzz_Run(data, size);
    return 0;
}
