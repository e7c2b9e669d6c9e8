// InitLayerFunctions: the layer system's built-ins, group by group, with
// the tile-set queries that other subsystems implement in their place.
#include "layers/LayerBuiltinsInternal.h"

#include "gfx/TilesetTexture.h"
#include "startup/Tileset.h"

void InitLayerFunctions()
{
    using namespace layer_builtins;
    const std::span<const FunctionEntry> groups[] = {
        LayerFunctions(),          QueryFunctions(),     BackgroundFunctions(),    SpriteFunctions(),
        ActivationFunctions(),     TilemapElementFunctions(), Tileset_TextureFunctions(), Tileset_InfoFunctions(),
        TilemapFunctions(),        TileFunctions(),      InstanceQueryFunctions(), SequenceFunctions(),
        TextFunctions(),
    };
    for (const auto& group : groups)
        for (const FunctionEntry& f : group) Function_Add(f.name, f.handler, f.argc);
}
