// The point and place queries by handle. A hit is an instance or a tilemap
// (by its layer element id); the single forms stop at the first, the list
// forms gather every hit and append them to a ds_list, nearer first when
// ordered.
#include "world/InstancePositionBuiltins.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "vm/ArgGetters.h"
#include "vm/Interpreter.h"
#include "vm/RefKind.h"
#include "world/InstanceBuiltins.h"
#include "world/InstanceIterator.h"
#include "world/InstanceWalk.h"
#include "world/RoomBuiltins.h"
#include "world/TilemapTests.h"

#include <algorithm>
#include <vector>

int32_t Position_RefKindOf(const RValue& v)
{
    return RValue_GetKind(&v) == RV_REF ? static_cast<int32_t>(static_cast<uint64_t>(v.i64) >> 32) : 0;
}

bool Position_IsInstance(CInstance* o) { return o && InstanceAsObject(o)->m_objectKind == OBJECT_KIND_INSTANCE; }

namespace {

struct Hit {
    CInstance* instance;  // null: the tilemap
    int32_t tilemap;
};

struct Query {
    bool place;  // self at (x, y) rather than the point (x, y)
    float x, y;
    CInstance* self;
    CInstance* other;
    int32_t space;
    bool single;  // stop at the first hit
    std::vector<Hit>* hits;
};

// Records the hit; true when the query stops there.
bool Record(const Query& q, Hit hit)
{
    q.hits->push_back(hit);
    return q.single;
}

bool PointHits(const Query& q, CInstance* i)
{
    return i->IsLive() && Instance_CollisionSpace(i) == q.space && i->CollisionPoint(q.x, q.y, true);
}

bool QueryPoint(const Query& q, int32_t target)
{
    return Instance_WalkListed(target, true, [&](CInstance* i) { return PointHits(q, i) && Record(q, {i, 0}); });
}

// Self stands at (x, y) for the test and is put back exactly afterwards.
bool QueryPlace(const Query& q, int32_t target)
{
    CInstance* self = q.self;
    const float x = self->m_x, y = self->m_y;
    float box[4];
    std::copy(self->m_bbox, self->m_bbox + 4, box);
    const uint32_t stale = self->m_instanceFlags & INSTANCE_BBOX_STALE;
    self->m_x = q.x;
    self->m_y = q.y;
    self->m_instanceFlags |= INSTANCE_BBOX_STALE;
    bool stopped = false;
    CInstanceIterator it(target, q.self, q.other, false);
    for (CInstance* i = it.Next(); i && !stopped; it.Advance(), i = it.Next()) {
        if (i == self || !i->IsLive() || Instance_CollisionSpace(i) != q.space) continue;
        stopped = self->CollisionInstance(i, true) && Record(q, {i, 0});
    }
    self->m_x = x;
    self->m_y = y;
    std::copy(box, box + 4, self->m_bbox);
    self->m_instanceFlags = (self->m_instanceFlags & ~INSTANCE_BBOX_STALE) | stale;
    return stopped;
}

bool QueryTilemap(const Query& q, int32_t element)
{
    const bool hit = q.place ? Tilemap_InstancePlace(q.self, q.x, q.y, element, nullptr)
                             : Tilemap_PointPlace(q.x, q.y, element, nullptr);
    return hit && Record(q, {nullptr, element});
}

bool QueryOne(const Query& q, const RValue& handle)
{
    if (Position_RefKindOf(handle) == REFKIND_TILEMAP) return QueryTilemap(q, ArgLow32(&handle));
    const int32_t target = QZGI32(&handle, 0);
    return q.place ? QueryPlace(q, target) : QueryPoint(q, target);
}

// Every element of an array in order; otherwise the one handle. A
// reference of another kind is refused (and read as a target when the
// error is suppressed).
void QueryHandle(const Query& q, const RValue& handle, const char* name)
{
    if (RValue_GetKind(&handle) == RV_ARRAY) {
        const ScriptArray* a = handle.arr;
        for (int32_t n = 0; a && n < a->length; ++n)
            if (QueryOne(q, a->items[n])) return;
        return;
    }
    const int32_t kind = Position_RefKindOf(handle);
    if (kind && kind != REFKIND_TILEMAP && kind != REFKIND_INSTANCE && kind != REFKIND_OBJECT)
        Error_Raise("%s being called with handle that isn't a tilemap, instance or object %d\n", name, kind);
    QueryOne(q, handle);
}

// The query of the built-in's x, y and handle (arguments 0 to 2); null
// when a place form has no instance to place.
bool RunQuery(bool place, bool single, CInstance* self, CInstance* other, RValue* args, const char* name,
              std::vector<Hit>* hits)
{
    if (place && !Position_IsInstance(self)) {
        Error_Raise("current self is not an instance");
        return false;
    }
    const Query q{place, QZGF(args, 0), QZGF(args, 1), self, other, Instance_CallerSpace(self), single, hits};
    QueryHandle(q, args[2], name);
    return true;
}

void SetHit(RValue& result, const Hit* hit)
{
    if (hit && !hit->instance) Builtin_SetRef(result, REFKIND_TILEMAP, hit->tilemap);
    else Builtin_SetRef(result, REFKIND_INSTANCE, hit ? hit->instance->m_id : kNoInstanceId);
}

void Single(bool place, RValue& result, CInstance* self, CInstance* other, RValue* args, const char* name)
{
    std::vector<Hit> hits;
    RunQuery(place, true, self, other, args, name, &hits);
    SetHit(result, hits.empty() ? nullptr : &hits.front());
}

// The square of the hit's distance from (x, y); 0 for a tilemap whose
// position is unknown.
float SortKey(const Hit& hit, float x, float y)
{
    float hx = 0, hy = 0;
    if (hit.instance) {
        hx = hit.instance->m_x;
        hy = hit.instance->m_y;
    } else {
        if (!Tilemap_ElementPosition(hit.tilemap, &hx, &hy)) return 0;
    }
    const float dx = hx - x, dy = hy - y;
    return dx * dx + dy * dy;
}

void SortByDistance(std::vector<Hit>& hits, float x, float y)
{
    std::vector<std::pair<float, Hit>> keyed;
    keyed.reserve(hits.size());
    for (const Hit& h : hits) keyed.emplace_back(SortKey(h, x, y), h);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t n = 0; n < hits.size(); ++n) hits[n] = keyed[n].second;
}

