// Object types and their event tables: the event record, the event map keyed
// by (kind << 32 | number), the object type with its parent, children and
// instance lists, the map from object index to type, and the inheritance and
// collision spreading that build each type's table once at load. Main
// thread only.
#pragma once

#include "world/InstanceList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CCodeObject;
class CInstance;

// One event of an object type: its code (null: none) and the type in whose
// data it was defined, which stays the same when a child inherits it.
struct CEvent {
    CCodeObject* code = nullptr;
    int32_t objectIndex = -1;
    bool ownsCode = false;

    CEvent() = default;
    CEvent(CCodeObject* c, int32_t object, bool owns) : code(c), objectIndex(object), ownsCode(owns) {}
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
};

constexpr uint64_t Event_Key(int32_t kind, int32_t number)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32 | static_cast<uint32_t>(number);
}
constexpr int32_t Event_KeyKind(uint64_t key) { return static_cast<int32_t>(key >> 32); }
constexpr int32_t Event_KeyNumber(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }

// Open addressing with Robin-Hood probing, kept at most 0.6 full. The map
// does not own its events.
class CEventMap {
public:
    struct Entry {
        CEvent* value = nullptr;
        uint64_t key = 0;
        uint32_t hash = 0;  // 0: empty
    };

    explicit CEventMap(int32_t capacity = 8);
    ~CEventMap();
    CEventMap(const CEventMap&) = delete;
    CEventMap& operator=(const CEventMap&) = delete;
    // The slot of the key, or -1.
    int32_t Find(uint64_t key) const;
    CEvent* Get(uint64_t key) const
    {
        const int32_t slot = Find(key);
        return slot < 0 ? nullptr : m_entries[static_cast<size_t>(slot)].value;
    }
    // Adds or replaces.
    void Insert(uint64_t key, CEvent* value);
    // Empties the map, keeping its capacity.
    void Clear();
    int32_t Count() const { return m_count; }
    // Entries in slot order (empty ones have hash 0).
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    static uint32_t Hash(uint64_t key);
    uint32_t Distance(size_t slot, uint32_t hash) const { return (static_cast<uint32_t>(slot) - (hash & m_mask)) & m_mask; }
    void Grow();
    void Place(Entry item);

    std::vector<Entry> m_entries;
    int32_t m_count = 0;
    uint32_t m_mask;
    int32_t m_growThreshold;
};

// Object type flags.
enum : uint32_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_COLLIDES = 0x8,
    OBJECT_MAY_ENTER_TREES = 0x10,
    OBJECT_KEPT_IN_TREES = 0x20,
    OBJECT_COLLISIONS_SPREAD = 0x40,
    OBJECT_MANAGED = 0x80,
};
// A type with either flag keeps its instances' boxes in the collision trees.
constexpr uint32_t kTreeObjectFlags = OBJECT_COLLIDES | OBJECT_KEPT_IN_TREES;

class CObjectType {
public:
    explicit CObjectType(int32_t index = -1) : m_index(index) {}
    ~CObjectType();
    CObjectType(const CObjectType&) = delete;
    CObjectType& operator=(const CObjectType&) = delete;

    // Back to the initial values; the instances in the lists stay untouched.
    void Reset();
    bool HasEvent(int32_t kind, int32_t number) const { return m_events.Find(Event_Key(kind, number)) >= 0; }
    // Adds an event defined by this type (the type keeps it; the code is
    // owned when ownsCode is set). A second one with the same key replaces
    // the first in the table.
    CEvent* AddEvent(int32_t kind, int32_t number, CCodeObject* code, bool ownsCode = false);
    void InheritEvents();
    // The same, ending the walk up after an ancestor in `built` (null: none).
    void InheritEventsUpTo(const std::unordered_set<const CObjectType*>* built);
    void SpreadCollisionEvents();
    void AddCollisionToDescendants(CEvent* event, CObjectType* target);
    // Joins the instance to the own list and to the with-descendants lists
    // of the type and its ancestors.
    void AddInstance(CInstance* instance);
    // Takes it out of those lists (each that holds it), in constant time per list.
    void RemoveInstance(CInstance* instance);

    std::string m_name;  // empty: none
    CObjectType* m_parent = nullptr;
    std::vector<CObjectType*> m_children;  // in the order they were linked
    CEventMap m_events;
    std::vector<std::unique_ptr<CEvent>> m_ownEvents;
    std::vector<std::pair<float, float>> m_vertices;
    bool m_usesPhysics = false, m_sensor = false, m_awake = true, m_kinematic = false;
    uint32_t m_collisionShape = 0;
    int32_t m_collisionGroup = 0;
    float m_density = 0, m_restitution = 0, m_linearDamping = 0, m_angularDamping = 0, m_friction = 0.2f;
    CInstanceList m_instances;                  // own, in joining order
    CInstanceList m_instancesWithDescendants;  // with descendants, in joining order
    CInstance* m_firstMember = nullptr;        // the instances of the table of all whose type this is
    uint32_t m_flags = OBJECT_VISIBLE | OBJECT_MAY_ENTER_TREES;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    int32_t m_index;

private:
    // The spreading of this type alone, its ancestors done.
    void SpreadOwnCollisionEvents();
};

CObjectType* Object_FindByIndex(int32_t index);
// The event the type of that index runs for the key (its own or inherited),
// or null when there is no such type or event. Remembered per index until
// the object map or an event table changes: dispatch asks it for every
// instance.
CEvent* Object_FindEvent(int32_t index, uint64_t key);
// Adds a type to the object map (the caller keeps it); links its parent
// when that exists already.
void Object_Add(CObjectType* object);
// Adds a type the object map owns (the loader's), without linking it.
void Object_AddOwned(CObjectType* object);
bool Object_Exists(int32_t index);
// "<undefined>" when no object type has the index or it has no name.
const char* Object_GetName(int32_t index);
// Whether some ancestor of the type (not the type itself) has the index.
bool Object_IsDescendantOf(const CObjectType* object, int32_t index);
// Calls visit for every object type in map order (buckets 0 to 511).
void Object_ForEach(void (*visit)(CObjectType* object, void* data), void* data);
// The number of object indices in use (the chunk's count + 1) and the
// engine's own object type.
extern int32_t g_ObjectCount;
extern int32_t g_InternalObjectIndex;
// Set when some loaded object type is managed by rollback.
extern bool g_ObjectsManaged;
// Links parents and children, builds the inherited tables, spreads the
// collision events and logs the time that took.
void Object_LinkAndBuildEvents();
// Forgets every object type; those the loader made are freed.
void Object_FreeAll();
