// InitLayerFunctions: the layer system's built-ins, group by group, with
// the tile-set queries that other subsystems implement in their place.
#include "layers/LayerBuiltinsInternal.h"

#include "gfx/TilesetTexture.h"
#include "startup/Tileset.h"

namespace {

// The sequence element built-ins come from the sequences, when installed.
std::span<const FunctionEntry> SequencePart()
{
    const auto functions = Layer_SequenceHooks().functions;
    return functions ? functions() : std::span<const FunctionEntry>{};
}

}  // namespace

void InitLayerFunctions()
{
    using namespace layer_builtins;
    const std::span<const FunctionEntry> groups[] = {
        LayerFunctions(),          QueryFunctions(),     BackgroundFunctions(),    SpriteFunctions(),
        ActivationFunctions(),     TilemapElementFunctions(), Tileset_TextureFunctions(), Tileset_InfoFunctions(),
        TilemapFunctions(),        TileFunctions(),      InstanceQueryFunctions(), SequencePart(),
        TextFunctions(),
    };
    for (const auto& group : groups)
        for (const FunctionEntry& f : group) Function_Add(f.name, f.handler, f.argc);
}
