/*
 * Keeps the object types in a map by index, with their parent links, event tables and instance
 * lists. The loader first adds all its types with Object_AddOwned, then calls
 * Object_LinkAndBuildEvents, which links parents, copies missing events down from ancestors and
 * finally spreads collision events over the descendants of their targets; each step needs the one
 * before it complete. Object_FindEvent answers from a small memo that is valid only while
 * g_eventTablesEpoch stands still, so code that changes the map or an event table must advance
 * that counter.
 */
#include "world/ObjectType.h"

#include "core/DebugConsole.h"
#include "startup/AssetRegistry.h"
#include "startup/GameSpeed.h"
#include "vm/CodeObject.h"
#include "world/Instance.h"

#include <algorithm>
#include <unordered_set>

// Set by the loader to one past the engine's own object, so it is an upper bound for indices and
// not a count of existing types: gaps in the file are included.
int32_t g_ObjectCount = 0;
int32_t g_InternalObjectIndex = -1;
bool g_ObjectsManaged = false;

namespace {

// Must stay a power of two, since the index is masked with kBuckets - 1.
constexpr size_t kBuckets = 512;
// For this kind the event number is the index of the other object, which is why the spreading
// below can turn it into a type.
constexpr int32_t kKindCollision = 4;

std::vector<std::vector<std::pair<int32_t, CObjectType*>>> g_objectBuckets;
// Types the loader made (freed by Object_FreeAll); others belong to their makers.
std::vector<CObjectType*> g_ownedTypes;

// Counts the changes of the object map and of every event table: a
// remembered look-up from an earlier count is stale. Starts at 1 so that an
// empty memo entry never matches.
uint64_t g_eventTablesEpoch = 1;

void EventTablesChanged() { ++g_eventTablesEpoch; }

// The last look-up per index slot (direct-mapped).
struct EventMemo {
    uint64_t key;
    // Null is a valid remembered answer: it records that the object has no such event.
    CEvent* event;
    uint64_t epoch;
    int32_t index;
};
// Also a power of two, for the same kind of masking in Object_FindEvent.
constexpr size_t kEventMemos = 64;
EventMemo g_eventMemos[kEventMemos];

std::vector<std::pair<int32_t, CObjectType*>>& Bucket(int32_t key)
{
    // Sized on first use, which also covers the first add after Object_FreeAll has emptied the
    // map.
    if (g_objectBuckets.empty()) g_objectBuckets.resize(kBuckets);
    return g_objectBuckets[static_cast<uint32_t>(key) & (kBuckets - 1)];
}

}  // namespace

// --- CEvent, CEventMap ------------------------------------------------------------------

CEvent::~CEvent()
{
    // Inheritance shares events by bare pointer, but each event has one owner, the type whose
    // AddEvent made it, so the code is deleted once.
    if (ownsCode) delete code;
}

// The capacity has to be a power of two for the mask to work. With 8 the threshold is 4, so the
// table grows on the sixth insert, when five entries are already in it.
CEventMap::CEventMap(int32_t capacity)
    : m_entries(static_cast<size_t>(capacity)),
      m_mask(static_cast<uint32_t>(capacity - 1)),
      m_growThreshold(static_cast<int32_t>(capacity * 0.6))
{
    EventTablesChanged();
}

// A memo may still point to an event found through this table, so its end has to make the memos
// stale too.
CEventMap::~CEventMap() { EventTablesChanged(); }

uint32_t CEventMap::Hash(uint64_t key)
{
    const uint32_t h = static_cast<uint32_t>((key * 0x9E3779B97F4A7C55ull) >> 32) + 1;
    // 0 marks an empty entry: a key that would hash to it takes 1 instead.
    return (h & 0x7FFFFFFFu) ? (h & 0x7FFFFFFFu) : 1;
}

// Entries are ordered by distance from their home slot. If the search has gone further than the
// resident of a slot has, the key would have taken that slot on insertion, so it is absent: at
// probe 2, a resident at distance 1 ends the search.
int32_t CEventMap::Find(uint64_t key) const
{
    const uint32_t hash = Hash(key);
    size_t slot = hash & m_mask;
    for (uint32_t probe = 0;; ++probe) {
        const Entry& e = m_entries[slot];
        if (e.hash == 0) return -1;
        if (e.hash == hash && e.key == key) return static_cast<int32_t>(slot);
        if (probe > Distance(slot, e.hash)) return -1;
        slot = (slot + 1) & m_mask;
    }
}

