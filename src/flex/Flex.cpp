// Installs the UI layers into the program.
#include "flex/Flex.h"

#include "flex/UILRLoad.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"

void Flex_Install()
{
    Load_SetChunkOwner(Wad_Tag("UILR"), UILR_Load);
    Program_Steps().freeGame.Add(UILayer_DestroyLoaded);
}
