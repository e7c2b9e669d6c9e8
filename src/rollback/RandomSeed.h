// The random seed's read-only mark. The rollback layer sets it while a
// rollback game runs, so that every peer keeps drawing the same sequence;
// the reseeding built-ins below ask for it through the core's seed hooks.
// Main thread.
#pragma once

extern bool RandomSeedReadOnly;

// Answers the core's seed hooks from the mark.
void RandomSeed_Install();