void CEventMap::Grow()
{
    std::vector<Entry> old(m_entries.size() * 2);
    // After the swap, old holds the previous entries and the table is empty at twice the size, so
    // the mask stays one below a power of two.
    old.swap(m_entries);
    m_mask = static_cast<uint32_t>(m_entries.size() - 1);
    m_growThreshold = static_cast<int32_t>(static_cast<double>(m_entries.size()) * 0.6);
    for (const Entry& e : old) {
        // The mask has changed, so each entry is placed anew by its stored hash. m_count stays
        // right because Place does not raise it.
        if (e.hash) Place(e);
    }
}

// Robin Hood: the item that has come further from home keeps the slot.
void CEventMap::Place(Entry item)
{
    size_t slot = item.hash & m_mask;
    for (uint32_t distance = 0;; ++distance) {
        Entry& e = m_entries[slot];
        if (e.hash == 0) {
            e = item;
            return;
        }
        const uint32_t resident = Distance(slot, e.hash);
        if (resident < distance) {
            std::swap(e, item);
            // The search goes on for the displaced entry, which is already this far from its own
            // home.
            distance = resident;
        } else if (resident == distance && e.hash == item.hash && e.key == item.key) {
            // The key was present: its value is replaced, and the one that Insert counted in
            // advance is taken back.
            e.value = item.value;
            --m_count;
            return;
        }
        slot = (slot + 1) & m_mask;
    }
}

void CEventMap::Insert(uint64_t key, CEvent* value)
{
    EventTablesChanged();
    if (m_count > m_growThreshold) Grow();
    ++m_count;
    Place({value, key, Hash(key)});
}

void CEventMap::Clear()
{
    EventTablesChanged();
    std::fill(m_entries.begin(), m_entries.end(), Entry());
    m_count = 0;
}

// --- CObjectType ------------------------------------------------------------------------

CObjectType::~CObjectType() = default;

void CObjectType::Reset()
{
    m_name.clear();
    m_instances.Clear();
    m_instancesWithDescendants.Clear();
    // The table goes before m_ownEvents, because it holds bare pointers to the events that
    // m_ownEvents deletes.
    m_events.Clear();
    m_ownEvents.clear();
    m_vertices.clear();
}

CEvent* CObjectType::AddEvent(int32_t kind, int32_t number, CCodeObject* code, bool ownsCode)
{
    // The event is held by unique_ptr, so its address stays the same when the vector grows. A
    // second event with the same kind and number replaces the first in the table, while the first
    // stays owned until Reset.
    m_ownEvents.push_back(std::make_unique<CEvent>(code, m_index, ownsCode));
    CEvent* event = m_ownEvents.back().get();
    m_events.Insert(Event_Key(kind, number), event);
    return event;
}

void CObjectType::InheritEvents() { InheritEventsUpTo(nullptr); }

void CObjectType::InheritEventsUpTo(const std::unordered_set<const CObjectType*>* built)
{
    // Goes from the nearest ancestor outwards and adds only missing keys, so an event of the type
    // itself wins over its parent's, and the parent's over the grandparent's.
    for (CObjectType* a = m_parent; a; a = a->m_parent) {
        for (const CEventMap::Entry& e : a->m_events.Entries()) {
            if (e.hash && m_events.Find(e.key) < 0) m_events.Insert(e.key, e.value);
        }
        if (built && built->count(a)) return;
    }
}

