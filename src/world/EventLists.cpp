/*
 * Turns the event tables of the object types into one list of object indices per event kind and
 * number, so dispatch need not visit every type. Event_BuildObjectLists fills the lists and then
 * runs Collision_CreatePairs, which flags the types on both sides of a collision event and, where
 * needed, records them as pairs. Lists and pairs live in file-level containers until
 * Event_FreeObjectLists. Event_ObjectList returns references into them, so a reference must not be
 * kept across a rebuild or a free.
 */
#include "world/EventLists.h"

#include "core/DebugConsole.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "world/Events.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <unordered_set>

namespace {

std::vector<std::vector<int32_t>> g_lists;  // kind * 256 + number
std::unordered_set<uint64_t> g_pairSet;
// Event_ObjectList returns a reference, so its empty answer needs a vector that outlives the call.
const std::vector<int32_t> kNoEvents;

struct KindRange {
    int32_t kind;
    int32_t lastNumber;  // inclusive
};

// The key kinds list every key code: the input pass walks keys up to 255
// (the side Shift, Control and Alt keys and the punctuation keys among them).
constexpr KindRange kListed[] = {
    {EVENT_CREATE, 0},      {EVENT_DESTROY, 0},      {EVENT_PRE_CREATE, 0}, {EVENT_ALARM, 12},
    {EVENT_STEP, 16},       {EVENT_KEYBOARD, 255},   {EVENT_MOUSE, 128},    {EVENT_OTHER, 128},
    {EVENT_KEY_PRESS, 255}, {EVENT_KEY_RELEASE, 255}, {EVENT_GESTURE, 128}, {EVENT_DRAW, 77},
};

std::vector<CObjectType*> TypesByIndex()
{
    std::vector<CObjectType*> types;
    Object_ForEach([](CObjectType* o, void* data) { static_cast<std::vector<CObjectType*>*>(data)->push_back(o); },
                   &types);
    // The order in which Object_ForEach visits is not relied on; this sort is what makes the lists
    // ascending.
    std::sort(types.begin(), types.end(), [](const CObjectType* a, const CObjectType* b) { return a->m_index < b->m_index; });
    return types;
}

// Whether the lists keep the key; an alarm counts without code: its
// countdown still runs.
bool Listed(uint64_t key, const CEvent* e)
{
    const int32_t kind = Event_KeyKind(key), number = Event_KeyNumber(key);
    for (const KindRange& range : kListed) {
        // The first range of the kind decides: alarm 12 is kept, alarm 13 is not. The null test on
        // e must precede the read of its code.
        if (range.kind == kind) return number >= 0 && number <= range.lastNumber && e && (e->code || kind == EVENT_ALARM);
    }
    // Collision events end up here, as kListed has no range for them; Collision_CreatePairs reads
    // them from the types' tables itself.
    return false;
}

// Sorting the two indices makes the key independent of order: (3, 7) and (7, 3) both give 7 in the
// upper half and 3 in the lower.
uint64_t PairKey(int32_t a, int32_t b)
{
    const int32_t hi = std::max(a, b), lo = std::min(a, b);
    return static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32 | static_cast<uint32_t>(lo);
}

// The header's function-class word asks for the pair set with this bit.
constexpr int kPairSetClassBit = 57;

bool PairSetNeeded(const std::vector<CObjectType*>& types)
{
    // The header bit alone is enough; failing that, a single managed or physics type turns the set
    // on for all types.
    if ((g_GameHeader.optionFlags >> kPairSetClassBit) & 1) return true;
    for (const CObjectType* o : types) {
        if ((o->m_flags & OBJECT_MANAGED) || o->m_usesPhysics) return true;
    }
    return false;
}

}  // namespace

const std::vector<int32_t>& Event_ObjectList(int32_t kind, int32_t number)
{
    // The empty test covers calls before the build and after the free, when no index would be
    // valid.
    if (g_lists.empty() || kind < 0 || kind >= kEventListKinds || number < 0 || number >= kEventListNumbers) return kNoEvents;
    return g_lists[static_cast<size_t>(kind * kEventListNumbers + number)];
}

void Event_BuildObjectLists()
{
    // Replaces all 3,840 lists with empty ones, so a second build does not append to the first.
    g_lists.assign(static_cast<size_t>(kEventListKinds * kEventListNumbers), {});
    // Each type's table once; taking the types by index keeps every list in
    // index order.
    for (const CObjectType* o : TypesByIndex()) {
        for (const CEventMap::Entry& e : o->m_events.Entries()) {
            if (!e.hash || !Listed(e.key, e.value)) continue;
            // Listed has already bounded the number, so the event cannot spill into the next
            // kind's lists. Kind 2 with number 5 lands at 517.
            const auto at = static_cast<size_t>(Event_KeyKind(e.key) * kEventListNumbers + Event_KeyNumber(e.key));
            g_lists[at].push_back(o->m_index);
        }
    }
    Collision_CreatePairs();
}

void Collision_CreatePairs()
{
    const int64_t start = Timing_Time();
    const std::vector<CObjectType*> types = TypesByIndex();
    const bool withSet = PairSetNeeded(types);
    g_pairSet.clear();
    int32_t owners = 0;
    for (CObjectType* o : types) {
        bool owns = false;
        for (const CEventMap::Entry& e : o->m_events.Entries()) {
            if (!e.hash || Event_KeyKind(e.key) != EVENT_COLLISION) continue;
            owns = true;
            // The owner is flagged even when the other type does not exist; the target is flagged
            // only once it is found.
            o->m_flags |= OBJECT_COLLIDES;
            // For a collision event the number in the key is the object index of the other type.
            CObjectType* target = Object_FindByIndex(Event_KeyNumber(e.key));
            if (!target) continue;
            target->m_flags |= OBJECT_COLLIDES;
            if (withSet) g_pairSet.insert(PairKey(o->m_index, target->m_index));
        }
        if (owns && withSet) ++owners;
    }
    const int64_t micros = Timing_Time() - start;
    // The integer division drops the part below a millisecond first: 1,234,567 microseconds print
    // as 1.234 seconds.
    g_DebugConsole.Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size %d\n",
        static_cast<double>(micros / 1000) / 1000.0, static_cast<long long>(micros), static_cast<int32_t>(types.size()), 0,
        owners, 0, static_cast<int32_t>(g_pairSet.size()));
}

size_t Collision_PairSetSize() { return g_pairSet.size(); }

void Collision_ForEachPair(void (*visit)(int32_t low, int32_t high))
{
    // Undoes PairKey: the lower half is the smaller index. The set has no fixed order, and visit
    // must not rebuild or free it during the walk.
    for (uint64_t key : g_pairSet) visit(static_cast<int32_t>(static_cast<uint32_t>(key)), static_cast<int32_t>(key >> 32));
}

void Event_FreeObjectLists()
{
    g_lists.clear();
    g_pairSet.clear();
}
