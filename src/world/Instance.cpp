#include "world/Instance.h"

#include "core/Error.h"
#include "core/GCOwnerStack.h"
#include "core/GCObjects.h"
#include "vm/CodeObject.h"

#include <algorithm>

WorldInstances g_World;

namespace {

constexpr size_t kBuckets = 512;
constexpr int32_t kInstanceIdBase = 100000;

template <class T>
std::vector<std::pair<int32_t, T*>>& Bucket(std::vector<std::vector<std::pair<int32_t, T*>>>& buckets, int32_t key)
{
    if (buckets.empty()) buckets.resize(kBuckets);
    return buckets[static_cast<uint32_t>(key) & (kBuckets - 1)];
}

template <class T>
T* FindIn(std::vector<std::vector<std::pair<int32_t, T*>>>& buckets, int32_t key)
{
    if (key < 0 || buckets.empty()) return nullptr;
    for (const auto& node : Bucket(buckets, key)) {
        if (node.first == key) return node.second;
    }
    return nullptr;
}

void Erase(std::vector<CInstance*>& list, CInstance* instance)
{
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

// The shared prototype of all instances, rooted.
CScriptObject* InstancePrototype()
{
    static CScriptObject* prototype = nullptr;
    if (!prototype) {
        prototype = Statics_Create();
        prototype->m_className = "[[Instance]]";
        GC_AddRoot(prototype);
    }
    return prototype;
}

void UnlinkFromRoom(CInstance* i)
{
    CRoomInstances* room = g_World.room;
    if (!room) return;
    const bool deactivated = (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
    CInstance*& head = deactivated ? room->deactivatedHead : room->activeHead;
    CInstance*& tail = deactivated ? room->deactivatedTail : room->activeTail;
    if (i->m_prevInRoom) i->m_prevInRoom->m_nextInRoom = i->m_nextInRoom;
    if (i->m_nextInRoom) i->m_nextInRoom->m_prevInRoom = i->m_prevInRoom;
    if (head == i) head = i->m_nextInRoom;
    if (tail == i) tail = i->m_prevInRoom;
    i->m_nextInRoom = i->m_prevInRoom = nullptr;
}

}  // namespace

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_INSTANCE)
{
    SetObjectIndex(objectIndex, addToLists);
    m_x = x;
    m_y = y;
    m_id = id;
    m_prototype = InstancePrototype();
}

CInstance::~CInstance()
{
    Erase(g_World.pending, this);
    Erase(g_World.activationChanged, this);
    LeaveObjectLists();
}

void CInstance::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CInstance::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CInstance::DetachWeakRefs()
{
    Erase(g_World.pending, this);
    Erase(g_World.activationChanged, this);
    LeaveObjectLists();
    CScriptObject::DetachWeakRefs();
}

void CInstance::LeaveObjectLists()
{
    for (CObjectType* o = m_object; o; o = o->m_parent) {
        Erase(o->m_instancesWithDescendants, this);
        if (o == m_object) Erase(o->m_instances, this);
    }
    m_object = nullptr;
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists)
{
    m_objectIndex = objectIndex < 0 ? 0 : objectIndex;
    m_object = Object_FindByIndex(objectIndex);
    if (m_object && (m_object->m_flags & 0x80)) m_instanceFlags |= INSTANCE_MANAGED;
    if (!addToLists || !m_object) return;
    m_object->m_instances.push_back(this);
    for (CObjectType* o = m_object; o; o = o->m_parent) o->m_instancesWithDescendants.push_back(this);
}

bool CInstance::IsOf(int32_t objectIndex) const
{
    if (m_objectIndex == objectIndex) return true;
    for (const CObjectType* o = m_object; o; o = o->m_parent) {
        if (o->m_index == objectIndex) return true;
    }
    return false;
}

void CInstance::AddToIdMap() { Bucket(g_World.idBuckets, m_id).emplace_back(m_id, this); }

void CInstance::RemoveFromIdMap()
{
    if (g_World.idBuckets.empty()) return;
    auto& bucket = Bucket(g_World.idBuckets, m_id);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->first == m_id) {
            bucket.erase(it);
            return;
        }
    }
}

CInstance* Instance_FindById(int32_t id) { return FindIn(g_World.idBuckets, id); }

CObjectType* Object_FindByIndex(int32_t index) { return FindIn(g_World.objectBuckets, index); }

void Object_Add(CObjectType* object)
{
    Bucket(g_World.objectBuckets, object->m_index).emplace_back(object->m_index, object);
    object->m_parent = Object_FindByIndex(object->m_parentIndex);
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

const char* Object_GetName(int32_t index)
{
    const CObjectType* o = Object_FindByIndex(index);
    return o && o->m_name ? o->m_name : "<undefined>";
}

void Room_AddInstance(CInstance* instance)
{
    if (!g_World.room) g_World.room = new CRoomInstances();
    CRoomInstances& room = *g_World.room;
    instance->m_prevInRoom = room.activeTail;
    instance->m_nextInRoom = nullptr;
    if (room.activeTail) {
        room.activeTail->m_nextInRoom = instance;
    } else {
        room.activeHead = instance;
    }
    room.activeTail = instance;
    g_World.all.push_back(instance);
}

CInstance* Instance_Create(float x, float y, int32_t id, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, id, objectIndex, true);
    instance->AddToIdMap();
    Room_AddInstance(instance);
    GC_AddRoot(instance);
    instance->m_instanceFlags |= INSTANCE_CREATED;
    return instance;
}

void Instance_DeleteAll()
{
    const std::vector<CInstance*> all = g_World.all;
    for (CInstance* i : all) {
        UnlinkFromRoom(i);
        i->RemoveFromIdMap();
        GC_RemoveRoot(i);
        CScriptObject::Free(i, false);
    }
    g_World.all.clear();
    g_World.pending.clear();
    g_World.activationChanged.clear();
    g_World.idBuckets.clear();
    g_World.objectBuckets.clear();
    delete g_World.room;
    g_World.room = nullptr;
}

CInstance* Instance_FindByObjectOrId(int32_t index)
{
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
                    if (i->IsLive() && i->IsOf(index)) {
                        found = i;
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
                object && object->m_name ? object->m_name : "(null)");
    return nullptr;
}
