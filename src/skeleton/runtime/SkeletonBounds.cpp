/*
 * Gathers the polygons of the bounding boxes shown by active slots and tests points and segments
 * against them. The update must run after the bones have been posed, and again after each change,
 * because the queries read only the stored vertices. Below `count`, polygon i belongs to bounding
 * box i; polygons beyond it are kept for reuse.
 */
#include "skeleton/runtime/SkeletonBounds.h"

#include "skeleton/runtime/AttachmentGeometry.h"

#include <cstring>

namespace {

// Low and high start swapped so that the first vertex replaces both. With no boxes the bounds stay
// inverted, minimum above maximum.
constexpr float kEmptyLow = 2147483648.0f, kEmptyHigh = -2147483648.0f;

void Polygon_Dispose(BoundsPolygon* polygon)
{
    if (!polygon) return;
    Skeleton_Free(polygon->vertices);
    Skeleton_Free(polygon);
}

BoundsPolygon* Polygon_Create(int32_t capacity)
{
    BoundsPolygon* polygon = SK_NEW(BoundsPolygon);
    polygon->capacity = capacity;
    polygon->vertices = SK_NEW_ARRAY(float, capacity);
    return polygon;
}

// Polygons are carried over because they own their vertex blocks; the box list isn't, since the
// update refills it. New polygon entries start as null.
void Grow(SkeletonBounds* bounds, int32_t slots)
{
    if (bounds->capacity >= slots) return;
    Skeleton_Free(bounds->boundingBoxes);
    bounds->boundingBoxes = SK_NEW_ARRAY(BoundingBoxAttachment*, slots);
    BoundsPolygon** polygons = SK_NEW_ARRAY(BoundsPolygon*, slots);
    if (bounds->polygons) memcpy(polygons, bounds->polygons, sizeof(BoundsPolygon*) * bounds->capacity);
    Skeleton_Free(bounds->polygons);
    bounds->polygons = polygons;
    bounds->capacity = slots;
}

void Extend(SkeletonBounds* bounds, const BoundsPolygon* polygon)
{
    for (int32_t i = 0; i + 1 < polygon->count; i += 2) {
        const float x = polygon->vertices[i], y = polygon->vertices[i + 1];
        if (x < bounds->minX) bounds->minX = x;
        if (y < bounds->minY) bounds->minY = y;
        if (x > bounds->maxX) bounds->maxX = x;
        if (y > bounds->maxY) bounds->maxY = y;
    }
}

// The ends may come in either order, and both count as inside.
bool Between(float v, float a, float b) { return (v >= a && v <= b) || (v >= b && v <= a); }

// Intersects the segment's line with each edge's line, then checks that the point lies within
// both. Segment (0,1)-(4,1) and edge (2,0)-(2,3) give det3 = 12, x = 24 / 12 = 2 and y = 12 / 12 =
// 1, a hit. If det3 is 0, x is infinite or NaN and fails the range test.
bool PolygonHitBySegment(const BoundsPolygon* p, float x1, float y1, float x2, float y2)
{
    const float width12 = x1 - x2, height12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    // Starting from the last vertex covers the closing edge.
    float x3 = p->vertices[p->count - 2], y3 = p->vertices[p->count - 1];
    for (int32_t i = 0; i + 1 < p->count; i += 2) {
        const float x4 = p->vertices[i], y4 = p->vertices[i + 1];
        const float det2 = x3 * y4 - y3 * x4, width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        const float x = (det1 * width34 - width12 * det2) / det3;
        if (Between(x, x3, x4) && Between(x, x1, x2)) {
            const float y = (det1 * height34 - height12 * det2) / det3;
            if (Between(y, y3, y4) && Between(y, y1, y2)) return true;
        }
        x3 = x4, y3 = y4;
    }
    return false;
}

}  // namespace

SkeletonBounds* SkeletonBounds_Create() { return SK_NEW(SkeletonBounds); }

void SkeletonBounds_Dispose(SkeletonBounds* bounds)
{
    if (!bounds) return;
    // Runs to the capacity, not the count, to reach polygons kept for reuse.
    for (int32_t i = 0; i < bounds->capacity; ++i) Polygon_Dispose(bounds->polygons[i]);
    Skeleton_Free(bounds->polygons);
    Skeleton_Free(bounds->boundingBoxes);
    Skeleton_Free(bounds);
}

void SkeletonBounds_Update(SkeletonBounds* bounds, const Skeleton* skeleton)
{
    Grow(bounds, skeleton->slotsCount);
    bounds->minX = bounds->minY = kEmptyLow;
    bounds->maxX = bounds->maxY = kEmptyHigh;
    bounds->count = 0;
    for (int32_t s = 0; s < skeleton->slotsCount; ++s) {
        const Slot* slot = skeleton->slots[s];
        if (!slot->bone->active || !slot->attachment || slot->attachment->type != ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = reinterpret_cast<BoundingBoxAttachment*>(slot->attachment);
        const int32_t n = box->super.worldVerticesLength;
        // A reference, so that a replacement lands in the array. The polygon may have served
        // another box before; only its capacity matters.
        BoundsPolygon*& polygon = bounds->polygons[bounds->count];
        if (!polygon || polygon->capacity < n) {
            Polygon_Dispose(polygon);
            polygon = Polygon_Create(n);
        }
        polygon->count = n;
        VertexAttachment_ComputeWorldVertices(&box->super, slot, 0, n, polygon->vertices, 0);
        Extend(bounds, polygon);
        bounds->boundingBoxes[bounds->count++] = box;
    }
}

// Counts the edges crossed to the left of the point; an odd number means inside. In the square
// (0,0) to (4,4), point (2,1) has one crossing, at x = 0.
bool BoundsPolygon_ContainsPoint(const BoundsPolygon* p, float x, float y)
{
    if (p->count < 2) return false;
    bool inside = false;
    int32_t prev = p->count - 2;
    for (int32_t j = 0; j + 1 < p->count; j += 2) {
        const float vy = p->vertices[j + 1], py = p->vertices[prev + 1];
        // One end must be strictly below y and the other at or above it. A vertex shared by two
        // edges isn't counted twice on the way through, and horizontal edges drop out, so the
        // division never sees py equal to vy.
        if ((vy < y && py >= y) || (py < y && vy >= y)) {
            if (p->vertices[j] + (y - vy) / (py - vy) * (p->vertices[prev] - p->vertices[j]) < x) inside = !inside;
        }
        prev = j;
    }
    return inside;
}

BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* bounds, float x, float y)
{
    for (int32_t i = 0; i < bounds->count; ++i)
        if (BoundsPolygon_ContainsPoint(bounds->polygons[i], x, y)) return bounds->boundingBoxes[i];
    return nullptr;
}

// Tests edges only, so a segment lying wholly inside a polygon is no hit. The first match in slot
// order wins.
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* bounds, float x1, float y1, float x2,
                                                        float y2)
{
    for (int32_t i = 0; i < bounds->count; ++i) {
        const BoundsPolygon* p = bounds->polygons[i];
        if (p->count >= 2 && PolygonHitBySegment(p, x1, y1, x2, y2)) return bounds->boundingBoxes[i];
    }
    return nullptr;
}
