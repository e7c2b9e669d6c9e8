// A skeleton sprite's block (lengths, scrambled texts, page records) read
// by the skeleton loader with a sprite without page entries, then posed.
// Seeds: fuzz/corpus/skeleton_sprite (SkeletonFuzz_SpriteSeeds).
#include "builder/SkeletonFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkeletonFuzz_RunSprite(data, size);
    return 0;
}
