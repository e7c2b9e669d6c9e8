// The room and view boundary events of the frame: Outside Room, Intersect
// Boundary, Outside View n and Boundary View n. An instance whose sprite
// (or, failing that, mask) names a sprite stands there as its bounding box;
// any other as its position, a box of no size that never touches a view's
// boundary.
#include "vm/ProfileMarker.h"
#include "vm/RealToInt.h"
#include "world/EventWalk.h"
#include "world/Events.h"
#include "world/InstanceSpriteHooks.h"
#include "world/Room.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kOutsideRoom = 0;
constexpr int32_t kIntersectBoundary = 1;
constexpr int32_t kOutsideView = 40;
constexpr int32_t kBoundaryView = 50;

struct Extent {
    float left, top, right, bottom;
    bool box;
};

bool NamesSprite(int32_t index)
{
    SpriteShape shape;
    return Instance_SpriteShape(index, &shape);
}

Extent ExtentOf(CInstance* i)
{
    if (!NamesSprite(i->m_spriteIndex) && !NamesSprite(i->m_maskIndex)) return {i->m_x, i->m_y, i->m_x, i->m_y, false};
    const float* b = i->BoundingBox();
    return {b[0], b[1], b[2], b[3], true};
}

// A view's rectangle: its axis bounds, and while a camera shows it, the
// outward normals of its four edges with their offsets: a point p lies
// beyond edge k when nx[k] * p.x + ny[k] * p.y > d[k].
struct ViewArea {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool quad = false;
    float nx[4] = {}, ny[4] = {}, d[4] = {};
};

float Truncated(float v) { return static_cast<float>(Real_ToInt32Sat(v)); }

void SetBounds(ViewArea* a, const float corners[8])
{
    float minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, corners[2 * k]), maxX = std::max(maxX, corners[2 * k]);
        minY = std::min(minY, corners[2 * k + 1]), maxY = std::max(maxY, corners[2 * k + 1]);
    }
    a->left = Truncated(minX), a->right = Truncated(maxX);
    a->top = Truncated(minY), a->bottom = Truncated(maxY);
}

// Each edge's normal is turned away from the centre, whichever way round
// the corners go.
void SetEdges(ViewArea* a, const float corners[8])
{
    const float cx = (corners[0] + corners[2] + corners[4] + corners[6]) * 0.25f;
    const float cy = (corners[1] + corners[3] + corners[5] + corners[7]) * 0.25f;
    for (int k = 0; k < 4; ++k) {
        const float px = corners[2 * k], py = corners[2 * k + 1];
        float nx = corners[(2 * k + 3) % 8] - py;
        float ny = px - corners[(2 * k + 2) % 8];
        if (nx * (cx - px) + ny * (cy - py) > 0) nx = -nx, ny = -ny;
        a->nx[k] = nx, a->ny[k] = ny, a->d[k] = nx * px + ny * py;
    }
    a->quad = true;
}

// Views that are off or have no camera keep the bounds (0, 0, 0, 0).
ViewArea AreaOf(const CRoom* room, int32_t n)
{
    ViewArea area;
    const CView& view = room->views[n];
    bool (*cameraQuad)(int32_t, float*) = Room_ViewHooks().cameraQuad;
    float corners[8];
    if (!room->viewsEnabled || !view.visible || !cameraQuad || !cameraQuad(view.camera, corners)) return area;
    SetBounds(&area, corners);
    SetEdges(&area, corners);
    return area;
}

bool OutsideBounds(const ViewArea& a, const Extent& e)
{
    return e.right < a.left || e.left > a.right || e.bottom < a.top || e.top > a.bottom;
}

// The extent's nearest and farthest corners along edge k's normal.
float NearestAlong(const ViewArea& a, int k, const Extent& e)
{
    return std::min(a.nx[k] * e.left, a.nx[k] * e.right) + std::min(a.ny[k] * e.top, a.ny[k] * e.bottom);
}
float FarthestAlong(const ViewArea& a, int k, const Extent& e)
{
    return std::max(a.nx[k] * e.left, a.nx[k] * e.right) + std::max(a.ny[k] * e.top, a.ny[k] * e.bottom);
}

// Every corner strictly beyond one edge's line.
bool BeyondAnEdge(const ViewArea& a, const Extent& e)
{
    if (!a.quad) return false;
    for (int k = 0; k < 4; ++k)
        if (NearestAlong(a, k, e) > a.d[k]) return true;
    return false;
}

// Every corner on the inner side of every edge, or on it.
bool InsideQuad(const ViewArea& a, const Extent& e)
{
    for (int k = 0; k < 4; ++k)
        if (FarthestAlong(a, k, e) > a.d[k]) return false;
    return true;
}

bool OutsideView(const ViewArea& a, const Extent& e) { return OutsideBounds(a, e) || BeyondAnEdge(a, e); }

bool OnViewBoundary(const ViewArea& a, const Extent& e)
{
    if (!e.box || OutsideBounds(a, e)) return false;
    if (a.quad) return !InsideQuad(a, e) && !BeyondAnEdge(a, e);
    return e.right >= a.right || e.left <= a.left || e.bottom >= a.bottom || e.top <= a.top;
}

