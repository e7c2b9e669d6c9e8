/*
 * Keeps instances in the structures that find them: the running room's active and deactivated
 * lists, the lists of their object types and the id map, all reached through g_World. Changing an
 * object or activating an instance sets its fields and flags at once but only queues the list
 * work. World_ApplyDeferred does that work later, object moves before activations, so in between
 * the flags and the lists can disagree. Each link or unlink raises the room's change count, by
 * which a recorded order of the active list is known to be current. Instance_DeleteAll takes
 * everything down at the game's end.
 */
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include "world/ActivationBuiltins.h"
#include "world/CollisionSpaces.h"
#include "world/InstanceSpriteHooks.h"
#include "world/PhysicsHooks.h"
#include "world/SequenceHooks.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GCObjects.h"
#include "vm/CodeObject.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

WorldInstances g_World;
int64_t g_PhaseStamp = 0;

namespace {

// The shared prototype of all instances, rooted while the game runs. It is
// the game's: the game's end lets the collector take it, so the next game in
// this process (a restart) must make its own.
CScriptObject* g_instancePrototype = nullptr;

CScriptObject* InstancePrototype()
{
    if (!g_instancePrototype) {
        g_instancePrototype = Statics_Create();
        g_instancePrototype->m_className = "[[Instance]]";
    }
    return g_instancePrototype;
}

// Unrooted, not freed: an object that still leads to it (a method copied
// from an instance) keeps it alive through the collector.
void ForgetInstancePrototype()
{
    // The pointer is cleared in the same step, so the next call of InstancePrototype makes a new
    // one.
    GC_RemoveRoot(std::exchange(g_instancePrototype, nullptr));
}

// References into one room, so the linking code below serves both of its lists. The change count
// is shared: a move in either list outdates the recorded order.
struct RoomList {
    CInstance*& head;
    CInstance*& tail;
    int32_t& count;
    uint64_t& changes;
};

RoomList ListOf(CRoom& room, bool deactivated)
{
    if (deactivated) return {room.deactivatedHead, room.deactivatedTail, room.deactivatedCount, room.listChanges};
    return {room.activeHead, room.activeTail, room.activeCount, room.listChanges};
}

// The instance must be in this very list, or the count and the ends go wrong. A sole member is
// both head and tail, and leaves both null.
void Unlink(RoomList list, CInstance* i)
{
    ++list.changes;
    if (i->m_prevInRoom) i->m_prevInRoom->m_nextInRoom = i->m_nextInRoom;
    if (i->m_nextInRoom) i->m_nextInRoom->m_prevInRoom = i->m_prevInRoom;
    if (list.head == i) list.head = i->m_nextInRoom;
    if (list.tail == i) list.tail = i->m_prevInRoom;
    i->m_nextInRoom = i->m_prevInRoom = nullptr;
    i->m_listRoom = nullptr;
    --list.count;
}

// Overwrites the links without looking at them, so the instance must have left its former list
// first.
void AppendToRoomList(RoomList list, CInstance* i, CRoom* room)
{
    ++list.changes;
    i->m_listRoom = room;
    i->m_prevInRoom = list.tail;
    i->m_nextInRoom = nullptr;
    if (list.tail) {
        list.tail->m_nextInRoom = i;
    } else {
        list.head = i;
    }
    list.tail = i;
    ++list.count;
}

}  // namespace

