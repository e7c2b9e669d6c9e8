/*
 * Connects the effects code to the engine by registering its chunk loader, exit cleanup, world and
 * layer hooks and script builtins; the effects themselves run later, when those hooks are called.
 */
#include "effects/Effects.h"

#include "effects/EffectInfo.h"
#include "effects/EffectsManager.h"
#include "effects/FxBuiltins.h"

#include "layers/LayerDraw.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/EffectHooks.h"

namespace {

void EmptyDescriptions() { EffectInfo_Map().Empty(); }

void RoomStart() { EffectsManager_DispatchEvent("room_start"); }
void RoomEnd() { EffectsManager_DispatchEvent("room_end"); }

}  // namespace

void Effects_Install()
{
    Load_SetChunkOwner(Wad_Tag("FEDS"), FEDS_Load);
    Program_Steps().exitCleanup.Add(EmptyDescriptions);
    // The functions are matched to the hooks by position, so their order matters.
    World_EffectHooks() = {EffectsManager_Init, EffectsManager_Shutdown, EffectsManager_Step, RoomStart, RoomEnd};
    Layer_EffectHooks().call = EffectsManager_CallLayerMethod;
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, FxBuiltins_Register);
}
