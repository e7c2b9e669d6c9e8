// Whole data files through the loader with PATH, TMLN, BGND and TAGS read
// (moment records through the object loader's checked reader), the start-up
// check of the tile sets' page entries, then the queries scripts make of
// what loaded: lookups by name, path positions, tag lists and the assets
// carrying them, tile-set names and information. Damaged files must fail
// cleanly and never read outside the image. Seeds in fuzz/corpus/assets
// are builder games with these chunks (tests/startup/AssetFuzzSeedsTest.cpp
// writes the newer ones). Each run loads a whole game in process and the
// memory that leaves behind adds up: run long sessions with -fork=N.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "core/RValue.h"
#include "startup/AssetRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Path.h"
#include "startup/Tags.h"
#include "startup/Tileset.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "world/TimelineStep.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

void CallWithIndex(const char* builtin, int32_t index)
{
    int32_t id = -1;
    if (!Function_Find(builtin, &id)) return;
    RValue arg{};
    arg.kind = RV_NUMBER;
    arg.real = index;
    RValue result{};
    result.kind = RV_UNDEFINED;
    Function_Call(id, result, nullptr, nullptr, 1, &arg);
    RValue_Free(&result);
}

// The asset's tags and every asset carrying any of them.
void QueryTags(int32_t kind, int32_t index)
{
    const TagList* tags = Tags_Find(Tags_AssetKey(kind, index));
    if (!tags) return;
    std::vector<std::pair<int32_t, int32_t>> carriers;
    Tags_GetAssetIds(tags->tags, tags->count, -1, &carriers);
    Tags_GetAssetIds(tags->tags, tags->count, kind, &carriers);
}

void FindByName(int32_t kind, int32_t index)
{
    int32_t found = -1;
    if (const char* name = Asset_GetName(index, kind)) Asset_FindByName(name, &found);
    QueryTags(kind, index);
}

void Query()
{
    for (int32_t i = 0; i < Path_Count(); ++i) {
        FindByName(ASSET_PATH, i);
        const CPath* p = Path_Get(i);
        float x, y, speed;
        for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f})
            if (p) p->GetPosition(t, &x, &y, &speed);
    }
    for (int32_t i = 0; i < Timeline_Count(); ++i) FindByName(ASSET_TIMELINE, i);
    for (int32_t i = -1; i <= Background_Count(); ++i) {
        FindByName(ASSET_TILESET, i);
        CallWithIndex("tileset_get_name", i);
        CallWithIndex("tileset_get_info", i);
    }
    const char* unknown[] = {"no such tag"};
    std::vector<std::pair<int32_t, int32_t>> none;
    Tags_GetAssetIds(unknown, 1, -1, &none);
    int32_t kind = -1;
    Asset_FindByName("no such asset", &kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        Assets_RegisterFunctions();
        return true;
    }();
    (void)started;
    Timeline_InstallHooks();
    WadFile_SetImage(data, size);
    if (Code_Load() && LoadGameData()) {
        Tileset_InitTextures();
        Query();
    }
    GC_CollectAll();  // the structs tileset_get_info made
    Load_Reset();
    WadFile_Free();
    return 0;
}
