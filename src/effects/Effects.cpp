#include "effects/Effects.h"

#include "effects/EffectInfo.h"

#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"

namespace {

void EmptyDescriptions() { EffectInfo_Map().Empty(); }

}  // namespace

void Effects_Install()
{
    Load_SetChunkOwner(Wad_Tag("FEDS"), FEDS_Load);
    Program_Steps().exitCleanup.Add(EmptyDescriptions);
}