void Room_UnlinkInstance(CRoom* room, CInstance* i)
{
    if (!room) return;
    Activation_MarkListsDirty();
    // No neighbours and not a head means it is in neither list. The heads have to be asked because
    // a sole member has no neighbours either.
    if (!i->m_prevInRoom && !i->m_nextInRoom && room->activeHead != i && room->deactivatedHead != i) return;
    // Chosen by the flag for the list that holds it, not by INSTANCE_DEACTIVATED, which runs ahead
    // of the lists until ApplyActivations.
    Unlink(ListOf(*room, (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0), i);
}

// Sets no flag: a caller that passes deactivated must keep INSTANCE_IN_DEACTIVATED_LIST in step,
// since unlinking picks the list by it.
void Room_AppendInstance(CRoom* room, CInstance* i, bool deactivated)
{
    Activation_MarkListsDirty();
    AppendToRoomList(ListOf(*room, deactivated), i, room);
}

void Room_PushFrontInstance(CRoom* room, CInstance* i)
{
    Activation_MarkListsDirty();
    RoomList list = ListOf(*room, false);
    ++list.changes;
    i->m_listRoom = room;
    i->m_prevInRoom = nullptr;
    i->m_nextInRoom = list.head;
    if (list.head) {
        list.head->m_prevInRoom = i;
    } else {
        list.tail = i;
    }
    list.head = i;
    ++list.count;
}

void Room_KeepActiveOrder(CRoom* room, std::vector<CInstance*> order)
{
    // Only the length and both ends are checked, so the caller answers for the order in between.
    // An order that fails is dropped, and the old record stays.
    if (order.size() != static_cast<size_t>(room->activeCount)) return;
    if (!order.empty() && (order.front() != room->activeHead || order.back() != room->activeTail)) return;
    room->activeOrder = std::move(order);
    room->activeOrderAt = room->listChanges;
}

ActiveWalkAhead::ActiveWalkAhead(CRoom* room, StepLines lines)
    : m_room(room), m_lines(lines), m_changes(room->listChanges)
{
    std::vector<CInstance*>& order = room->activeOrder;
    // The array counts only if no link changed since it was stamped; otherwise this walk records a
    // new one as it goes.
    m_reading = room->activeOrderAt == m_changes;
    m_recording = !m_reading;
    if (m_recording) {
        order.clear();
        order.reserve(static_cast<size_t>(room->activeCount));
        return;
    }
    m_order = order.data();
    m_count = order.size();
    // Prefetches the first instances in advance, as no earlier visit could do it for them.
    for (size_t k = 0; k < kDistance && k < m_count; ++k) Instance_PrefetchStep(m_order[k], m_lines);
}

ActiveWalkAhead::~ActiveWalkAhead()
{
    // Stamped only after a full walk over an unchanged list. A walk that stopped early has fewer
    // entries than the active count, and without the stamp the next walk records again.
    if (m_recording && m_room->listChanges == m_changes &&
        m_room->activeOrder.size() == static_cast<size_t>(m_room->activeCount))
        m_room->activeOrderAt = m_changes;
}

void ActiveWalkAhead::VisitOffArray(CInstance* i)
{
    // A list changed during the walk leaves the array as it was: out of
    // date, for the next walk to record again.
    m_reading = m_reading && m_room->listChanges == m_changes;
    // Once off, recording stays off, so no half-old order can be completed.
    m_recording = m_recording && m_room->listChanges == m_changes;
    if (m_recording) m_room->activeOrder.push_back(i);
    Instance_PrefetchStep(i->m_nextInRoom, m_lines);
}

// Enters the object's lists when asked to, but neither a room's list nor the id map;
// Room_AddInstance and Instance_Create see to the joining.
CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_INSTANCE)
{
    m_creationStamp = g_PhaseStamp;
    SetObjectIndex(objectIndex, addToLists);
    m_x = m_xStart = m_xPrevious = x;
    m_y = m_yStart = m_yPrevious = y;
    m_id = id;
    m_prototype = InstancePrototype();
}

CInstance::~CInstance()
{
    LeaveDeferredStructures();
    Instance_DestroyPhysics(this);
    DestroySkeletons();
    m_path = nullptr;
    LeaveObjectLists();
}

void CInstance::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    // The instance is gone after this, so the caller must not touch it again. The same holds for
    // FreeContentsDeferred.
    delete this;
}

void CInstance::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CInstance::DetachWeakRefs()
{
    LeaveDeferredStructures();
    Instance_DestroyPhysics(this);
    LeaveObjectLists();
    DestroySkeletons();
    CScriptObject::DetachWeakRefs();
}

bool CInstance::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The sequence instance hangs on a plain member that the base class does not know of, so it is
    // queued here; otherwise the collector could take it while in use.
    if (m_sequenceInstance) GC_AddToGrayList(m_sequenceInstance, false);
    return true;
}

void CInstance::LeaveDeferredStructures()
{
    MainLoop_ForgetInstance(this);
    RemoveFromCollisionTree();
}

