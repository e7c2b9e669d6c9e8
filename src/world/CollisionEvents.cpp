#include "world/CollisionEvents.h"

#include "startup/GameHeader.h"
#include "vm/ProfileMarker.h"
#include "world/CollisionSpaces.h"
#include "world/CollisionTree.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"

#include <algorithm>
#include <vector>

namespace {

struct CollisionPair {
    CInstance* first;  // the candidate that found the second
    CInstance* second;
};

struct CollisionPass {
    std::vector<CollisionPair> pairs;  // keeps its capacity from frame to frame
    std::vector<CInstance*> lookAgain;  // animated precise masks
    int32_t number = 0;
    CollisionPassStats stats;
};
CollisionPass g_pass;

bool HasEventFor(const CInstance* owner, const CInstance* other)
{
    return owner->m_object && owner->m_object->HasEvent(EVENT_COLLISION, other->m_objectIndex);
}

// A pair is recorded once per pass: an instance that searched earlier in
// this pass found it already.
bool Found(void* data, void* context)
{
    auto* other = static_cast<CInstance*>(data);
    auto* candidate = static_cast<CInstance*>(context);
    if (other == candidate || other->m_collisionStamp == g_pass.number) return true;
    if (HasEventFor(candidate, other) || HasEventFor(other, candidate)) g_pass.pairs.push_back({candidate, other});
    return true;
}

// Its mask may change with its image, so it is looked at every pass.
bool HasAnimatedPreciseMask(const CInstance* i)
{
    if (!(i->m_instanceFlags & INSTANCE_PRECISE_COLLISION)) return false;
    SpriteShape s;
    return Instance_SpriteShape(i->BoxSpriteIndex(), &s) && s.frameCount > 1;
}

void SearchFrom(CInstance* candidate)
{
    const float* b = candidate->m_bbox;
    Collision_GetTree(Collision_SpaceOf(candidate))
        ->Search(std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3]), Found,
                 candidate);
}

void FindPairs()
{
    g_pass.lookAgain.clear();
    while (CInstance* candidate = Collision_TakeCandidate()) {
        if (!candidate->IsLive()) continue;
        SearchFrom(candidate);
        ++g_pass.stats.searches;
        if (HasAnimatedPreciseMask(candidate)) g_pass.lookAgain.push_back(candidate);
        candidate->m_collisionStamp = g_pass.number;
    }
    ++g_pass.number;
    g_pass.stats.pairs += static_cast<int64_t>(g_pass.pairs.size());
    for (CInstance* i : g_pass.lookAgain) Collision_PutBackCandidate(i);
}

bool EitherSolid(const CInstance* a, const CInstance* b)
{
    return ((a->m_instanceFlags | b->m_instanceFlags) & INSTANCE_SOLID) != 0;
}

void MoveBack(CInstance* i)
{
    i->SetPosition(i->m_xPrevious, i->m_yPrevious);
    if (i->m_path) i->m_path->position = i->m_path->previousPosition;
}

void MoveBoth(CInstance* a, CInstance* b)
{
    MoveBack(a);
    MoveBack(b);
}

// Under the compatibility option a solid contact moves both on by their
// speeds after the events, and back again when they still touch.
void StepOnAgain(CInstance* a, CInstance* b)
{
    a->StepPath();
    b->StepPath();
    a->SetPosition(a->m_x + a->m_hspeed, a->m_y + a->m_vspeed);
    b->SetPosition(b->m_x + b->m_hspeed, b->m_y + b->m_vspeed);
    if (a->CollisionInstance(b, true)) MoveBoth(a, b);
}

// Both events of a confirmed pair, with the solid handling around them.
void Collide(CInstance* a, CInstance* b)
{
    if (EitherSolid(a, b)) MoveBoth(a, b);
    Event_Perform(a, b, EVENT_COLLISION, b->m_objectIndex);
    Event_Perform(b, a, EVENT_COLLISION, a->m_objectIndex);
    if (g_GameOptions.roundBoundingBoxes && EitherSolid(a, b)) StepOnAgain(a, b);
}

void FirePairs()
{
    // Events may create instances, but never free any before the sweep.
    for (size_t n = 0; n < g_pass.pairs.size(); ++n) {
        const CollisionPair p = g_pass.pairs[n];
        if (((p.first->m_instanceFlags | p.second->m_instanceFlags) & INSTANCE_DEACTIVATED) ||
            !p.first->CollisionInstance(p.second, false))
            continue;
        p.second->MarkCollisionCandidate();
        Collide(p.first, p.second);
    }
}

// Managed instances stay out of the trees while a rollback game runs: the
// pairs of types joined by an event where one is managed are tested
// instance by instance.
void FireRollbackPairs()
{
    Collision_ForEachPair([](int32_t low, int32_t high) {
        CObjectType* a = Object_FindByIndex(low);
        CObjectType* b = Object_FindByIndex(high);
        if (!a || !b || !((a->m_flags | b->m_flags) & OBJECT_MANAGED)) return;
        for (CInstance* e : a->m_instances) {
            for (CInstance* f : b->m_instances) {
                if (e == f || !e->IsLive() || !f->IsLive() || !e->CollisionInstance(f, true)) continue;
                Collide(e, f);
            }
        }
    });
}

}  // namespace

const CollisionPassStats& Collision_PassStats() { return g_pass.stats; }

void Collision_ProcessEvents()
{
    const ProfileMarker marker(ENGINE_STEP_HANDLE_COLLISION);
    g_pass.pairs.clear();
    Collision_FlushDirty();
    FindPairs();
    FirePairs();
    if (World_RollbackGameRunning()) FireRollbackPairs();
}
