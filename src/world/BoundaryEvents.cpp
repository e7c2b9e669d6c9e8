// The room and view boundary events of the frame: Outside Room, Intersect
// Boundary, Outside View n and Boundary View n. An instance whose sprite
// (or, failing that, mask) names a sprite stands there as its bounding box;
// any other as its position, a box of no size that never touches a view's
// boundary.
#include "vm/RealToInt.h"
#include "world/EventWalk.h"
#include "world/Events.h"
#include "world/InstanceSpriteHooks.h"
#include "world/Room.h"

#include <algorithm>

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

// Fires Other event `number` on each instance of the types that have it
// for which test (extent) holds.
template <class Test>
void FireWhere(int32_t number, uint32_t skip, Test test)
{
    ForEachWithEvent(EVENT_OTHER, number, skip, [number, test](CInstance* i) {
        if (test(ExtentOf(i))) Event_Perform(i, i, EVENT_OTHER, number);
    });
}

void CheckRoomEdges(const CRoom* room)
{
    ForEachWithEvent(EVENT_OTHER, kOutsideRoom, kInstanceNotLive, [room](CInstance* i) {
        const bool outside = OutsideRoom(ExtentOf(i), room);
        if (outside && !(i->m_instanceFlags & INSTANCE_OUTSIDE_ROOM)) Event_Perform(i, i, EVENT_OTHER, kOutsideRoom);
        i->m_instanceFlags = outside ? i->m_instanceFlags | INSTANCE_OUTSIDE_ROOM : i->m_instanceFlags & ~INSTANCE_OUTSIDE_ROOM;
    });
    FireWhere(kIntersectBoundary, kInstanceNotLive | INSTANCE_UI_LAYER,
              [room](const Extent& e) { return AcrossRoomEdge(e, room); });
}

void CheckViews(const CRoom* room)
{
    ViewArea areas[kRoomViewCount];
    for (int32_t n = 0; n < kRoomViewCount; ++n) areas[n] = AreaOf(room, n);
    const uint32_t skip = kInstanceNotLive | INSTANCE_UI_LAYER;
    for (int32_t n = 0; n < kRoomViewCount; ++n)
        FireWhere(kOutsideView + n, skip, [&area = areas[n]](const Extent& e) { return OutsideView(area, e); });
    for (int32_t n = 0; n < kRoomViewCount; ++n)
        FireWhere(kBoundaryView + n, skip, [&area = areas[n]](const Extent& e) { return OnViewBoundary(area, e); });
}

}  // namespace

void Instance_CheckOtherEvents()
{
    const CRoom* room = g_World.room;
    if (!room) return;
    CheckRoomEdges(room);
    CheckViews(room);
}
