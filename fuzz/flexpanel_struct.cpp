// Hostile flexpanel descriptions, as JSON text and as struct trees, through
// the struct reader, a layout and the struct writer
// (tools/builder/FlexStructFuzz.cpp).
#include "builder/FlexStructFuzz.h"
#include "core/GarbageCollector.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        GC_SetMultithreaded(false);
        GC_CreateRootHolder();
        return true;
    }();
    (void)started;
    FlexStructFuzz_Run(data, size);
    GC_CollectAll();  // the structs and arrays each input made do not pile up
    return 0;
}
