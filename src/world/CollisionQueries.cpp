#include "world/CollisionQueries.h"

#include "core/Error.h"
#include "world/CollisionSpaces.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/TrialPosition.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

constexpr int32_t kAllInstances = -3;
constexpr int32_t kAnySpace = -1;

bool OfTarget(const CInstance* i, int32_t target)
{
    if (target == kAllInstances) return true;
    if (target >= kInstanceIdBase) return i->m_id == target;
    return i->IsOf(target);
}

// One query: the filter every candidate passes through, the shape test it
// must then pass, and where a match goes.
template <class Test>
struct Query {
    const CInstance* skip;  // not-me, or the instance being placed
    int32_t target;
    CollisionCollector* collector;
    Test test;
    CInstance* found = nullptr;

    // False once the query has its answer.
    bool Offer(CInstance* i)
    {
        if (!i->IsLive() || i == skip || !OfTarget(i, target) || !test(i)) return true;
        if (collector) {
            collector->push_back(i);
            return true;
        }
        found = i;
        return false;
    }
};

template <class Test>
Query<Test> MakeQuery(const CInstance* skip, int32_t target, CollisionCollector* collector, Test test)
{
    return Query<Test>{skip, target, collector, test};
}

template <class Q>
bool OfferEntry(void* data, void* context)
{
    return static_cast<Q*>(context)->Offer(static_cast<CInstance*>(data));
}

template <class Q>
bool OfferSegmentEntry(void* data, void* context, const CollisionRect&)
{
    return OfferEntry<Q>(data, context);
}

// The target's instances from the lists: the room's active list for all
// instances, the instance of an id, or the object type's list with
// descendants; only those of the space unless it is kAnySpace.
template <class Q>
void WalkTarget(Q& q, int32_t space)
{
    auto offer = [&q, space](CInstance* i) { return (space == kAnySpace || Collision_SpaceOf(i) == space) ? q.Offer(i) : true; };
    if (q.target == kAllInstances) {
        for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom)
            if (!offer(i)) return;
    } else if (q.target >= kInstanceIdBase) {
        if (CInstance* i = Instance_FindById(q.target)) offer(i);
    } else if (const CObjectType* o = Object_FindByIndex(q.target)) {
        for (CInstance* i : o->m_instancesWithDescendants)
            if (!offer(i)) return;
    }
}

template <class Q>
void SearchTree(int32_t space, float x1, float y1, float x2, float y2, Q& q)
{
    Collision_GetTree(space)->Search(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
                                     OfferEntry<Q>, &q);
}

template <class Q>
void SearchBox(int32_t space, const float* box, Q& q)
{
    SearchTree(space, box[0], box[1], box[2], box[3], q);
}

bool ValidSpace(int32_t space) { return space >= 0 && space < kCollisionSpaces; }

// The query over the trees or the lists, as the target asks: null when it
// can find nothing.
template <class Test, class Search>
CInstance* SpaceQuery(const CInstance* skip, int32_t space, int32_t target, CollisionCollector* collector, Test test,
                      Search search)
{
    if (!g_World.room || !ValidSpace(space)) return nullptr;
    CObjectType* type = nullptr;
    const int32_t how = Collision_PrepareTarget(target, &type);
    if (how < 0) return nullptr;
    auto q = MakeQuery(skip, target, collector, test);
    if (how == 2) {
        WalkTarget(q, space);
        return q.found;
    }
    Collision_FlushDirty();
    if (skip && target == skip->m_id) return nullptr;
    search(space, q);
    return q.found;
}

template <class Test>
CInstance* ListQuery(const CInstance* skip, int32_t space, int32_t target, CollisionCollector* collector, Test test)
{
    if (!g_World.room) return nullptr;
    auto q = MakeQuery(skip, target, collector, test);
    WalkTarget(q, space);
    return q.found;
}

// Self as an instance; else the error every instance query raises.
CInstance* CallingInstance(CInstance* self)
{
    const CScriptObject* o = InstanceAsObject(self);
    if (o && o->m_objectKind == OBJECT_KIND_INSTANCE) return self;
    Error_Raise("current self is not an instance");
    return nullptr;
}

bool Solid(const CInstance* i) { return (i->m_instanceFlags & INSTANCE_SOLID) != 0; }

