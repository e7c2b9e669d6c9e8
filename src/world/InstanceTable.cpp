// The table of all instances with, for each object type, the links among
// its instances there (so that an object's instances are found without a
// walk over every instance), and the waiting lists that hold an instance
// once.
#include "world/Instance.h"

#include <algorithm>

namespace {

// m_memberList doubles as the mark of being linked and as the address of the head to patch.
// Clearing it makes a second call do nothing.
void UnlinkInstance(CInstance* i)
{
    if (!i->m_memberList) return;
    // Without a predecessor the instance is the head, so the list's own pointer moves on.
    if (i->m_memberPrev) i->m_memberPrev->m_memberNext = i->m_memberNext;
    else *i->m_memberList = i->m_memberNext;
    if (i->m_memberNext) i->m_memberNext->m_memberPrev = i->m_memberPrev;
    i->m_memberList = nullptr;
    i->m_memberPrev = i->m_memberNext = nullptr;
}

// The instance must be in no list, since its old links are overwritten. The newest link comes
// first, so a list does not run in table order.
void LinkAtHead(CInstance* i, CInstance** list)
{
    i->m_memberList = list;
    i->m_memberPrev = nullptr;
    i->m_memberNext = *list;
    if (*list) (*list)->m_memberPrev = i;
    *list = i;
}

// The list the instance belongs in now: none while it is outside the table, the typeless list when
// it has no object type.
CInstance** MemberListFor(CInstance* i)
{
    if (i->m_allPosition < 0) return nullptr;
    return i->m_object ? &i->m_object->m_firstMember : &g_World.typelessMembers;
}

// The object type and its descendants.
void CollectSubtree(CObjectType* root, std::vector<CObjectType*>& types)
{
    types.assign(1, root);
    // The vector grows while it is walked, so it goes by index: an insert may reallocate and would
    // break iterators. The children must form no cycle, or the walk would not end.
    for (size_t n = 0; n < types.size(); ++n) types.insert(types.end(), types[n]->m_children.begin(), types[n]->m_children.end());
}

}  // namespace

// To be called after m_object or m_allPosition changes, as those two choose the list. An instance
// already in the right list keeps its place there.
void Instance_UpdateMembership(CInstance* instance)
{
    CInstance** list = MemberListFor(instance);
    if (list == instance->m_memberList) return;
    UnlinkInstance(instance);
    if (list) LinkAtHead(instance, list);
}

void Instance_JoinAll(CInstance* instance)
{
    // The order number survives a squeeze, while the position does not; sorting therefore goes by
    // the order number.
    instance->m_allOrder = g_World.nextAllOrder++;
    // Set before the membership update, which links nothing while the position is negative.
    instance->m_allPosition = static_cast<int32_t>(g_World.all.size());
    g_World.all.push_back(instance);
    Instance_UpdateMembership(instance);
}

// The slot is emptied, not erased, so the positions of the other instances stay right until
// Instance_SqueezeAll closes the gap. The negative position then makes the membership update
// unlink it.
void Instance_LeaveAll(CInstance* instance)
{
    const auto at = static_cast<size_t>(instance->m_allPosition);
    if (instance->m_allPosition >= 0 && at < g_World.all.size() && g_World.all[at] == instance) g_World.all[at] = nullptr;
    instance->m_allPosition = -1;
    Instance_UpdateMembership(instance);
}

// Closes the gaps in place and keeps the order: from A, null, B, C with B dropped, A stays at 0, C
// moves to 1 and the size becomes 2. A null drop only closes gaps. The write index never passes
// the read position, so no unread entry is lost.
void Instance_SqueezeAll(bool (*drop)(const CInstance* instance))
{
    auto& all = g_World.all;
    size_t to = 0;
    for (CInstance* i : all) {
        if (!i) continue;
        if (drop && drop(i)) {
            i->m_allPosition = -1;
            Instance_UpdateMembership(i);
            continue;
        }
        i->m_allPosition = static_cast<int32_t>(to);
        all[to++] = i;
    }
    all.resize(to);
}

// The visits must not come back here (they only collect).
void Instance_ForEachInTableOf(int32_t objectIndex, void (*visit)(CInstance* instance, void* data), void* data)
{
    // Kept between calls to reuse their memory, which is why a nested call would clear the list
    // being visited.
    static std::vector<CInstance*> found;
    static std::vector<CObjectType*> types;
    found.clear();
    if (CObjectType* object = Object_FindByIndex(objectIndex)) {
        CollectSubtree(object, types);
        for (const CObjectType* t : types) {
            for (CInstance* i = t->m_firstMember; i; i = i->m_memberNext) found.push_back(i);
        }
    }
    // Without a type only the index itself can match.
    for (CInstance* i = g_World.typelessMembers; i; i = i->m_memberNext) {
        if (i->m_objectIndex == objectIndex) found.push_back(i);
    }
    const auto byOrder = [](const CInstance* a, const CInstance* b) { return a->m_allOrder < b->m_allOrder; };
    // Member lists start with the newest link and subtrees are joined type by type, so the order
    // of joining the table has to be restored here.
    if (!std::is_sorted(found.begin(), found.end(), byOrder)) std::sort(found.begin(), found.end(), byOrder);
    // Works only after the sort: the same instance has the same order number, so its copies stand
    // side by side.
    found.erase(std::unique(found.begin(), found.end()), found.end());  // a type linked twice
    for (CInstance* i : found) visit(i, data);
}

void Waiting_Add(std::vector<CInstance*>& list, CInstance* instance, WaitingPosition position)
{
    const int32_t at = instance->*position;
    // The remembered position counts only if that slot still holds this instance, so a stale one
    // does not block the adding. Each waiting list needs a position field of its own.
    if (at >= 0 && static_cast<size_t>(at) < list.size() && list[static_cast<size_t>(at)] == instance) return;
    instance->*position = static_cast<int32_t>(list.size());
    list.push_back(instance);
}

// Leaves a null in the slot so that other positions hold; whoever walks the list must skip nulls.
void Waiting_Remove(std::vector<CInstance*>& list, CInstance* instance, WaitingPosition position)
{
    const int32_t at = instance->*position;
    if (at >= 0 && static_cast<size_t>(at) < list.size() && list[static_cast<size_t>(at)] == instance)
        list[static_cast<size_t>(at)] = nullptr;
    instance->*position = -1;
}

std::vector<CInstance*> Waiting_Take(std::vector<CInstance*>& list, WaitingPosition position)
{
    std::vector<CInstance*> held = std::move(list);
    list.clear();
    // With the positions reset, an instance can be added to the emptied list again while the
    // caller works through the taken one, which may contain nulls.
    for (CInstance* i : held) {
        if (i) i->*position = -1;
    }
    return held;
}
