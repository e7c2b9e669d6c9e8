// Instances of the running room and the maps that find them: the instance
// record with its flags and variables, the instance id map, the object
// types by index, and the room's active and deactivated lists with the
// pending-change list and the activation-changed set where instances wait
// for the next upkeep. Main thread only.
#pragma once

#include "core/ScriptObject.h"

#include <cstdint>
#include <vector>

class CInstance;
class CObjectType;

// Flags word bits.
enum : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATED = 0x4,
    INSTANCE_ON_PENDING_LIST = 0x40000,
    INSTANCE_IN_DEACTIVATED_LIST = 0x80000,
    INSTANCE_PENDING_DESTROY = 0x100000,
    INSTANCE_MANAGED = 0x200000,
    INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000,
};
// Any of these bits: being destroyed or deactivated.
constexpr uint32_t kInstanceNotLive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;

// The link every instance carries for the with-list (collection without
// duplicates).
struct CWithLink {
    CWithLink* next = this;
    CWithLink* prev = this;
    void* list = nullptr;
};

class CInstance : public CScriptObject {
public:
    // Joins the object type's instance lists when addToLists is set.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance() override;

    void FreeContents(bool keepSmallMap) override;
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override;
    void DetachWeakRefs() override;

    void AddToIdMap();
    void RemoveFromIdMap();
    // Links the object type and joins its lists (and its ancestors').
    void SetObjectIndex(int32_t objectIndex, bool addToLists);

    bool IsLive() const { return (m_instanceFlags & kInstanceNotLive) == 0; }
    // Whether the instance is of the object index or of one of its children.
    bool IsOf(int32_t objectIndex) const;

    CObjectType* m_object = nullptr;
    uint32_t m_instanceFlags = INSTANCE_DRAWN_BY_SEQUENCE;
    int32_t m_id = 0;
    int32_t m_objectIndex = 0;
    float m_x = 0, m_y = 0;
    CInstance* m_nextInRoom = nullptr;
    CInstance* m_prevInRoom = nullptr;
    CWithLink m_withLink;

private:
    void LeaveObjectLists();
};

// An object type: its name, index, parent and the instances of it (own
// list) and of it and its descendants (in the order they joined).
class CObjectType {
public:
    const char* m_name = nullptr;
    int32_t m_index = -1;
    int32_t m_parentIndex = -1;
    CObjectType* m_parent = nullptr;
    uint8_t m_flags = 0;  // 0x80 managed
    std::vector<CInstance*> m_instances;
    std::vector<CInstance*> m_instancesWithDescendants;
};

// The running room's instance lists (linked through the instances).
struct CRoomInstances {
    CInstance* activeHead = nullptr;
    CInstance* activeTail = nullptr;
    CInstance* deactivatedHead = nullptr;
    CInstance* deactivatedTail = nullptr;
};

// The world's collections of instances.
struct WorldInstances {
    CRoomInstances* room = nullptr;  // the running room; null before the first
    std::vector<CInstance*> pending;  // created or changed in this step
    std::vector<CInstance*> activationChanged;
    std::vector<CInstance*> all;      // every instance of the room
    std::vector<std::vector<std::pair<int32_t, CInstance*>>> idBuckets;
    std::vector<std::vector<std::pair<int32_t, CObjectType*>>> objectBuckets;
};
extern WorldInstances g_World;

// Null for a negative id; else the first instance of its bucket with the id.
CInstance* Instance_FindById(int32_t id);
CObjectType* Object_FindByIndex(int32_t index);
// Adds an object type (kept by the caller) to the object map and links its
// parent when that exists.
void Object_Add(CObjectType* object);
bool Object_Exists(int32_t index);
// "<undefined>" when no object type has the index.
const char* Object_GetName(int32_t index);

// The least creation path: a new instance in the running room's active
// list, the id map and its object type's lists, marked created.
CInstance* Instance_Create(float x, float y, int32_t id, int32_t objectIndex);
// Appends the instance to the room's active list (a room is made when none
// runs).
void Room_AddInstance(CInstance* instance);
// Game end: deletes every instance and forgets the object types, lists and
// the room.
void Instance_DeleteAll();

// The number to instance conversion of the object model: the first live
// instance of an object index (later waiting ones win) or the instance with
// an id; raises when there is none.
CInstance* Instance_FindByObjectOrId(int32_t index);

// Reads variable `slot` of the first live instance of the object index (its
// own list, then the waiting lists); sets g_VariableNoInstance when there
// is none.
bool Variable_GetValueOnObject(int32_t objectIndex, int32_t slot, int32_t index, RValue* out, bool forWrite, bool grow);

// Fills the interpreter's and the object model's world entries.
void World_InstallHooks();
