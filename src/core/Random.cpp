/*
 * Draws pseudorandom numbers from 16 shared words and an index in g_Random, so every caller
 * advances the same sequence and Random_SetSeed restarts it.
 */
#include "core/Random.h"

RandomState g_Random = {
    {38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 32927, 42028, 6212, 20324, 872, 2886},
    0,
    0,
};

uint32_t Random_SetSeed(uint32_t seed)
{
    g_Random.seed = seed;
    uint32_t x = seed;
    // Seed 0 gives 2531011 >> 16 = 38 as the first word.
    for (uint32_t& word : g_Random.state) {
        // Each step starts from the shifted value, so every word is below 2^16.
        x = (x * 214013u + 2531011u) >> 16;
        word = x;
    }
    g_Random.index = 0;
    return seed;
}

uint32_t Random_Next32()
{
    uint32_t* s = g_Random.state;
    uint32_t i = g_Random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    const uint32_t d = a ^ ((a & 0xFED22169u) << 5);
    // Steps one word back around the ring, so index 0 goes to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_Random.index = i;
    return s[i];
}

// A draw of 0x80000000 with range 10 gives 5.
double Random_Real(double range) { return Random_Next32() * 0x1p-32 * range; }

RandomSeedHooks& Random_SeedHooks()
{
    static RandomSeedHooks hooks;
    return hooks;
}

bool Random_SeedIsReadOnly()
{
    const RandomSeedHooks& h = Random_SeedHooks();
    // Without a hook the seed counts as writable.
    return h.isReadOnly && h.isReadOnly();
}
