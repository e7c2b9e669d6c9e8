/*
 * Switches instances of the room off and on for scripts. Most calls work out a collision space,
 * fetch a candidate list through Rebuild and call Activate or Deactivate on what passes their
 * test; deactivating by target walks an iterator instead. The region calls first store their
 * rectangle in g_region, because the action Rebuild runs is a plain function pointer that carries
 * no data. The two lists are shared and handed out by reference, so a later call can change what
 * an earlier caller still holds.
 */
#include "world/ActivationBuiltins.h"

#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/InstanceSpriteHooks.h"

namespace {

// Destroyed, or marked for destruction at the end of the step.
constexpr uint32_t kGoing = INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY;

struct CandidateList {
    std::vector<CInstance*> instances;
    // No real list has been built yet: dirty starts true, so the first request walks the room
    // whatever space it names.
    int32_t space = -1;
    bool dirty = true;
};
CandidateList g_active;
CandidateList g_deactivated;

// The rectangle the region calls test against, and which side they act on.
struct Region {
    float left = 0, top = 0, right = 0, bottom = 0;
    // True acts on instances that touch or overlap the rectangle, false on those wholly outside
    // it.
    bool inside = false;
};
Region g_region;

bool InSpace(const CInstance* i, int32_t space) { return space == kEverySpace || Collision_SpaceOf(i) == space; }
// The whole not-live mask is compared, so an instance that is deactivated and also carries another
// bit of that mask does not count.
bool Deactivated(const CInstance* i) { return (i->m_instanceFlags & kInstanceNotLive) == INSTANCE_DEACTIVATED; }

// Rebuilds the list from the room's active list, then its deactivated one
// (each when asked for), with the instances `accept` takes; a throw from the
// action leaves the list dirty.
template <class Accept>
const std::vector<CInstance*>& Rebuild(CandidateList& list, int32_t space, ActivationAction action, bool fromActive,
                                       bool fromDeactivated, Accept accept)
{
    // A call with an action never takes the cached list, since the action has to run for each
    // candidate.
    if (!action && !list.dirty && list.space == space) return list.instances;
    list.instances.clear();
    // Cleared before the walk, not after, so that a dirty mark set by the action during the walk
    // survives and the next call rebuilds.
    list.dirty = false;
    list.space = space;
    const CRoom* room = g_World.room;
    if (!room) return list.instances;
    try {
        CInstance* const heads[] = {fromActive ? room->activeHead : nullptr,
                                    fromDeactivated ? room->deactivatedHead : nullptr};
        for (CInstance* head : heads) {
            // The next pointer is read after the action has run, so an action must leave the
            // instance linked where it is. Changing the deactivated state does, as the move
            // between lists waits for the upkeep.
            for (CInstance* i = head; i; i = i->m_nextInRoom) {
                if (!accept(i) || !InSpace(i, space)) continue;
                // Added before the action, so the list also holds instances the action has just
                // switched.
                list.instances.push_back(i);
                if (action) action(i);
            }
        }
    } catch (...) {
        // The list is only partly filled here and must not be served from the cache.
        list.dirty = true;
        throw;
    }
    return list.instances;
}

// Self may be a struct, which has no collision space and cannot be activated; it gives null here.
CInstance* ActivationSelf(CInstance* self)
{
    const CScriptObject* o = InstanceAsObject(self);
    return o && o->m_objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// The space of self, else of the instance whose code called into it, else 0.
int32_t CallerSpace(CInstance* self)
{
    if (const CInstance* me = ActivationSelf(self)) return Collision_SpaceOf(me);
    const CExecContext* context = g_pCurrentExec;
    // When self is no instance, the self saved in the current frame stands in for it.
    const CInstance* caller = context && context->frame ? ActivationSelf(context->frame->savedSelf) : nullptr;
    return caller ? Collision_SpaceOf(caller) : 0;
}

int32_t SpaceArgument(CInstance* self, int32_t argc, const RValue* args, int32_t index)
{
    return argc > index ? QZGI32(args, index) : CallerSpace(self);
}

void ActivateUnlessGoing(CInstance* i)
{
    // Null is accepted, so the result of ActivationSelf can be passed straight in.
    if (i && !(i->m_instanceFlags & kGoing)) i->Activate();
}

// With notme, self stays active.
void KeepSelf(CInstance* self, bool notMe)
{
    // Runs after the deactivating pass, which treats self like any other candidate, and switches
    // it back on.
    if (notMe) ActivateUnlessGoing(ActivationSelf(self));
}

// Outside the region: touching its edges counts as inside.
bool BoxOutside(const float* box)
{
    const Region& r = g_region;
    // The box is left, top, right, bottom. The comparisons are strict: with a region ending at x =
    // 100, a box starting at 100 is not outside, one starting at 101 is.
    return r.bottom < box[1] || box[3] < r.top || r.right < box[0] || box[2] < r.left;
}

bool PointOutside(float x, float y)
{
    const Region& r = g_region;
    return y < r.top || r.right < x || x < r.left || r.bottom < y;
}

void DeactivateByRegion(CInstance* i)
{
    if (!i->IsLive()) return;
    i->EnsureBoundingBox();
    // Acts when the two differ: a box outside with inside false, or a box not outside with inside
    // true.
    if (BoxOutside(i->m_bbox) != g_region.inside) i->Deactivate();
}

bool HasShape(const CInstance* i)
{
    // Only whether a shape exists matters; its contents are not used.
    SpriteShape shape;
    return Instance_SpriteShape(i->m_spriteIndex, &shape) || Instance_SpriteShape(i->m_maskIndex, &shape);
}

// Without a sprite or mask an instance is its position. A box gone stale
// while deactivated is recomputed first (the tree learns of it when the
// activation marks the instance dirty).
void ActivateByRegion(CInstance* i)
{
    const bool shaped = HasShape(i);
    if (shaped && (i->m_instanceFlags & INSTANCE_BBOX_STALE)) i->ComputeBoundingBox(false);
    const bool outside = shaped ? BoxOutside(i->m_bbox) : PointOutside(i->m_x, i->m_y);
    if (outside != g_region.inside && Deactivated(i)) i->Activate();
}

void SetRegion(const RValue* args)
{
    g_region.left = QZGF(args, 0);
    g_region.top = QZGF(args, 1);
    // Arguments 2 and 3 are width and height: left 32 and width 64 give right 96.
    g_region.right = g_region.left + QZGF(args, 2);
    g_region.bottom = g_region.top + QZGF(args, 3);
    g_region.inside = QZGB(args, 4);
}

// Activates the deactivated candidates of the space that `accept` takes.
template <class Accept>
void ActivateCandidates(int32_t space, Accept accept)
{
    const std::vector<CInstance*>& candidates = Instance_ListDeactivated(space, nullptr);
    for (size_t k = 0; k < candidates.size(); ++k) {
        CInstance* i = candidates[k];
        // Tested again for each candidate, since its state may have changed since the list was
        // built.
        if (Deactivated(i) && accept(i)) i->Activate();
    }
}

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    const bool notMe = QZGB(args, 0);
    const std::vector<CInstance*>& candidates = Instance_ListActive(SpaceArgument(self, argc, args, 1), nullptr);
    // Indexing with a fresh size on each turn stays valid even if the shared vector is refilled
    // meanwhile, where an iterator would not.
    for (size_t k = 0; k < candidates.size(); ++k)
        if (candidates[k]->IsLive()) candidates[k]->Deactivate();
    KeepSelf(self, notMe);
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const int32_t target = QZGI32(args, 0);
    const int32_t space = SpaceArgument(self, argc, args, 1);
    // Gathered first and deactivated afterwards, so that no instance changes state while the
    // iterator is still walking.
    std::vector<CInstance*> found;
    CInstanceIterator it(target, self, other, false);
    for (CInstance* i = it.Next(); i; it.Advance(), i = it.Next())
        if (i->IsLive() && InSpace(i, space)) found.push_back(i);
    for (CInstance* i : found) i->Deactivate();
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    SetRegion(args);
    const bool notMe = QZGB(args, 5);
    // DeactivateByRegion reads g_region, so SetRegion has to come before this call.
    Instance_ListActive(SpaceArgument(self, argc, args, 6), DeactivateByRegion);
    KeepSelf(self, notMe);
}

void F_InstanceActivateAll(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    ActivateCandidates(SpaceArgument(self, argc, args, 0), [](CInstance*) { return true; });
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    Instance_ActivateTarget(self, other, QZGI32(args, 0), SpaceArgument(self, argc, args, 1));
}

void F_InstanceActivateRegion(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    SetRegion(args);
    Instance_ListDeactivated(SpaceArgument(self, argc, args, 5), ActivateByRegion);
}

// Each number leaves out the optional trailing space argument, and so equals the index at which
// the handler looks for it.
constexpr FunctionEntry kActivationFunctions[] = {
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

}  // namespace

void Activation_MarkListsDirty()
{
    // Only flags are set; the vectors keep their contents, so a loop still running over one is not
    // disturbed.
    g_active.dirty = true;
    g_deactivated.dirty = true;
}

// Until the upkeep moves them, instances whose bit changed this step sit
// in the other list.
const std::vector<CInstance*>& Instance_ListActive(int32_t space, ActivationAction action)
{
    // With changes pending, the deactivated list is walked too, because an instance activated this
    // step still sits there; IsLive then picks by flags, not by list.
    const bool moving = !g_World.activationChanged.empty();
    return Rebuild(g_active, space, action, true, moving, [](const CInstance* i) { return i->IsLive(); });
}

const std::vector<CInstance*>& Instance_ListDeactivated(int32_t space, ActivationAction action)
{
    const bool moving = !g_World.activationChanged.empty();
    return Rebuild(g_deactivated, space, action, moving, true, Deactivated);
}

void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target, int32_t space)
{
    // Self, other and a single id ignore the space; only the branches that go through
    // ActivateCandidates filter by it.
    if (target == -1 || target == -2) {
        ActivateUnlessGoing(ActivationSelf(target == -1 ? self : other));
    } else if (target == -3) {
        ActivateCandidates(space, [](CInstance*) { return true; });
    } else if (target >= kInstanceIdBase) {
        CInstance* i = Instance_FindById(target);
        if (i && Deactivated(i)) i->Activate();
    } else {
        ActivateCandidates(space, [target](CInstance* i) { return i->IsOf(target); });
    }
}

std::span<const FunctionEntry> Activation_Functions() { return kActivationFunctions; }
