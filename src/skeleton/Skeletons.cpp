/*
 * Wires the skeleton code into the engine with one call: the memory hook is only stored for the
 * loader, while the other installers run at once.
 */
#include "skeleton/Skeletons.h"

#include "skeleton/SkeletonAsync.h"
#include "skeleton/SkeletonBuiltins.h"
#include "skeleton/SkeletonInfo.h"
#include "skeleton/SkeletonInstances.h"
#include "skeleton/SkeletonMemoryHooks.h"
#include "skeleton/SkeletonSprites.h"

#include "startup/ChunkLoop.h"

void Skeleton_Install()
{
    Load_Hooks().skeletonMemory = SkeletonRuntime_InstallEngineHooks;
    SkeletonSprites_Install();
    SkeletonInstances_Install();
    SkeletonAsync_Install();
    SkeletonBuiltins_Install();
    SkeletonInfo_Install();
}
