// Instances entering and leaving the running room: joining, script
// creation with its events, destruction, the upkeep between phases and the
// sweep of dead instances.
#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/ScriptMethod.h"
#include "startup/GameHeader.h"
#include "vm/BuiltinVariables.h"
#include "vm/ProfileMarker.h"
#include "world/ActivationBuiltins.h"
#include "world/CollisionSpaces.h"
#include "world/Events.h"
#include "world/FrameLoop.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/LayerHooks.h"
#include "world/ParticleHooks.h"
#include "world/PhysicsHooks.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t kSweepRebuildThreshold = 250;

LayerHooks g_layerHooks;

void ApplyDepthChanges()
{
    const std::vector<CInstance*> queued = Waiting_Take(g_World.depthChanged, &CInstance::m_depthQueuePosition);
    if (!g_layerHooks.applyDepthChange || !g_World.room) return;
    for (CInstance* i : queued) {
        if (i) g_layerHooks.applyDepthChange(g_World.room, i);
    }
}

bool Destroyed(const CInstance* i) { return (i->m_instanceFlags & INSTANCE_DESTROYED) != 0; }

// The collector (or the game end when no collector holds roots) frees it.
void Dispose(CInstance* i)
{
    i->LeaveObjectLists();
    if (g_GCRootHolder) {
        GC_DisposeObject(i);
    } else {
        g_World.swept.push_back(i);
    }
}

// Out of every structure of the room, then disposed.
void SweepOne(CRoom* room, CInstance* i)
{
    if ((i->m_instanceFlags & INSTANCE_ON_LAYER) && g_layerHooks.removeInstance) g_layerHooks.removeInstance(room, i);
    i->RemoveFromIdMap();
    MainLoop_ForgetInstance(i);
    i->RemoveFromCollisionTree();
    Room_UnlinkInstance(room, i);
    Dispose(i);
}

// Leaving the room reads most lines of an instance.
void PrefetchWhole(const CInstance* i)
{
    const char* at = reinterpret_cast<const char*>(i);
    for (size_t line = 0; line < sizeof(CInstance); line += kInstanceLineBytes) __builtin_prefetch(at + line, 1);
}

// The instances of a swept list that are fetched while one leaves.
constexpr size_t kSweepAhead = 2;

// With the array of the list (empty when it is out of date), the instances a
// few places on are fetched while one leaves.
void SweepList(CRoom* room, CInstance* head, const std::vector<CInstance*>& order)
{
    size_t place = 0;
    for (CInstance* i = head; i;) {
        if (place < order.size() && order[place] == i) {
            if (place + kSweepAhead < order.size()) PrefetchWhole(order[place + kSweepAhead]);
            ++place;
        }
        CInstance* next = i->m_nextInRoom;
        // The root entry of the next dead one comes in while this one
        // leaves (a room's teardown sweeps them all).
        if (next && (next->m_instanceFlags & INSTANCE_DESTROYED)) GC_PrefetchRoot(next);
        if (i->m_instanceFlags & INSTANCE_DESTROYED) SweepOne(room, i);
        i = next;
    }
}


// The method when the value is one bound to the struct, else null.
CScriptMethod* MethodBoundTo(const RValue& value, const CScriptObject* holder)
{
    if (RValue_GetKind(&value) != RV_OBJECT || !value.obj || value.obj->m_objectKind != OBJECT_KIND_METHOD) return nullptr;
    auto* method = static_cast<CScriptMethod*>(value.obj);
    const RValue& self = method->m_boundSelf;
    return RValue_GetKind(&self) == RV_OBJECT && self.obj == holder ? method : nullptr;
}

void Bind(CScriptMethod* method, CScriptObject* self)
{
    RValue value;
    RValue_SetObject(&value, self);
    GCOwnerScope owner(method);
    RValue_Copy(&method->m_boundSelf, &value);
}

