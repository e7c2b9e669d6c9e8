/*
 * Connects the particle code to the rest of the engine and takes it down again. Particles_Install
 * stores function pointers in the resource lookups, world and layer hooks, asset table and program
 * steps, and the engine calls back through them. Game end, restart and table reset all pass
 * through Particles_Shutdown; game end then frees the assets as well, while a restart makes their
 * types again.
 */
#include "particles/Particles.h"

#include "particles/BuiltinEffects.h"
#include "particles/ParticleAssets.h"
#include "particles/ParticleBuiltins.h"
#include "particles/ParticleDraw.h"
#include "particles/ParticleRooms.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "layers/Layer.h"
#include "startup/AssetRegistry.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "stdlib/ResourceTables.h"
#include "world/ParticleHooks.h"

namespace {


template <int32_t (*Length)(), int32_t (*Live)(), bool (*Exists)(int32_t)>
void CountsOf(ResourceCounts* out)
{
    out->live = Live();
    out->allocated = Length();
    // Rising order leaves the highest existing index in maxIndex. When nothing exists it is not
    // written, and the caller's value stands.
    for (int32_t i = 0; i < Length(); ++i)
        if (Exists(i)) out->maxIndex = i;
}

void EmitterCounts(ResourceCounts* out) { out->live = ParticleEmitter_LiveCount(); }

// A room's particle element gets its system from its asset, once.
void CreateElementRuntime(CRoom*, CLayer* layer, CLayerParticleElement* element)
{
    // An element that already has a system is passed over, so a repeated call does not replace it.
    if (element->assetIndex == -1 || element->systemId != -1 || !ParticleAsset_Get(element->assetIndex)) return;
    ParticleAsset_Instantiate(element->assetIndex, layer->id, false, element);
}

int32_t AssetCount() { return ParticleAsset_Count(); }
const char* AssetName(int32_t index)
{
    const CParticleSystemAsset* a = ParticleAsset_Get(index);
    return a && a->hasName ? a->name.c_str() : nullptr;
}
bool ParticleAssetExists(int32_t index) { return ParticleAsset_Get(index) != nullptr; }

void DrawElement(const CLayerParticleElement* element) { ParticleSystem_DrawElement(element); }

void FreeGame()
{
    Particles_Shutdown();
    ParticleAssets_Free();
    Asset_NamesChanged(ASSET_PARTICLE_SYSTEM);
    ParticleShapes_FreeTextures();
}

// A restarted game starts with the particle types its data file makes and
// no systems; the effects make theirs again when next asked.
void RestartGame()
{
    Particles_Shutdown();
    // Has to follow the shutdown, which empties the type table; types made before it would be
    // destroyed with the rest.
    ParticleAssets_RemakeTypes();
}

}  // namespace

void Particles_Install()
{
    Resource_Lookup(RESOURCE_PARTICLE_SYSTEM) = {ParticleSystem_Exists,
                                                 CountsOf<ParticleSystem_TableLength, ParticleSystem_LiveCount, ParticleSystem_Exists>};
    Resource_Lookup(RESOURCE_PARTICLE_TYPE) = {ParticleType_Exists,
                                               CountsOf<ParticleType_TableLength, ParticleType_LiveCount, ParticleType_Exists>};
    // Sets counts alone and leaves the entry's other members as they are: an emitter is addressed
    // by system and index together, not by one number.
    Resource_Lookup(RESOURCE_PARTICLE_EMITTER).counts = EmitterCounts;
    WorldParticleHooks& world = World_ParticleHooks();
    world.update = ParticleSystem_UpdateAll;
    world.applyDeferred = ParticleSystem_ApplyPendingDepths;
    world.roomBegin = Effect_ClearSystems;
    world.roomStart = ParticleSystem_RelinkLayers;
    world.roomEnd = ParticleSystem_UnlinkLayers;
    world.gameRestart = RestartGame;
    Layer_ParticleHooks() = {CreateElementRuntime, DrawElement};
    AssetTable& assets = *Asset_Table(ASSET_PARTICLE_SYSTEM);
    assets.count = AssetCount;
    assets.name = AssetName;
    assets.exists = ParticleAssetExists;
    Load_SetChunkOwner(Wad_Tag("PSEM"), PSEM_Load);
    Load_SetChunkOwner(Wad_Tag("PSYS"), PSYS_Load);
    Builtins_AddRegistrar(BUILTINS_PARTICLE, InitParticleFunctions);
    Program_Steps().particleTextures = ParticleShapes_CreateTextures;
    Program_Steps().freeGame.Add(FreeGame);
    Program_Steps().resetTables.Add(Particles_Shutdown);
}

void Particles_Shutdown()
{
    // Systems go before types, because their particles refer to types by index and would otherwise
    // outlive them for a moment.
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    ParticleRooms_Reset();
    Effect_Reset();
}
