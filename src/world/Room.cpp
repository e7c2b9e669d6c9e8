// Room templates and running copies: defaults, the copy made at room start
// with its placed instances, removal of an instance and the teardown.
#include "world/Room.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "startup/AssetRegistry.h"
#include "startup/GameHeader.h"
#include "vm/CodeObject.h"
#include "world/CollisionSpaces.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/PhysicsHooks.h"

#include <algorithm>
#include <cmath>

// Templates and names run in parallel, both indexed by room number.
RoomTable g_Rooms;

namespace {
RoomViewHooks g_viewHooks;
}

RoomViewHooks& Room_ViewHooks() { return g_viewHooks; }

// Going through Reset means that making a room also calls the physics and layer hooks and rebuilds
// the collision trees.
CRoom::CRoom() { Reset(); }

// The instance lists are not emptied here; Teardown or Reset does that beforehand.
CRoom::~CRoom()
{
    if (World_PhysicsHooks().destroyRoomWorld) World_PhysicsHooks().destroyRoomWorld(this);
    if (ownsCreationCode) delete creationCode;
    if (Layer_Hooks().clearRoom) Layer_Hooks().clearRoom(this);
}

// Name, persistent and source are not set here; in ReplaceWith the Assign that follows overwrites
// them.
void CRoom::Reset()
{
    width = 640;
    height = 480;
    speed = 30;
    caption.clear();
    if (ownsCreationCode) delete creationCode;
    creationCode = nullptr;
    ownsCreationCode = false;
    records.clear();
    effectLayers.clear();
    for (CView& v : views) v = CView();
    // Comes before the lists are emptied, because the hook takes the physics objects of the
    // instances still in them. The two loops below end because RemoveInstance unlinks the head
    // each time, without disposing it.
    if (World_PhysicsHooks().destroyRoomWorld) World_PhysicsHooks().destroyRoomWorld(this);
    while (activeHead) RemoveInstance(activeHead, false, true, false);
    while (deactivatedHead) RemoveInstance(deactivatedHead, false, true, false);
    creationOrder.clear();
    // The layers go after the instances, whose removal above still takes them off their layers.
    if (Layer_Hooks().clearRoom) Layer_Hooks().clearRoom(this);
    Collision_ClearAllObjectsQueried();
    Collision_RebuildTrees(true);
}

// Takes the instance out of the id map, the main loop's records, the collision tree and the room's
// list. Without dispose it is only detached, which is how carried instances survive a room's end.
// With checkMembership, an instance listed in another room is left alone.
void CRoom::RemoveInstance(CInstance* instance, bool dispose, bool leaveLayer, bool checkMembership)
{
    if (checkMembership && instance->m_listRoom != this) return;
    if ((dispose || leaveLayer) && (instance->m_instanceFlags & INSTANCE_ON_LAYER) && Layer_Hooks().removeInstance)
        Layer_Hooks().removeInstance(this, instance);
    instance->RemoveFromIdMap();
    MainLoop_ForgetInstance(instance);
    instance->RemoveFromCollisionTree();
    if (dispose) GC_DisposeObject(instance);
    Room_UnlinkInstance(this, instance);
}

namespace {

bool IsCarried(int32_t id, const std::vector<CInstance*>& carried)
{
    for (const CInstance* i : carried)
        if (i && i->m_id == id) return true;
    return false;
}

void SetAngle(CInstance* instance, float angle)
{
    // A NaN raises the error and keeps the angle the instance had; the instance is still created.
    if (std::isnan(angle)) {
        Error_Raise("Attempting to set image angle to NaN");
        return;
    }
    instance->m_angle = angle;
}

}  // namespace