// The list forms: arguments 3 (the ds_list) and 4 (ordered).
void List(bool place, RValue& result, CInstance* self, CInstance* other, RValue* args, const char* name)
{
    const InstanceFunctionHooks& h = World_InstanceFunctionHooks();
    void* list = h.findList ? h.findList(QZGI32(args, 3)) : nullptr;
    if (!list) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    const bool ordered = QZGB(args, 4);
    std::vector<Hit> hits;
    if (!RunQuery(place, false, self, other, args, name, &hits)) return;
    if (ordered) SortByDistance(hits, QZGF(args, 0), QZGF(args, 1));
    for (const Hit& hit : hits) {
        RValue value{{0.0}, 0, RV_UNDEFINED};
        SetHit(value, &hit);
        h.listAdd(list, &value);
    }
    Builtin_SetReal(result, static_cast<double>(hits.size()));
}

}  // namespace

int32_t Instance_CallerSpace(CInstance* self)
{
    if (!Position_IsInstance(self) && g_pCurrentExec) self = g_pCurrentExec->self;
    return Position_IsInstance(self) ? Instance_CollisionSpace(self) : 0;
}

void F_InstancePosition(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Single(false, result, self, other, args, "instance_position");
}

void F_InstancePositionList(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    List(false, result, self, other, args, "instance_position_list");
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Single(true, result, self, other, args, "Collision test");
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    List(true, result, self, other, args, "instance_place_list");
}
