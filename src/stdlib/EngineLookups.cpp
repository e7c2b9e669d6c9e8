#include "stdlib/EngineLookups.h"

#include "startup/AssetRegistry.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/ValueToText.h"
#include "world/Instance.h"
#include "world/MPGrid.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Counts the live entries of a table of `allocated` slots.
template <bool (*Exists)(int32_t)>
void CountLive(int32_t allocated, ResourceCounts* out)
{
    *out = ResourceCounts();
    out->allocated = allocated;
    for (int32_t i = 0; i < allocated; ++i) {
        if (!Exists(i)) continue;
        ++out->live;
        out->maxIndex = i;
    }
}

// A live asset is one the registry can name.
template <int32_t Kind>
bool AssetExists(int32_t index)
{
    return Asset_GetName(index, Kind) != nullptr;
}

// Object indices may lie anywhere below 2^31: the registry lists the assets.
template <int32_t Kind>
void AssetCounts(ResourceCounts* out)
{
    std::vector<int32_t> indices;
    Asset_ListIndices(Kind, &indices);
    *out = ResourceCounts();
    for (int32_t index : indices) {
        ++out->live;
        out->maxIndex = std::max(out->maxIndex, index);
    }
    out->allocated = out->maxIndex + 1;
}

int32_t FindAnyKind(const char* name)
{
    int32_t kind = -1;
    return Asset_FindByName(name, &kind);
}

bool GridExists(int32_t index) { return MPGrid_Get(index) != nullptr; }
void GridCounts(ResourceCounts* out) { CountLive<GridExists>(MPGrid_Count(), out); }

template <int32_t... Kind>
void InstallKinds(std::integer_sequence<int32_t, Kind...>)
{
    ((*Resource_AssetLookup(Kind) = ResourceLookup{AssetExists<Kind>, AssetCounts<Kind>}), ...);
}

}  // namespace

void EngineLookups_Install()
{
    // Tile maps are no asset kind of their own: their references stay unknown.
    InstallKinds(std::integer_sequence<int32_t, ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND, ASSET_ROOM, ASSET_PATH,
                                       ASSET_SCRIPT, ASSET_FONT, ASSET_TIMELINE, ASSET_SHADER, ASSET_SEQUENCE,
                                       ASSET_ANIMCURVE, ASSET_PARTICLE_SYSTEM, ASSET_TILESET>{});
    Asset_NameLookup().findByName = FindAnyKind;
    Resource_Lookup(RESOURCE_MP_GRID) = {GridExists, GridCounts};
    Resource_InstanceIds().lastInstanceId = [] { return g_World.lastInstanceId; };
}
