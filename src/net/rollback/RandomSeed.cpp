/*
 * Defines the one shared flag; reseeding is allowed until it is set.
 */
#include "net/rollback/RandomSeed.h"

bool RandomSeedReadOnly = false;
