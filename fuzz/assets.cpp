// Whole data files through the loader with PATH and TMLN read (moment
// records through the object loader's checked reader), then the queries
// scripts make of what loaded: lookups by name, path positions and moment
// lists. Damaged files must fail cleanly and never read outside the image.
// Seeds in fuzz/corpus/assets are builder games with paths and timelines.
#include "core/EngineThread.h"
#include "startup/AssetRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Path.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"
#include "world/TimelineStep.h"

#include <cstddef>
#include <cstdint>

namespace {

void Query()
{
    for (int32_t i = 0; i < Path_Count(); ++i) {
        const CPath* p = Path_Get(i);
        if (!p) continue;
        int32_t kind = -1;
        Asset_FindByName(Path_GetName(i), &kind);
        float x, y, speed;
        for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) p->GetPosition(t, &x, &y, &speed);
    }
    for (int32_t i = 0; i < Timeline_Count(); ++i) {
        int32_t kind = -1;
        Asset_FindByName(Timeline_GetName(i), &kind);
    }
    int32_t kind = -1;
    Asset_FindByName("no such asset", &kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    Timeline_InstallHooks();
    WadFile_SetImage(data, size);
    if (Code_Load() && LoadGameData()) Query();
    Load_Reset();
    WadFile_Free();
    return 0;
}
