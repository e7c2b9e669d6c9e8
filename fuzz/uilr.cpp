// UILR payloads through the chunk reader inside a builder-made container,
// then a layout of every layer and each root written back as a struct.
// Damaged payloads must be reported and skipped, never read outside the
// image. Seeds: UILRFuzz_Seeds.
#include "builder/UILRFuzz.h"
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
    UILRFuzz_Run(data, size);
    return 0;
}
