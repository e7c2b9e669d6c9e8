// The scrambling of the skeleton texts a data file stores: a running byte
// subtraction from a fixed seed, the key changing after every byte. Both
// directions live here so the data file builder writes what the loader reads.
#pragma once

#include <cstddef>
#include <cstdint>

// Unscrambles `size` bytes in place, starting from the seed.
void SkeletonText_Descramble(uint8_t* text, size_t size);
// The inverse, for the builder.
void SkeletonText_Scramble(uint8_t* text, size_t size);