void CInstance::LeaveObjectLists()
{
    // While a change of object waits, the lists of the old type still hold the instance, so both
    // types are asked. The second test spares a repeated removal when they are the same.
    if (m_oldObject) m_oldObject->RemoveInstance(this);
    if (m_object && m_object != m_oldObject) m_object->RemoveInstance(this);
    m_object = m_oldObject = nullptr;
    Instance_UpdateMembership(this);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists)
{
    // Must come before m_object is replaced, or the old type's lists would keep the instance.
    if (m_object) m_object->RemoveInstance(this);
    m_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    m_object = Object_FindByIndex(objectIndex);
    Instance_UpdateMembership(this);
    // Without a type the mask, depth, sprite and flags stay as they were.
    if (!m_object) return;
    if (addToLists) m_object->AddInstance(this);
    const CObjectType& o = *m_object;
    m_maskIndex = o.m_maskIndex;
    m_depth = static_cast<float>(o.m_depth);
    TakeSolidity(o);
    m_instanceFlags &= ~(INSTANCE_VISIBLE | INSTANCE_PERSISTENT | INSTANCE_MANAGED);
    if (o.m_flags & OBJECT_VISIBLE) m_instanceFlags |= INSTANCE_VISIBLE;
    if (o.m_flags & OBJECT_PERSISTENT) m_instanceFlags |= INSTANCE_PERSISTENT;
    if (o.m_flags & OBJECT_MANAGED) m_instanceFlags |= INSTANCE_MANAGED;
    SetSpriteIndex(o.m_spriteIndex);
    // Needed as well as the sprite change: SetSpriteIndex returns early for the same sprite,
    // though the mask may be a new one.
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionCandidate();
}

// Solid from the type; an instance that is no longer solid leaves the
// collision trees unless they keep it for another reason.
void CInstance::TakeSolidity(const CObjectType& o)
{
    if (o.m_flags & OBJECT_SOLID) {
        m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        return;
    }
    m_instanceFlags &= ~INSTANCE_SOLID;
    Collision_DropUnlessKept(this);
}

// Changes the type of a living instance. Its fields switch now, while the types' lists follow in
// World_ApplyObjectMoves, so a loop over those lists is not disturbed. Depth and the managed flag
// are kept, unlike in SetObjectIndex.
void CInstance::ChangeObject(int32_t objectIndex)
{
    if (!(m_instanceFlags & INSTANCE_ON_PENDING_LIST)) Waiting_Add(g_World.pending, this, &CInstance::m_pendingPosition);
    m_instanceFlags |= INSTANCE_ON_PENDING_LIST;
    m_objectIndex = objectIndex;
    // Only the first change is noted. Going from A to B to C before the upkeep leaves A here, the
    // type whose lists still hold the instance; B never listed it.
    if (!m_oldObject) m_oldObject = m_object;
    m_object = Object_FindByIndex(objectIndex);
    Instance_UpdateMembership(this);
    if (!m_object) return;
    const CObjectType& o = *m_object;
    m_maskIndex = o.m_maskIndex;
    TakeSolidity(o);
    m_instanceFlags &= ~(INSTANCE_VISIBLE | INSTANCE_PERSISTENT);
    if (o.m_flags & OBJECT_VISIBLE) m_instanceFlags |= INSTANCE_VISIBLE;
    if (o.m_flags & OBJECT_PERSISTENT) m_instanceFlags |= INSTANCE_PERSISTENT;
    SetSpriteIndex(o.m_spriteIndex);
    Instance_RecreatePhysics(this, g_World.room);
    MarkBoxStale();
}

void CInstance::SetSpriteIndex(int32_t spriteIndex)
{
    if (spriteIndex == m_spriteIndex) return;
    // Dropped before GetImageCount is asked below, so that the count is not the old sprite's.
    m_imageCountCache = -1.0f;
    m_spriteIndex = spriteIndex;
    if (m_skeleton) {
        CSkeletonAnimation* old = m_skeleton;
        // Cleared before the hook runs, so the instance no longer points at what is being
        // destroyed.
        m_skeleton = nullptr;
        if (Instance_SkeletonHooks().destroy) Instance_SkeletonHooks().destroy(old);
    }
    SpriteShape shape;
    // A sprite that does not exist has 0 frames, so an index of 0 or more starts again. With 4
    // frames an index of 3.7 is kept, as 3 is below 4, and 4.2 goes back to 0.
    int32_t frames = Instance_SpriteShape(spriteIndex, &shape) ? shape.frameCount : 0;
    if (shape.kind == 2) frames = static_cast<int32_t>(GetImageCount());
    // Compared whole, not cast: an index past int32 (or NaN) starts again too.
    if (!(std::trunc(static_cast<double>(m_imageIndex)) < frames)) {
        if (const auto rewind = World_SequenceHooks().rewindInstanceSequence) rewind(this);
        m_imageIndex = 0;
    }
    m_imageWrapCount = 0;
    MarkBoxStale();
}

