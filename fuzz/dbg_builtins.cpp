// Random dbg built-in calls with missing, extra and wrongly typed
// arguments, stale references and items, and indices outside the
// reference table, the views drawn between them (DbgBuiltinsFuzz_Run in
// tools/builder/DbgFuzz.cpp).
#include "builder/DbgFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DbgBuiltinsFuzz_Run(data, size);
    return 0;
}