bool OutsideRoom(const Extent& e, const CRoom* room)
{
    return e.right < 0 || e.left > room->width || e.bottom < 0 || e.top > room->height;
}

bool AcrossRoomEdge(const Extent& e, const CRoom* room)
{
    return e.left < 0 || e.right > room->width || e.top < 0 || e.bottom > room->height;
}

constexpr uint32_t kNotLiveOrOnUi = kInstanceNotLive | INSTANCE_UI_LAYER;

// Fires Other event `number` on each instance of the types that have it
// for which test (extent) holds.
template <class Test>
void FireWhere(int32_t number, uint32_t skip, Test test)
{
    ForEachWithEvent(EVENT_OTHER, number, skip, [number, test](CInstance* i) {
        if (test(ExtentOf(i))) Event_Perform(i, i, EVENT_OTHER, number);
    });
}

// What the view walks read of an instance.
struct Seen {
    CInstance* instance;
    size_t position;  // in its type's own list
    Extent extent;
};

// Until an event runs, the sixteen view walks meet the same instances with
// the same flags and boxes: each type's are read once per check into a
// list the walks share, so they cost about one pass over the instances.
class Gathered {
public:
    void Begin() { ++m_check, m_valid = true; }
    void Drop() { m_valid = false; }
    bool Valid() const { return m_valid; }

    const std::vector<Seen>& Of(int32_t index, const CObjectType* type, int64_t before)
    {
        if (static_cast<size_t>(index) >= m_types.size()) m_types.resize(static_cast<size_t>(index) + 1);
        TypeSeen& t = m_types[static_cast<size_t>(index)];
        if (t.check == m_check) return t.seen;
        t.check = m_check;
        t.seen.clear();
        for (size_t n = 0; n < type->m_instances.Positions(); ++n) {
            CInstance* i = type->m_instances.At(n);
            if (i && !(i->m_instanceFlags & kNotLiveOrOnUi) && i->m_creationStamp <= before) t.seen.push_back({i, n, ExtentOf(i)});
        }
        return t.seen;
    }

private:
    struct TypeSeen {
        uint64_t check = 0;
        std::vector<Seen> seen;
    };
    std::vector<TypeSeen> m_types;  // by object index
    uint64_t m_check = 0;
    bool m_valid = false;
};
Gathered g_gathered;

// The gathered walk of one type up to the first event it fires, which ends
// the gathered lists; returns where the walk goes on, in the type's list.
template <class Test>
size_t FireGathered(int32_t index, const CObjectType* type, int32_t number, int64_t before, Test test)
{
    for (const Seen& s : g_gathered.Of(index, type, before)) {
        if (!test(s.extent)) continue;
        const size_t next = s.position + 1;
        g_gathered.Drop();
        Event_Perform(s.instance, s.instance, EVENT_OTHER, number);
        return next;
    }
    return type->m_instances.Positions();
}

// FireWhere for a view event, from the gathered lists while they hold.
template <class Test>
void FireOnView(int32_t number, Test test)
{
    const int64_t before = g_PhaseStamp++;
    for (int32_t index : Event_ObjectList(EVENT_OTHER, number)) {
        const CObjectType* type = Object_FindByIndex(index);
        if (!type) continue;
        const size_t from = g_gathered.Valid() ? FireGathered(index, type, number, before, test) : 0;
        WalkTypeInstances(type, from, kNotLiveOrOnUi, before, [number, test](CInstance* i) {
            if (test(ExtentOf(i))) Event_Perform(i, i, EVENT_OTHER, number);
        });
    }
}

void CheckRoomEdges(const CRoom* room)
{
    ForEachWithEvent(EVENT_OTHER, kOutsideRoom, kInstanceNotLive, [room](CInstance* i) {
        const bool outside = OutsideRoom(ExtentOf(i), room);
        if (outside && !(i->m_instanceFlags & INSTANCE_OUTSIDE_ROOM)) Event_Perform(i, i, EVENT_OTHER, kOutsideRoom);
        i->m_instanceFlags = outside ? i->m_instanceFlags | INSTANCE_OUTSIDE_ROOM : i->m_instanceFlags & ~INSTANCE_OUTSIDE_ROOM;
    });
    FireWhere(kIntersectBoundary, kNotLiveOrOnUi, [room](const Extent& e) { return AcrossRoomEdge(e, room); });
}

void CheckViews(const CRoom* room)
{
    ViewArea areas[kRoomViewCount];
    for (int32_t n = 0; n < kRoomViewCount; ++n) areas[n] = AreaOf(room, n);
    g_gathered.Begin();
    for (int32_t n = 0; n < kRoomViewCount; ++n)
        FireOnView(kOutsideView + n, [&area = areas[n]](const Extent& e) { return OutsideView(area, e); });
    for (int32_t n = 0; n < kRoomViewCount; ++n)
        FireOnView(kBoundaryView + n, [&area = areas[n]](const Extent& e) { return OnViewBoundary(area, e); });
    g_gathered.Drop();
}

}  // namespace

void Instance_CheckOtherEvents()
{
    const CRoom* room = g_World.room;
    if (!room) return;
    const ProfileMarker marker(ENGINE_STEP_HANDLE_OTHER);
    CheckRoomEdges(room);
    CheckViews(room);
}