// Depth first through the children, as a recursion would go, on a stack of
// its own: a chain of types can be far deeper than the thread's stack.
void CObjectType::AddCollisionToDescendants(CEvent* event, CObjectType* target)
{
    // Each entry holds a type and the position of its next child to visit.
    std::vector<std::pair<const CObjectType*, size_t>> stack = {{target, 0}};
    while (!stack.empty()) {
        auto& [type, next] = stack.back();
        if (next == type->m_children.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced through the reference before emplace_back below, which may move
        // the stack's storage and leave the reference invalid.
        const CObjectType* child = type->m_children[next++];
        const uint64_t key = Event_Key(kKindCollision, child->m_index);
        // An entry that exists wins, and the subtree below that child is skipped with it. If the
        // target has children 6 and 7 and this type already handles 6, only 7 and its descendants
        // get the event.
        if (m_events.Find(key) >= 0) continue;
        m_events.Insert(key, event);
        stack.emplace_back(child, 0);
    }
}

void CObjectType::SpreadCollisionEvents()
{
    // The ancestors not yet spread go first, the furthest first, without
    // recursion. Marked first: a hand-made parent loop ends here.
    std::vector<CObjectType*> chain;
    for (CObjectType* o = this; o && !(o->m_flags & OBJECT_COLLISIONS_SPREAD); o = o->m_parent) {
        o->m_flags |= OBJECT_COLLISIONS_SPREAD;
        chain.push_back(o);
    }
    // Ancestors come first because each type copies collision entries from its parent's table,
    // which must be finished by then.
    for (auto o = chain.rbegin(); o != chain.rend(); ++o) (*o)->SpreadOwnCollisionEvents();
}

void CObjectType::SpreadOwnCollisionEvents()
{
    // Collected first, because AddCollisionToDescendants inserts into m_events and may make it
    // grow while its entries are being walked.
    std::vector<std::pair<CEvent*, CObjectType*>> pairs;
    for (const CEventMap::Entry& e : m_events.Entries()) {
        if (!e.hash || Event_KeyKind(e.key) != kKindCollision) continue;
        CObjectType* target = Object_FindByIndex(Event_KeyNumber(e.key));
        if (target && !target->m_children.empty()) pairs.emplace_back(e.value, target);
    }
    for (const auto& [event, target] : pairs) AddCollisionToDescendants(event, target);
    if (!m_parent) return;
    // Inheritance ran before any spreading, so the parent may have gained entries since; those
    // still missing here are copied now.
    for (const CEventMap::Entry& e : m_parent->m_events.Entries()) {
        if (!e.hash || Event_KeyKind(e.key) != kKindCollision || !Object_Exists(Event_KeyNumber(e.key))) continue;
        if (m_events.Find(e.key) < 0) m_events.Insert(e.key, e.value);
    }
}

void CObjectType::AddInstance(CInstance* instance)
{
    // Listed twice, the first entries would outlive the instance.
    if (instance->m_listedIn) instance->m_listedIn->RemoveInstance(instance);
    m_instances.Append(instance, CInstanceList::kOwnList);
    int32_t level = 0;
    // Level 0 is this type, 1 its parent, and so on. An instance of C with C -> B -> A enters the
    // three lists at levels 0, 1 and 2, and RemoveInstance must use the same numbers.
    for (CObjectType* o = this; o; o = o->m_parent) o->m_instancesWithDescendants.Append(instance, level++);
    instance->m_listedIn = this;
}

// The instance keeps its positions by level above the type it joined as: a
// removal through an ancestor starts at that ancestor's level.
void CObjectType::RemoveInstance(CInstance* instance)
{
    // Counts the steps from the joined type up to this one. Removing an instance of C through B in
    // C -> B -> A starts at level 1: it leaves the lists of B and A but stays in those of C.
    int32_t level = 0;
    const CObjectType* joined = instance->m_listedIn;
    while (joined && joined != this) {
        joined = joined->m_parent;
        ++level;
    }
    // The instance is listed nowhere, or under a type that does not descend from this one, so
    // there is nothing to remove.
    if (!joined) return;
    if (level == 0) {
        m_instances.Remove(instance, CInstanceList::kOwnList);
        instance->m_listedIn = nullptr;
    }
    for (CObjectType* o = this; o; o = o->m_parent) o->m_instancesWithDescendants.Remove(instance, level++);
}

// --- The object map ---------------------------------------------------------------------

CObjectType* Object_FindByIndex(int32_t index)
{
    if (index < 0 || g_objectBuckets.empty()) return nullptr;
    for (const auto& node : g_objectBuckets[static_cast<uint32_t>(index) & (kBuckets - 1)]) {
        if (node.first == index) return node.second;
    }
    return nullptr;
}

namespace {

// Out of line: the remembered case saves no registers.
__attribute__((noinline)) CEvent* FindAndRemember(EventMemo& memo, int32_t index, uint64_t key)
{
    const CObjectType* object = Object_FindByIndex(index);
    CEvent* event = object ? object->m_events.Get(key) : nullptr;
    memo = {key, event, g_eventTablesEpoch, index};
    return event;
}

}  // namespace

CEvent* Object_FindEvent(int32_t index, uint64_t key)
{
    // Indices 64 apart share a slot, such as 5 and 69, so the index is compared as well as the key
    // and the epoch.
    EventMemo& memo = g_eventMemos[static_cast<uint32_t>(index) & (kEventMemos - 1)];
    if (memo.epoch == g_eventTablesEpoch && memo.index == index && memo.key == key) return memo.event;
    return FindAndRemember(memo, index, key);
}

void Object_Add(CObjectType* object)
{
    EventTablesChanged();
    Bucket(object->m_index).emplace_back(object->m_index, object);
    // Links at once, unlike Object_AddOwned, so the parent has to be in the map already. Inherited
    // and collision events are not built here.
    object->m_parent = Object_FindByIndex(object->m_parentIndex);
    if (object->m_parent && object->m_parent != object) object->m_parent->m_children.push_back(object);
    // A type that names itself as parent gets none; otherwise each walk up through m_parent would
    // stay on it for ever.
    if (object->m_parent == object) object->m_parent = nullptr;
    Asset_NamesChanged(ASSET_OBJECT);
}

// Leaves the parent unlinked, since it may come later in the chunk; Object_LinkAndBuildEvents does
// the linking.
void Object_AddOwned(CObjectType* object)
{
    EventTablesChanged();
    Bucket(object->m_index).emplace_back(object->m_index, object);
    g_ownedTypes.push_back(object);
    Asset_NamesChanged(ASSET_OBJECT);
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

const char* Object_GetName(int32_t index)
{
    const CObjectType* o = Object_FindByIndex(index);
    return o && !o->m_name.empty() ? o->m_name.c_str() : "<undefined>";
}

bool Object_IsDescendantOf(const CObjectType* object, int32_t index)
{
    // Starts at the parent, so an object does not count as its own descendant.
    for (const CObjectType* a = object->m_parent; a; a = a->m_parent) {
        if (a->m_index == index) return true;
    }
    return false;
}

void Object_ForEach(void (*visit)(CObjectType* object, void* data), void* data)
{
    // The order is by bucket and not by index: object 512 comes right after object 0 and before
    // object 1. The visitor must not add types, because a growing bucket would invalidate this
    // loop.
    for (auto& bucket : g_objectBuckets) {
        for (auto& node : bucket) visit(node.second, data);
    }
}

void Object_LinkAndBuildEvents()
{
    Object_ForEach(
        [](CObjectType* o, void*) {
            CObjectType* parent = o->m_parentIndex < 100000 ? Object_FindByIndex(o->m_parentIndex) : nullptr;
            if (!parent || parent == o) return;
            o->m_parent = parent;
            parent->m_children.push_back(o);
        },
        nullptr);
    // A walk up stops after the first ancestor built before in this pass:
    // its finished table already holds every key the ones above could add.
    std::unordered_set<const CObjectType*> built;
    // Types arrive in bucket order, so a child may come before its parent. It then climbs past the
    // unbuilt ancestors and collects their events itself.
    Object_ForEach(
        [](CObjectType* o, void* data) {
            auto& built = *static_cast<std::unordered_set<const CObjectType*>*>(data);
            o->InheritEventsUpTo(&built);
            built.insert(o);
        },
        &built);
    const int64_t start = Timing_Time();
    // Runs once all parents are linked and all tables inherited, because it needs complete child
    // lists and the inherited collision events.
    Object_ForEach([](CObjectType* o, void*) { o->SpreadCollisionEvents(); }, nullptr);
    g_DebugConsole.Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
}

void Object_FreeAll()
{
    g_objectBuckets.clear();
    EventTablesChanged();
    // Deletes only the types the loader made. The map was emptied before this and the memos made
    // stale, so no look-up can reach a deleted type.
    for (CObjectType* o : g_ownedTypes) delete o;
    g_ownedTypes.clear();
    g_ObjectCount = 0;
    g_InternalObjectIndex = -1;
    g_ObjectsManaged = false;
    Asset_NamesChanged(ASSET_OBJECT);
}
