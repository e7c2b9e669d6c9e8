#include "skeleton/SkeletonText.h"

namespace {

// The seed of the tool that writes our data files; files scrambled from
// another seed do not load their skeletons.
constexpr uint8_t kSkeletonTextSeed = 0x6D;

uint8_t NextKey(uint8_t key) { return static_cast<uint8_t>(key * (key + 1)); }

}  // namespace

void SkeletonText_Descramble(uint8_t* text, size_t size)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<uint8_t>(text[i] - key);
        key = NextKey(key);
    }
}

void SkeletonText_Scramble(uint8_t* text, size_t size)
{
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<uint8_t>(text[i] + key);
        key = NextKey(key);
    }
}
