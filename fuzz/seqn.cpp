// SEQN payloads through the sequence loader inside a builder-made
// container, then the preparation and a walk over every track, store,
// keyframe and channel. Damaged payloads must fail cleanly, never read
// outside the image or loop; then each sequence plays a few frames at
// random heads, speeds and directions, leaving the track path stack empty.
// Seeds: tools/bin/seqgen (SequenceFuzz_Seeds).
#include "builder/SequenceFuzz.h"
#include "core/GarbageCollector.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        GC_SetMultithreaded(false);
        return true;
    }();
    (void)started;
    SequenceFuzz_Run(data, size);
    return 0;
}