// Only marks and queues; the room's list changes in ApplyActivations. If Activate follows before
// that, the flag is clear again and the queued entry changes nothing.
void CInstance::Deactivate()
{
    if (!(m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST))
        Waiting_Add(g_World.activationChanged, this, &CInstance::m_activationPosition);
    if (!(m_instanceFlags & INSTANCE_DEACTIVATED)) Activation_MarkListsDirty();
    m_instanceFlags |= INSTANCE_DEACTIVATED;
}

void CInstance::Activate()
{
    if (m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST)
        Waiting_Add(g_World.activationChanged, this, &CInstance::m_activationPosition);
    // Only a real change disturbs the collision data and the lists; activating an active instance
    // does nothing here.
    if (m_instanceFlags & INSTANCE_DEACTIVATED) {
        MarkCollisionDirty();
        Activation_MarkListsDirty();
    }
    m_instanceFlags &= ~INSTANCE_DEACTIVATED;
}

CInstancePathRecord* CInstance::PathRecord()
{
    // Points at storage within the instance, so nothing is allocated or freed, and null means that
    // no path value was ever needed.
    if (!m_path) m_path = &m_pathStorage;
    return m_path;
}

// Setting a position makes the record if there is none. Values outside 0 to 1 are pulled to the
// nearer end: 1.25 becomes 1.
void CInstance::SetPathPosition(float v) { PathRecord()->position = std::clamp(v, 0.0f, 1.0f); }
void CInstance::SetPathPrevPosition(float v) { PathRecord()->previousPosition = std::clamp(v, 0.0f, 1.0f); }

bool CInstance::IsOf(int32_t objectIndex) const
{
    // Compared first, so the index still matches when no type was found for it.
    if (m_objectIndex == objectIndex) return true;
    return m_object && Object_IsDescendantOf(m_object, objectIndex);
}

void CInstance::AddToIdMap()
{
    InstanceIds& ids = g_World.ids;
    // The first holder of an id stays the one that is found; later ones queue in order of arrival.
    if (ids.first.Find(m_id)) {
        ids.later[m_id].push_back(this);
    } else {
        ids.first.Insert(m_id, this);
    }
}

// The first instance that took the id leaves, whichever asks.
void CInstance::RemoveFromIdMap()
{
    InstanceIds& ids = g_World.ids;
    const int32_t at = ids.first.FindIndex(m_id);
    if (at < 0) return;
    ++g_World.idRemovals;
    const auto later = ids.later.empty() ? ids.later.end() : ids.later.find(m_id);
    if (later == ids.later.end()) {
        ids.first.Remove(m_id);
        return;
    }
    std::vector<CInstance*>& waiting = later->second;
    // The next in line takes over the same entry. With A holding the id and B and C waiting, one
    // removal leaves B found and C waiting.
    ids.first.Entries()[at].value = waiting.front();
    waiting.erase(waiting.begin());
    // An empty queue must go, because the next removal would take the front of it.
    if (waiting.empty()) ids.later.erase(later);
}

CInstance* Instance_FindById(int32_t id)
{
    // Negative numbers, such as the -4 for no instance, are never looked up.
    if (id < 0) return nullptr;
    return g_World.ids.first.Find(id);
}

CRoom* Room_Running()
{
    // Makes a bare room when none runs, so the result is never null. Instance_DeleteAll deletes
    // it, as it is not in the room table.
    if (!g_World.room) g_World.room = new CRoom();
    return g_World.room;
}

void Room_AddInstance(CInstance* instance)
{
    CRoom* room = Room_Running();
    AppendToRoomList(ListOf(*room, false), instance, room);
    Instance_JoinAll(instance);
}

CInstance* Instance_Create(float x, float y, int32_t id, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, id, objectIndex, true);
    // Called for its effect: there is a room to join afterwards.
    Room_Running();
    Room_JoinInstance(instance);
    instance->m_instanceFlags |= INSTANCE_CREATED;
    return instance;
}

void World_ApplyObjectMoves()
{
    for (CInstance* i : Waiting_Take(g_World.pending, &CInstance::m_pendingPosition)) {
        if (!i) continue;
        if (i->m_oldObject) i->m_oldObject->RemoveInstance(i);
        i->m_oldObject = nullptr;
        // A deactivated instance stays out of the types' lists; ApplyActivations adds it when it
        // becomes active again.
        if (i->m_object && !(i->m_instanceFlags & INSTANCE_DEACTIVATED)) i->m_object->AddInstance(i);
        i->m_instanceFlags &= ~INSTANCE_ON_PENDING_LIST;
    }
}