// Whether the mover at (x, y) meets an instance of its space's tree (a
// solid one only when asked).
bool MeetsInTree(CInstance* mover, float x, float y, bool solidOnly)
{
    Collision_FlushDirty();
    const TrialPosition at(mover, x, y);
    auto q = MakeQuery(mover, kAllInstances, nullptr, [mover, solidOnly](CInstance* i) {
        return (!solidOnly || Solid(i)) && i->m_id != mover->m_id && i->CollisionInstance(mover, false);
    });
    SearchBox(Collision_SpaceOf(mover), mover->m_bbox, q);
    return q.found != nullptr;
}

// The rollback game keeps its managed instances out of the trees: the
// solid test walks the room.
bool MeetsSolidInRoom(CInstance* mover, float x, float y)
{
    const TrialPosition at(mover, x, y);
    auto q = MakeQuery(mover, kAllInstances, nullptr,
                       [mover](CInstance* i) { return Solid(i) && i->CollisionInstance(mover, true); });
    WalkTarget(q, Collision_SpaceOf(mover));
    return q.found != nullptr;
}

// The instances a target counts that still wait for the upkeep: moved into
// an object type this step, or activated this step.
int32_t CountWaiting(int32_t target)
{
    int32_t count = 0;
    for (const CInstance* i : g_World.pending)
        if (i && i->IsLive() && i->IsOf(target)) ++count;
    for (const CInstance* i : g_World.activationChanged)
        if (i && (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) && i->IsLive() && i->IsOf(target)) ++count;
    return count;
}

float Snap(float coordinate, double grid)
{
    return grid > 0 ? static_cast<float>(std::nearbyint(coordinate / grid) * grid) : coordinate;
}

// The free test of a bounce at a position.
struct BounceTest {
    CInstance* self;
    bool all;
    bool Free(float x, float y) const { return all ? CInstance::PlaceEmpty(self, x, y) : CInstance::PlaceFree(self, x, y); }
    bool FreeAt(float degrees, float speed) const
    {
        const float r = degrees * kWorldPi / 180.0f;
        return Free(self->m_x + std::cos(r) * speed, self->m_y - std::sin(r) * speed);
    }
};

// Tries the directions from f one step of 10 degrees after another (step
// -10 or +10) until one is free; every blocked one sets stuck. The last
// direction tried.
float FirstFreeDirection(const BounceTest& test, float f, float step, bool* stuck)
{
    float angle = f;
    for (int k = 1; k <= 35; ++k) {
        angle = f + step * static_cast<float>(k);
        if (test.FreeAt(angle, test.self->m_speed)) return angle;
        *stuck = true;
    }
    return angle;
}

void BounceAdvanced(const BounceTest& test, bool stuck)
{
    CInstance* i = test.self;
    const float f = std::nearbyint(i->m_direction / 10.0f) * 10.0f;
    const float a = FirstFreeDirection(test, f, -10.0f, &stuck);
    const float b = FirstFreeDirection(test, f, 10.0f, &stuck);
    // Free on both sides next to the motion, from a free position: nothing
    // to bounce off.
    if (!stuck) return;
    i->SetDirection(a + b + 180.0f - f);
}

void Reverse(CInstance* i, float CInstance::*component)
{
    if (i->*component == 0) return;
    i->*component = -(i->*component);
    i->UpdateDirectionFromVelocity();
}

void BounceSimple(const BounceTest& test)
{
    CInstance* i = test.self;
    const float x = i->m_x, y = i->m_y, h = i->m_hspeed, v = i->m_vspeed;
    const bool horizontal = test.Free(x + h, y), vertical = test.Free(x, y + v);
    if (horizontal && vertical && test.Free(x + h, y + v)) return;
    // Both sides free (only the diagonal blocked) or both blocked: back the
    // way it came.
    const bool both = horizontal == vertical;
    if (both || !horizontal) Reverse(i, &CInstance::m_hspeed);
    if (both || !vertical) Reverse(i, &CInstance::m_vspeed);
}

}  // namespace

CInstance* Collision_Point(const CInstance* me, float x, float y, int32_t target, bool precise, bool notMe,
                           CollisionCollector* collector)
{
    return ListQuery(notMe ? me : nullptr, kAnySpace, target, collector,
                     [=](CInstance* i) { return i->CollisionPoint(x, y, precise); });
}

CInstance* Collision_Rectangle(const CInstance* me, float x1, float y1, float x2, float y2, int32_t space,
                               int32_t target, bool precise, bool notMe, CollisionCollector* collector)
{
    return SpaceQuery(
        notMe ? me : nullptr, space, target, collector,
        [=](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); },
        [=](int32_t s, auto& q) { SearchTree(s, x1, y1, x2, y2, q); });
}

