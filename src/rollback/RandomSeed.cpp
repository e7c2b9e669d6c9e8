/*
 * Makes the core's seed hook read the current flag.
 */
#include "rollback/RandomSeed.h"

#include "core/Random.h"

bool RandomSeedReadOnly = false;

void RandomSeed_Install()
{
    Random_SeedHooks().isReadOnly = [] { return RandomSeedReadOnly; };
}