// Copies over what the room holds without freeing it, so the target is a new room or one just
// Reset. The creation code is shared, not owned, and has to outlive the copy.
void CRoom::Assign(const CRoom& from, bool createInstances)
{
    caption = from.caption;
    name = from.name;
    width = from.width;
    height = from.height;
    speed = from.speed;
    persistent = from.persistent;
    creationCode = from.creationCode;
    ownsCreationCode = false;
    physicsWorld = from.physicsWorld;
    gravityX = from.gravityX;
    gravityY = from.gravityY;
    pixelsToMetres = from.pixelsToMetres;
    viewsEnabled = from.viewsEnabled;
    flag1 = from.flag1;
    clearFlag = from.clearFlag;
    level = from.level;
    // Points at the first room of a chain of copies: if A is copied from T and B from A, both have
    // T as source. Room_IsFirstRoom relies on this.
    source = from.source ? from.source : &from;
    if (World_PhysicsHooks().copyRoomWorld) World_PhysicsHooks().copyRoomWorld(this, &from);
    for (int32_t v = 0; v < kRoomViewCount; ++v) views[v] = from.views[v];
    if (Layer_Hooks().copyRoom) Layer_Hooks().copyRoom(this, &from);
    records = from.records;
    effectLayers = from.effectLayers;
    const bool firstRoom = Room_IsFirstRoom(&from);
    // The first room's stored creation order applies once per run; a room
    // that stores none creates its instances in record order.
    const bool passOrder = firstRoom && !g_Rooms.firstRoomStarted && !from.creationOrder.empty();
    if (passOrder) creationOrder = from.creationOrder;
    // Leaving here keeps firstRoomStarted unset, so duplicating or replacing a room does not use
    // up the stored order.
    if (!createInstances) return;
    for (const RoomInstanceRecord& r : records) {
        // A carried instance with the record's id is already alive; creating it again would give
        // two instances one id.
        if (r.objectIndex < 0 || IsCarried(r.id, g_CarriedInstances)) continue;
        auto* i = new CInstance(static_cast<float>(r.x), static_cast<float>(r.y), r.id, r.objectIndex, true);
        i->m_creationCode = r.creationCode;
        i->m_preCreationCode = r.preCreateCode;
        i->m_xScale = r.xScale;
        i->m_yScale = r.yScale;
        i->m_imageSpeed = r.imageSpeed;
        i->m_imageIndex = static_cast<float>(r.imageIndex);
        // The low 24 bits are the blend colour and the top byte is the alpha: 0x80FFFFFF gives
        // blend 0xFFFFFF and alpha 128 / 255, about 0.5.
        i->m_blend = r.colour & 0xFFFFFFu;
        i->m_alpha = static_cast<float>(r.colour >> 24) / 255.0f;
        SetAngle(i, r.angle);
        // Keeps the counter at the highest id seen, so that the next id made by incrementing it is
        // not one of the placed ones.
        if (r.id > g_World.lastInstanceId) g_World.lastInstanceId = r.id;
        Room_JoinInstance(i);
        if (!passOrder) AddCreationOrder(r.id);
    }
    if (firstRoom) g_Rooms.firstRoomStarted = true;
}

void CRoom::AddEffectLayer(int32_t layerId)
{
    if (std::find(effectLayers.begin(), effectLayers.end(), layerId) == effectLayers.end()) effectLayers.push_back(layerId);
}

void CRoom::RemoveEffectLayer(int32_t layerId)
{
    // The last entry fills the gap, so the order is not kept: removing 1 from 1, 2, 3 leaves 3, 2.
    auto at = std::find(effectLayers.begin(), effectLayers.end(), layerId);
    if (at == effectLayers.end()) return;
    *at = effectLayers.back();
    effectLayers.pop_back();
}

void CRoom::ReplaceWith(const CRoom& from)
{
    if (&from == this) return;
    // Rooms copied from this one may still point at the code, so it is parked until Room_FreeAll
    // instead of deleted. This has to precede Reset, which deletes code the room owns.
    if (ownsCreationCode) g_Rooms.retiredCode.push_back(creationCode);
    ownsCreationCode = false;
    creationCode = nullptr;
    Reset();
    Assign(from, false);
}

// Runs with this room as the current one, for the events and hooks that look at g_World.room.
// Clean-up events come first, while the instances are still in place; then the carried ones are
// detached, and the rest are marked destroyed and swept.
void CRoom::Teardown(bool cleanUp)
{
    CRoom* saved = g_World.room;
    g_World.room = this;
    constexpr uint32_t kSkipActive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT | INSTANCE_UI_LAYER;
    // Leaves out the deactivated flag, which would skip the very instances the second list is
    // there for.
    constexpr uint32_t kSkipDeactivated = INSTANCE_DESTROYED | INSTANCE_PERSISTENT | INSTANCE_UI_LAYER;
    // Without clean-up events the instances are not walked for them: a
    // walk of a large room waits on every instance's memory.
    for (int list = 0; cleanUp && list < 2; ++list) {
        for (CInstance* i = list ? deactivatedHead : activeHead; i;) {
            // Read before the event, which may change the list.
            CInstance* next = i->m_nextInRoom;
            if (!(i->m_instanceFlags & (list ? kSkipDeactivated : kSkipActive))) {
                i->m_instanceFlags |= INSTANCE_DESTROY_STARTED;
                Event_Perform(i, i, EVENT_CLEAN_UP, 0);
            }
            i = next;
        }
    }
    for (CInstance* i : g_CarriedInstances)
        if (i) RemoveInstance(i, false, !(i->m_instanceFlags & INSTANCE_UI_LAYER), true);
    // The instances left are the room's alone: they are freed with it.
    {
        // A large room's instances are fetched ahead while the list is walked.
        ActiveWalkAhead ahead(this, StepLines::animation);
        for (CInstance* i = activeHead; i; i = i->m_nextInRoom) {
            ahead.Visit(i);
            i->m_instanceFlags |= INSTANCE_DESTROYED;
        }
    }
    for (CInstance* i = deactivatedHead; i; i = i->m_nextInRoom) i->m_instanceFlags |= INSTANCE_DESTROYED;
    g_World.pendingDeletions = 1;
    Room_SweepDeadInstances(false);
    // Reset detaches instances without disposing them, so the sweep has to come before it.
    Reset();
    g_World.room = saved;
}