CInstance* Collision_Ellipse(const CInstance* me, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notMe, CollisionCollector* collector)
{
    return ListQuery(notMe ? me : nullptr, kAnySpace, target, collector,
                     [=](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Collision_Line(const CInstance* me, float x1, float y1, float x2, float y2, int32_t space,
                          int32_t target, bool precise, bool notMe, CollisionCollector* collector)
{
    // The tree walks the segment with its x extent not negative.
    const CollisionSegment segment =
        x2 > x1 ? CollisionSegment{x1, y1, x2 - x1, y2 - y1} : CollisionSegment{x2, y2, x1 - x2, y1 - y2};
    return SpaceQuery(
        notMe ? me : nullptr, space, target, collector,
        [=](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); },
        [&segment](int32_t s, auto& q) {
            int count = 0;
            Collision_GetTree(s)->SearchSegment(nullptr, segment, &count,
                                                OfferSegmentEntry<std::remove_reference_t<decltype(q)>>, &q);
        });
}

CInstance* Collision_InstancePosition(float x, float y, int32_t space, int32_t target, CollisionCollector* collector)
{
    return ListQuery(nullptr, space, target, collector, [=](CInstance* i) { return i->CollisionPoint(x, y, true); });
}

int32_t Instance_Count(int32_t target)
{
    const CRoom* room = g_World.room;
    if (!room) return 0;
    int32_t count = 0;
    if (target == kAllInstances) {
        for (const CInstance* i = room->activeHead; i; i = i->m_nextInRoom) count += i->IsLive();
        return count;
    }
    if (target >= kInstanceIdBase) {
        const CInstance* i = Instance_FindById(target);
        return i && i->IsLive() ? 1 : 0;
    }
    const CObjectType* o = Object_FindByIndex(target);
    if (!o) return 0;
    for (const CInstance* i : o->m_instancesWithDescendants)
        if (i->IsLive() && !(i->m_instanceFlags & INSTANCE_ON_PENDING_LIST)) ++count;
    return count + CountWaiting(target);
}

CInstance* CInstance::PlaceMeeting(CInstance* self, float x, float y, int32_t target, CollisionCollector* collector)
{
    if (!g_World.room) return nullptr;
    CInstance* mover = CallingInstance(self);
    if (!mover) return nullptr;
    CObjectType* type = nullptr;
    const int32_t how = Collision_PrepareTarget(target, &type);
    if (how < 0) return nullptr;
    const bool throughTrees = how == 1;
    if (throughTrees) Collision_FlushDirty();
    const TrialPosition at(mover, x, y);
    auto q = MakeQuery(mover, target, collector,
                       [mover, throughTrees](CInstance* i) { return i->CollisionInstance(mover, !throughTrees); });
    if (!throughTrees) {
        WalkTarget(q, Collision_SpaceOf(mover));
        return q.found;
    }
    SearchBox(Collision_SpaceOf(mover), mover->m_bbox, q);
    return q.found;
}

bool CInstance::PlaceEmpty(CInstance* self, float x, float y)
{
    if (!g_World.room) return true;
    CInstance* mover = CallingInstance(self);
    if (!mover) return true;
    CObjectType* type = nullptr;
    Collision_PrepareTarget(kAllInstances, &type);
    return !MeetsInTree(mover, x, y, false);
}

bool CInstance::PlaceFree(CInstance* self, float x, float y)
{
    CInstance* mover = CallingInstance(self);
    if (!mover || !g_World.room) return true;
    // Solid instances are always in the trees, except managed ones while a
    // rollback game runs.
    if (World_RollbackGameRunning()) return !MeetsSolidInRoom(mover, x, y);
    return !MeetsInTree(mover, x, y, true);
}

void CInstance::MoveSnap(CInstance* self, double horizontal, double vertical)
{
    CInstance* i = CallingInstance(self);
    if (i) i->SetPosition(Snap(i->m_x, horizontal), Snap(i->m_y, vertical));
}

void CInstance::MoveBounce(CInstance* self, bool advanced, bool all)
{
    CInstance* i = CallingInstance(self);
    if (!i) return;
    const BounceTest test{i, all};
    bool stuck = false;
    if (!test.Free(i->m_x, i->m_y)) {
        i->SetPosition(i->m_xPrevious, i->m_yPrevious);
        stuck = true;
    }
    if (advanced) {
        BounceAdvanced(test, stuck);
    } else {
        BounceSimple(test);
    }
}
