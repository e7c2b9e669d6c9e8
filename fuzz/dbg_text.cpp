// Texts pasted into a debug view's section, its controls bound to
// references (DbgPasteFuzz_Run in tools/builder/DbgFuzz.cpp).
#include "builder/DbgFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DbgPasteFuzz_Run(data, size);
    return 0;
}