bool Room_Exists(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < g_Rooms.templates.size() && g_Rooms.templates[index];
}

const char* Room_GetName(int32_t index)
{
    if (!Room_Exists(index)) return "<undefined>";
    return g_Rooms.names[static_cast<size_t>(index)].c_str();
}

int32_t Room_Count() { return static_cast<int32_t>(g_Rooms.templates.size()); }

// Only the first entry of the room order is considered; when its template is missing the result is
// -1, not the next room.
int32_t Room_First()
{
    const auto& order = g_GameHeader.roomOrder;
    if (order.empty() || !Room_Exists(order[0])) return -1;
    return order[0];
}

bool Room_IsFirstRoom(const CRoom* room)
{
    const int32_t first = Room_First();
    if (first < 0 || !room) return false;
    const CRoom* t = g_Rooms.templates[static_cast<size_t>(first)];
    return room == t || room->source == t;
}

int32_t Room_Add()
{
    // With five names the new index is 5 and the name "__newroom5". Both tables are filled before
    // the asset registry hears of the name.
    const int32_t index = static_cast<int32_t>(g_Rooms.names.size());
    auto* room = new CRoom();
    room->name = "__newroom" + std::to_string(index);
    g_Rooms.names.push_back(room->name);
    g_Rooms.templates.resize(g_Rooms.names.size(), nullptr);
    g_Rooms.templates[static_cast<size_t>(index)] = room;
    Asset_NameAdded(ASSET_ROOM, index);
    return index;
}

int32_t Room_Duplicate(int32_t index)
{
    if (!Room_Exists(index)) return -1;
    // Stays valid across Room_Add: the table may move when it grows, but it holds pointers and the
    // rooms stay put.
    const CRoom* from = g_Rooms.templates[static_cast<size_t>(index)];
    const int32_t copy = Room_Add();
    CRoom* room = g_Rooms.templates[static_cast<size_t>(copy)];
    room->Assign(*from, false);
    // Assign copied the source's name over the new one, so it is put back.
    room->name = g_Rooms.names[static_cast<size_t>(copy)];
    if (Room_ViewHooks().roomDuplicated) Room_ViewHooks().roomDuplicated(room);
    return copy;
}

int32_t CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex)
{
    RoomInstanceRecord record;
    // The cast drops the fraction towards zero: 10.9 becomes 10 and -3.7 becomes -3.
    record.x = static_cast<int32_t>(x);
    record.y = static_cast<int32_t>(y);
    record.objectIndex = objectIndex;
    record.id = ++g_World.lastInstanceId;
    records.push_back(record);
    // A room without a creation order creates its records in their order,
    // this one last: an order of this record alone would leave the placed
    // ones without their events.
    const bool ordered = !creationOrder.empty();
    if (ordered && !g_Rooms.firstRoomStarted && Room_IsFirstRoom(this)) AddCreationOrder(record.id);
    return record.id;
}

void Room_FreeAll()
{
    for (CRoom*& r : g_Rooms.running) {
        // Cleared before Teardown, which saves and restores this pointer and would otherwise bring
        // back a room about to be deleted.
        if (r == g_World.room) g_World.room = nullptr;
        if (r) r->Teardown(false);
        delete r;
        r = nullptr;
    }
    for (CRoom* r : g_Rooms.templates) delete r;
    // Freed after all rooms, since running copies may share this code.
    for (CCodeObject* code : g_Rooms.retiredCode) delete code;
    g_Rooms = RoomTable();
    Asset_NamesChanged(ASSET_ROOM);
}
