/*
 * Drives layer effects from game start to game end. EffectsManager_Init makes the host instance
 * first, because effect constructors run with it as self, and then creates effects for the room
 * templates. Step and DispatchEvent walk the current room's effect layers and call a named method
 * on each FX object's host. EffectsManager_Shutdown releases the effects, the instance and the
 * temporary surfaces, after which Init can run again.
 */
#include "effects/EffectsManager.h"

#include "core/GarbageCollector.h"
#include "effects/EffectInfo.h"
#include "effects/EffectHost.h"
#include "effects/EffectInstance.h"
#include "effects/TempSurfaces.h"
#include "layers/Layer.h"
#include "world/Instance.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct Manager {
    CInstance* hostInstance = nullptr;
    bool initialised = false;
};
Manager g_manager;

void DropHostInstance()
{
    // The pointer is cleared before the release, so g_manager never names an instance that is
    // being let go.
    if (CInstance* host = std::exchange(g_manager.hostInstance, nullptr)) {
        GC_RemoveRoot(InstanceAsObject(host));
        Instance_ReleaseDetached(host);
    }
}

void MakeHostInstance()
{
    DropHostInstance();
    g_manager.hostInstance = new CInstance(0, 0, 0, g_InternalObjectIndex, false);
    // g_manager is not something the collector scans, so the instance is registered as a root to
    // survive collections.
    GC_AddRoot(InstanceAsObject(g_manager.hostInstance));
}

void CreateRoomEffects(CRoom* room)
{
    RoomLayers* layers = room ? room->layers : nullptr;
    if (!layers) return;
    for (CLayer* l = layers->layers.head; l; l = l->next) {
        if (!l->effectData && !EffectLayer_NamedAsEffect(l->name)) continue;
        // A layer named for an effect has its description made (or read
        // from its "_info" variable) even when nothing can be created.
        if (!l->effectData) EffectInfo_Get(("_" + std::string(l->name)).c_str());
        EffectInstance_CreateForLayer(room, l, g_manager.hostInstance);
    }
}

// Ids whose layer is gone are passed over. The list is cleared last, since it is what finds the
// layers to reset.
void ForgetRoomEffects(CRoom* room)
{
    if (!room) return;
    const RValue undefined{{0.0}, 0, RV_UNDEFINED};
    for (int32_t id : room->effectLayers)
        if (CLayer* l = Layer_FindById(room, id)) l->SetEffect(undefined);
    room->effectLayers.clear();
}

template <typename Visit>
void ForEachEffectLayer(CRoom* room, Visit visit)
{
    if (!room) return;
    // A method may change the list: walk a copy.
    const std::vector<int32_t> ids = room->effectLayers;
    for (int32_t id : ids)
        if (CLayer* l = Layer_FindById(room, id)) visit(l);
}

}  // namespace

CInstance* EffectsManager_HostInstance() { return g_manager.hostInstance; }

void EffectsManager_Init()
{
    // A second call without a shutdown between does nothing, so effects are not created twice.
    if (g_manager.initialised) return;
    MakeHostInstance();
    for (CRoom* room : g_Rooms.templates) CreateRoomEffects(room);
    g_manager.initialised = true;
}

void EffectsManager_Shutdown()
{
    for (CRoom* room : g_Rooms.templates) ForgetRoomEffects(room);
    DropHostInstance();
    TempSurface_Pool().FreeAll();
    g_manager.initialised = false;
}

void EffectsManager_Step()
{
    CRoom* room = g_World.room;
    if (!room) return;
    const int32_t frame = Effects_Frame();
    ForEachEffectLayer(room, [frame](CLayer* l) {
        l->effectApplied = l->effectEnabled;
        CEffectInstance* fx = EffectInstance_FromValue(l->effect);
        // If two visible layers share an FX object in frame 7, the first runs "step" and records
        // 7, and the second stops here. A hidden or disabled layer returns without recording, so
        // it does not keep the other from stepping.
        if (!l->visible || !l->effectApplied || !fx || fx->lastSteppedFrame == frame) return;
        EffectHost_Call(fx->host, "step", 0, nullptr);
        fx->lastSteppedFrame = frame;
    });
    // The sweep gets the number of the frame just stepped, before the counter moves on. With no
    // current room, neither happens.
    TempSurface_Pool().Sweep(frame);
    Effects_Frame() = frame + 1;
}

void EffectsManager_DispatchEvent(const char* name)
{
    ForEachEffectLayer(g_World.room, [name](CLayer* l) {
        if (CEffectInstance* fx = EffectInstance_FromValue(l->effect)) EffectHost_Call(fx->host, name, 0, nullptr);
    });
}

void EffectsManager_CallLayerMethod(const RValue& effect, const char* method, int32_t layerId)
{
    CEffectInstance* fx = EffectInstance_FromValue(effect);
    // Values that are not FX objects are ignored, as are FX objects whose host has been detached.
    if (!fx || !fx->host) return;
    RValue id{{0.0}, 0, RV_INT32};
    id.i32 = layerId;
    EffectHost_Call(fx->host, method, 1, &id);
}