namespace {

void ApplyActivations()
{
    CRoom* room = g_World.room;
    for (CInstance* i : Waiting_Take(g_World.activationChanged, &CInstance::m_activationPosition)) {
        if (!i) continue;
        const bool deactivated = (i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0;
        const bool held = (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
        // Compares what is wanted with the list that holds it. A pair of opposite calls cancels
        // out here, and without a room the request is dropped.
        if (!room || deactivated == held) continue;
        Unlink(ListOf(*room, held), i);
        AppendToRoomList(ListOf(*room, deactivated), i, room);
        if (deactivated) {
            i->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
            if (i->m_object) i->m_object->RemoveInstance(i);
        } else {
            i->m_instanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
            if (i->m_object) i->m_object->AddInstance(i);
        }
    }
}

// Empties the object lists of the instances' types and their ancestors,
// each type once.
void ClearObjectLists(const std::vector<CInstance*>& instances)
{
    std::unordered_set<CObjectType*> cleared;
    for (const CInstance* i : instances) {
        if (!i) continue;
        for (CObjectType* type : {i->m_object, i->m_oldObject}) {
            // Stops at a type already seen, because its ancestors were cleared along with it the
            // first time.
            for (CObjectType* o = type; o && cleared.insert(o).second; o = o->m_parent) {
                o->m_instances.Clear();
                o->m_instancesWithDescendants.Clear();
            }
        }
    }
}

}  // namespace

void World_ApplyDeferred()
{
    World_ApplyObjectMoves();
    ApplyActivations();
}

void Instance_DeleteAll()
{
    // Taken out of g_World first, so that whatever the instances do on their way out cannot change
    // the list being walked.
    const std::vector<CInstance*> all = std::move(g_World.all);
    g_World.all.clear();
    Activation_MarkListsDirty();
    g_World.pending.clear();
    g_World.activationChanged.clear();
    g_World.depthChanged.clear();
    // The object lists go first, so that no instance searches them on its way out.
    ClearObjectLists(all);
    for (CInstance* i : all) {
        if (!i) continue;
        // With both pointers null, LeaveObjectLists in the destructor has no type to search.
        i->m_object = i->m_oldObject = nullptr;
        i->m_listedIn = nullptr;
        i->m_allPosition = -1;
        Instance_UpdateMembership(i);
        // Done before the instance is freed, so its neighbours are not left pointing at it.
        Room_UnlinkInstance(g_World.room, i);
        GC_RemoveRoot(i);
        CScriptObject::Free(i, false);
    }
    for (CInstance* i : g_World.swept) CScriptObject::Free(i, false);
    g_World.swept.clear();
    if (CInstance* dummy = std::exchange(g_World.dummy, nullptr)) {
        GC_RemoveRoot(dummy);
        CScriptObject::Free(dummy, false);
    }
    g_World.pendingDeletions = 0;
    // The callback does nothing because the map does not own the instances, which were freed
    // above.
    g_World.ids.first.Clear([](CInstance*) {});
    g_World.ids.later.clear();
    ++g_World.idRemovals;
    ForgetInstancePrototype();
    // A bare room made for tests is the world's; running copies are the room table's.
    if (std::find(g_Rooms.running.begin(), g_Rooms.running.end(), g_World.room) == g_Rooms.running.end())
        delete g_World.room;
    g_World.room = nullptr;
}

CInstance* Instance_FindByObjectOrId(int32_t index)
{
    // Numbers below the base are tried as an object first. If that finds no live instance, the
    // same number is tried as an id before the error.
    const CObjectType* object = index < kInstanceIdBase ? Object_FindByIndex(index) : nullptr;
    if (object) {
        CInstance* found = nullptr;
        for (CInstance* i : object->m_instancesWithDescendants) {
            if (i->IsLive()) {
                found = i;
                break;
            }
        }
        if (found) {
            // Instances waiting for the upkeep are newer: the last one found wins.
            for (const auto* list : {&g_World.pending, &g_World.activationChanged}) {
                for (CInstance* i : *list) {
                    if (i && i->IsLive() && i->IsOf(index)) {
                        found = i;
                        // Ends only this list, so a match in activationChanged replaces one from
                        // pending.
                        break;
                    }
                }
            }
            return found;
        }
    }
    if (index >= 0) {
        if (CInstance* i = Instance_FindById(index)) return i;
    }
    Error_Raise("Unable to find any instance for object index '%d' name '%s'", index,
                object && !object->m_name.empty() ? object->m_name.c_str() : "(null)");
    return nullptr;
}