// A new method with the same contents, bound to self.
CScriptMethod* RebindCopy(const CScriptMethod* source, CScriptObject* self)
{
    auto* method = new CScriptMethod();
    method->m_className = source->m_className;
    method->m_flags = source->m_flags;
    method->m_script = source->m_script;
    method->m_builtin = source->m_builtin;
    method->m_native = source->m_native;
    method->m_constructionPrototype = source->m_constructionPrototype;
    method->m_hasInstance = source->m_hasInstance;
    method->m_scriptName = source->m_scriptName;
    method->SetPrototype(source->m_prototype);
    {
        GCOwnerScope owner(method);
        RValue_Copy(&method->m_scope, &source->m_scope);
    }
    Bind(method, self);
    return method;
}

}  // namespace

LayerHooks& Layer_Hooks() { return g_layerHooks; }

void Instance_ReleaseDetached(CInstance* instance)
{
    Instance_LeaveAll(instance);
    Dispose(instance);
}

void Room_JoinInstance(CInstance* instance)
{
    CRoom* room = g_World.room;
    GC_AddRoot(instance);
    Room_AppendInstance(room, instance, false);
    Instance_JoinAll(instance);
    instance->AddToIdMap();
    if (!(instance->m_instanceFlags & INSTANCE_ON_LAYER) && g_layerHooks.placeInstance)
        g_layerHooks.placeInstance(room, instance);
    Collision_InheritKeeping(instance->m_object);
    instance->ComputeBoundingBox(true);
    instance->MarkCollisionCandidate();
    if (World_PhysicsHooks().createFixture) World_PhysicsHooks().createFixture(instance, room);
}

int32_t Instance_NextId()
{
    WorldInstances& w = g_World;
    do {
        if (w.lastInstanceId >= INT32_MAX) {
            w.lastInstanceId = kInstanceIdBase;
            w.instanceIdsWrapped = true;
        }
        ++w.lastInstanceId;
    } while (w.instanceIdsWrapped && Instance_FindById(w.lastInstanceId));
    return w.lastInstanceId;
}

void Instance_ResetIds()
{
    // The header names the highest id the rooms place; a header that names
    // less (damaged, or made by hand) must not hand out a placed id.
    int64_t last = std::max<int64_t>(kInstanceIdBase, g_GameHeader.lastInstanceId);
    for (const CRoom* room : g_Rooms.templates) {
        if (!room) continue;
        for (const RoomInstanceRecord& r : room->records) last = std::max<int64_t>(last, r.id);
    }
    g_World.lastInstanceId = static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX));
    g_World.instanceIdsWrapped = false;
}

CInstance* Room_CreateInstance(float x, float y)
{
    auto* instance = new CInstance(x, y, Instance_NextId(), g_InternalObjectIndex, true);
    Room_JoinInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, Instance_NextId(), objectIndex, true);
    instance->m_depth = static_cast<float>(depth);
    Room_JoinInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceOnLayer(float x, float y, int32_t layerId, int32_t depth, int32_t objectIndex,
                                      int32_t instanceId)
{
    if (instanceId >= 0 && instanceId > g_World.lastInstanceId) g_World.lastInstanceId = instanceId;
    const int32_t id = instanceId >= 0 ? instanceId : Instance_NextId();
    auto* instance = new CInstance(x, y, id, objectIndex, true);
    instance->m_depth = static_cast<float>(depth);
    instance->m_layerId = layerId;
    Room_JoinInstance(instance);
    return instance;
}

void Instance_RunLayerCreation(CInstance* instance, CScriptObject* variables)
{
    if (!Event_Perform(instance, instance, EVENT_PRE_CREATE, 0)) return;
    Instance_ApplyStructVariables(instance, variables);
    instance->m_instanceFlags |= INSTANCE_CREATED;
    Event_Perform(instance, instance, EVENT_CREATE, 0);
}

CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth, CScriptObject* variables)
{
    if (!g_World.room) return nullptr;
    if (!Object_FindByIndex(objectIndex)) {
        Error_Raise("Creating instance for non-existing object: %d", objectIndex);
        return nullptr;
    }
    CInstance* instance = Room_CreateInstanceAtDepth(x, y, depth, objectIndex);
    Event_Perform(instance, instance, EVENT_PRE_CREATE, 0);
    Instance_ApplyStructVariables(instance, variables);
    instance->m_instanceFlags |= INSTANCE_CREATED;
    Event_Perform(instance, instance, EVENT_CREATE, 0);
    return instance;
}

void Instance_ApplyStructVariables(CInstance* instance, CScriptObject* variables)
{
    if (!variables || !variables->m_variables) return;
    const VariableMap& map = *variables->m_variables;
    const auto* entries = map.Entries();
    if (!entries) return;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        if (entries[i].hash == 0 || !entries[i].value) continue;
        RValue value = *entries[i].value;
        CScriptMethod* own = MethodBoundTo(value, variables);
        if (!own) {
            Variable_SetValueBySlot(instance, entries[i].key, kNoIndex, &value);
            continue;
        }
        // A method the struct defined for itself runs on the new instance:
        // the instance gets a copy bound to it, and the struct's own method
        // is bound to it too.
        RValue copy;
        RValue_SetObject(&copy, RebindCopy(own, instance));
        Variable_SetValueBySlot(instance, entries[i].key, kNoIndex, &copy);
        Bind(own, instance);
    }
}

void Instance_Destroy(CInstance* instance)
{
    if (instance->m_instanceFlags & INSTANCE_DESTROY_STARTED) return;
    instance->m_instanceFlags |= INSTANCE_DESTROY_STARTED;
    Event_Perform(instance, instance, EVENT_DESTROY, 0);
    Event_Perform(instance, instance, EVENT_CLEAN_UP, 0);
    instance->m_instanceFlags |= INSTANCE_DESTROYED;
    ++g_World.pendingDeletions;
    Activation_MarkListsDirty();
}

void Instance_QueueDepthChange(CInstance* instance)
{
    Waiting_Add(g_World.depthChanged, instance, &CInstance::m_depthQueuePosition);
}

void MainLoop_ProcessDeferred()
{
    const ProfileMarker marker(ENGINE_STEP_UPDATE_ACTIVE_LISTS);
    if (!g_World.activationChanged.empty()) World_ApplyDeferred();
    World_ApplyObjectMoves();
    ApplyDepthChanges();
    if (g_layerHooks.processRemovals && g_World.room) g_layerHooks.processRemovals(g_World.room);
    if (World_ParticleHooks().applyDeferred) World_ParticleHooks().applyDeferred();
    if (FrameLoop_Hooks().audioSubTick) FrameLoop_Hooks().audioSubTick();
}

void MainLoop_ForgetInstance(CInstance* instance)
{
    Waiting_Remove(g_World.activationChanged, instance, &CInstance::m_activationPosition);
    Waiting_Remove(g_World.depthChanged, instance, &CInstance::m_depthQueuePosition);
    Waiting_Remove(g_World.pending, instance, &CInstance::m_pendingPosition);
}

void Room_SweepDeadInstances(bool)
{
    CRoom* room = g_World.room;
    if (!room || g_World.pendingDeletions == 0) return;
    // Many boxes leave faster with the trees built anew than one by one.
    const bool rebuild = g_World.pendingDeletions > kSweepRebuildThreshold;
    if (rebuild) Collision_DiscardTrees();
    // The root set shrinks once, after all of them.
    GCRootRelease release;
    // The array goes back as it was: the walks check it against the list.
    std::vector<CInstance*> order;
    if (room->activeOrderAt == room->listChanges) order.swap(room->activeOrder);
    SweepList(room, room->activeHead, order);
    SweepList(room, room->deactivatedHead, {});
    if (!order.empty()) order.swap(room->activeOrder);
    Instance_SqueezeAll(Destroyed);
    g_World.pendingDeletions = 0;
    if (rebuild) Collision_RebuildTrees(false);
}
