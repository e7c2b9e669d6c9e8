// The random seed's read-only mark. The rollback layer sets it while a
// rollback game runs, so that every peer keeps drawing the same sequence;
// the reseeding built-ins refuse to run while it is set. Main thread.
#pragma once

extern bool RandomSeedReadOnly;
