// Atlas page files through the page decoders, chosen by their first bytes.
// Seeds: fuzz/corpus/skeleton_pages (SkeletonFuzz_PageSeeds).
#include "builder/SkeletonFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkeletonFuzz_RunPage(data, size);
    return 0;
}
