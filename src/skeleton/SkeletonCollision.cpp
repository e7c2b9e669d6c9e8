/*
 * Poses a skeleton and tests its shape against a box, another sprite's mask, an ellipse or a
 * point. The box, mask and ellipse tests call Update with the requested frame, scale and angle,
 * then read rotatedBounds, so the order matters: bounds read earlier would belong to another pose.
 * Those bounds are relative to the skeleton's position, hence x and y are added to them or
 * subtracted from the pixel. The mask and ellipse tests walk the whole pixels of the overlap and
 * stop at the first hit. The slot search ignores the bounds and tests the vertices of the
 * attachments, edge by edge.
 */
#include "skeleton/SkeletonCollision.h"

#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonRender.h"

#include "draw/Sprite.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "skeleton/runtime/AttachmentGeometry.h"
#include "skeleton/runtime/SkeletonBounds.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A float literal widened to double, so angles converted with it keep float precision.
constexpr double kPi = 3.1415927f;

// Null when no instance is current; Update then gets a null sprite.
const CSprite* CurrentSprite()
{
    CInstance* i = CurrentDrawInstance();
    return i ? Sprite_Get(i->m_spriteIndex) : nullptr;
}

bool MaskBit(const CSprite* sprite, const uint8_t* mask, int32_t u, int32_t v)
{
    const int32_t left = static_cast<int32_t>(sprite->bboxLeft), top = static_cast<int32_t>(sprite->bboxTop);
    const int32_t right = static_cast<int32_t>(sprite->bboxRight), bottom = static_cast<int32_t>(sprite->bboxBottom);
    if (u < left || u > right || v < top || v > bottom) return false;
    // Rows cover only the bounding box, one bit per pixel, padded to whole bytes with the leftmost
    // pixel in the highest bit. With left 4 and right 13 a row is 10 pixels in 2 bytes, and u = 13
    // is column 9: byte 1, shifted right by 6.
    const int32_t rowBytes = (right - left + 1 + 7) / 8;
    const int32_t column = u - left;
    return (mask[(v - top) * rowBytes + column / 8] >> (7 - column % 8)) & 1;
}

// The side of p for the edge a -> b.
float Side(float ax, float ay, float bx, float by, float px, float py)
{
    // For a = (0, 0), b = (10, 0) and p = (5, 5) this is 0 * 5 - 10 * 5 = -50; swapping a and b
    // flips the sign, and a point on the line gives 0.
    return (by - ay) * (px - ax) - (bx - ax) * (py - ay);
}

bool RegionContains(const Slot* slot, float px, float py)
{
    float v[8];
    RegionAttachment_ComputeWorldVertices(reinterpret_cast<const RegionAttachment*>(slot->attachment), slot->bone, v);
    const int edges[4][2] = {{0, 1}, {2, 3}, {1, 2}, {3, 0}};
    // The point must lie strictly on the negative side of the four edges. The negated comparison
    // also rejects NaN coordinates.
    for (const auto& e : edges)
        if (!(Side(v[e[0] * 2], v[e[0] * 2 + 1], v[e[1] * 2], v[e[1] * 2 + 1], px, py) < 0)) return false;
    return true;
}

std::vector<float> WorldVertices(const Slot* slot)
{
    const auto* a = reinterpret_cast<const VertexAttachment*>(slot->attachment);
    // worldVerticesLength counts floats, two for each point; a negative length becomes an empty
    // vector.
    std::vector<float> v(static_cast<size_t>(std::max(a->worldVerticesLength, 0)));
    if (!v.empty()) VertexAttachment_ComputeWorldVertices(a, slot, 0, a->worldVerticesLength, v.data(), 0);
    return v;
}

// The attachment must not be null. Types without a case here are never hit.
bool SlotHit(const Slot* slot, float px, float py)
{
    switch (slot->attachment->type) {
    case ATTACHMENT_REGION: return RegionContains(slot, px, py);
    case ATTACHMENT_BOUNDING_BOX: return Slot_BoundingBoxContainsPoint(slot, px, py);
    case ATTACHMENT_MESH: return Slot_MeshContainsPoint(slot, px, py);
    default: return false;
    }
}

}  // namespace

bool SkeletonAnimation_GetBoundingBox(CSkeletonAnimation& s, float out[4], float frame, float x, float y,
                                      float xscale, float yscale, float angle)
{
    s.Update(frame, xscale, yscale, angle, nullptr, CurrentSprite());
    const SkeletonBounds* b = s.rotatedBounds;
    // On false, out is left untouched.
    if (!b || b->count == 0) return false;
    out[0] = x + b->minX, out[1] = y + b->minY, out[2] = x + b->maxX, out[3] = y + b->maxY;
    return true;
}

bool SkeletonAnimation_CollideSpriteMask(CSkeletonAnimation& s, float frame, float x, float y, float xscale,
                                         float yscale, float angle, const CSprite* other, const float box[4],
                                         float otherFrame, float ox, float oy, float oxscale, float oyscale,
                                         float oangle)
{
    s.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    const SkeletonBounds* b = s.rotatedBounds;
    if (!other || other->frameCount <= 0 || !b) return false;
    const int32_t f = static_cast<int32_t>(std::floor(otherFrame));
    // Wraps the frame into range for negative values too: with 4 frames, -0.5 floors to -1, and
    // (-1 % 4 + 4) % 4 gives 3.
    const uint8_t* mask = Sprite_FrameMask(*other, ((f % other->frameCount) + other->frameCount) % other->frameCount);
    // The negated angle undoes the other sprite's rotation, so room pixels can be looked up in its
    // unrotated mask.
    const float r = -oangle * 0.017453292f;
    const float sr = std::sin(r), cr = std::cos(r);
    // Only the overlap of the two boxes is walked; when they are apart, a start exceeds its end
    // and the loops don't run.
    const int32_t i0 = static_cast<int32_t>(std::max(x + b->minX, box[0]));
    const int32_t i1 = static_cast<int32_t>(std::min(x + b->maxX, box[2]));
    const int32_t j0 = static_cast<int32_t>(std::max(y + b->minY, box[1]));
    const int32_t j1 = static_cast<int32_t>(std::min(y + b->maxY, box[3]));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            // Without a mask, each pixel of the overlap counts as solid.
            if (mask) {
                const float dx = static_cast<float>(i) - ox, dy = static_cast<float>(j) - oy;
                // Unrotate, unscale, then move to the origin. With oangle 90 and scale 1, a pixel
                // 10 above the origin (dy = -10) lands at u = originX + 10.
                const int32_t u = static_cast<int32_t>((dx * cr + dy * sr) * (1 / oxscale) + other->originX);
                const int32_t v = static_cast<int32_t>((dy * cr - dx * sr) * (1 / oyscale) + other->originY);
                if (!MaskBit(other, mask, u, v)) continue;
            }
            // The costlier polygon test comes last, after the mask has ruled out empty pixels.
            if (SkeletonBounds_ContainsPoint(b, static_cast<float>(i) - x, static_cast<float>(j) - y)) return true;
        }
    }
    return false;
}

bool SkeletonAnimation_CollideEllipse(CSkeletonAnimation& s, float frame, float x, float y, float xscale,
                                      float yscale, float angle, const float rect[4])
{
    s.Update(frame, xscale, yscale, angle, nullptr, nullptr);
    const SkeletonBounds* b = s.rotatedBounds;
    if (!b || !s.bounds) return false;
    // The rectangle is moved into the skeleton's space, so the loops below need no further offset.
    const float L = rect[0] - x, R = rect[2] - x, T = rect[1] - y, B = rect[3] - y;
    const float cx = (R + L) / 2, cy = (B + T) / 2, ax = (R - L) / 2, ay = (B - T) / 2;
    // An ellipse without width or height holds no point.
    if (ax == 0 || ay == 0) return false;
    const int32_t i0 = static_cast<int32_t>(std::max(b->minX, L)), i1 = static_cast<int32_t>(std::min(b->maxX, R));
    const int32_t j0 = static_cast<int32_t>(std::max(b->minY, T)), j1 = static_cast<int32_t>(std::min(b->maxY, B));
    const bool upright = std::fabs(angle) < 0.0001f;
    const double q = static_cast<double>(angle) * kPi / 180.0;
    const float cq = static_cast<float>(std::cos(q)), sq = static_cast<float>(std::sin(q));
    const SkeletonBounds* u = s.bounds;
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            const float fi = static_cast<float>(i), fj = static_cast<float>(j);
            const float ex = (fi - cx) / ax, ey = (fj - cy) / ay;
            // For a 20 by 10 rectangle at 0, pixel (13, 8) gives 0.09 + 0.36 and stays; the corner
            // (20, 10) gives 2 and is skipped.
            if (ex * ex + ey * ey > 1) continue;
            // Turns the pixel by the angle and rejects it cheaply against the box of s.bounds. An
            // upright skeleton skips this, as the loop range is already cut to its box.
            if (!upright) {
                const float lx = cq * fi - sq * fj, ly = sq * fi + cq * fj;
                if (lx < u->minX || lx > u->maxX || ly < u->minY || ly > u->maxY) continue;
            }
            if (SkeletonBounds_ContainsPoint(b, fi, fj)) return true;
        }
    }
    return false;
}

bool Slot_BoundingBoxContainsPoint(const Slot* slot, float px, float py)
{
    const std::vector<float> v = WorldVertices(slot);
    const size_t n = v.size() / 2;
    // A polygon needs two points to have an edge; this check also keeps 2 * n - 2 below from
    // wrapping when n is 0.
    if (n < 2) return false;
    for (size_t k = 0; k + 1 < n; ++k)
        if (!(Side(v[2 * k], v[2 * k + 1], v[2 * k + 2], v[2 * k + 3], px, py) > 0)) return false;
    // The closing edge, from the last point back to the first. The sign asked for is the opposite
    // of the one in RegionContains and the mesh test.
    return Side(v[2 * n - 2], v[2 * n - 1], v[0], v[1], px, py) > 0;
}

bool Slot_MeshContainsPoint(const Slot* slot, float px, float py)
{
    const auto* m = reinterpret_cast<const MeshAttachment*>(slot->attachment);
    const std::vector<float> v = WorldVertices(slot);
    const int32_t points = static_cast<int32_t>(v.size() / 2);
    // An incomplete triple at the end is ignored.
    for (int32_t t = 0; t + 2 < m->trianglesCount; t += 3) {
        const int32_t a = m->triangles[t], b = m->triangles[t + 1], c = m->triangles[t + 2];
        // Indices beyond the computed vertices would read outside v, so such triangles are
        // skipped.
        if (a >= points || b >= points || c >= points) continue;
        // Strict comparisons leave out points exactly on an edge, including one shared by two
        // triangles.
        if (Side(v[2 * a], v[2 * a + 1], v[2 * b], v[2 * b + 1], px, py) < 0 &&
            Side(v[2 * b], v[2 * b + 1], v[2 * c], v[2 * c + 1], px, py) < 0 &&
            Side(v[2 * c], v[2 * c + 1], v[2 * a], v[2 * a + 1], px, py) < 0)
            return true;
    }
    return false;
}

void SkeletonAsset_FindSlotsAtPoint(CSkeletonAsset*, CInstance* instance, float frame, float xscale, float yscale,
                                    float angle, float px, float py, int32_t listIndex)
{
    DSLockGuard lock;
    CDSList* list = g_DSLists.At(listIndex);
    if (!list) return;
    // Cleared before the skeleton is looked up, so an instance without one leaves an empty list
    // rather than old names.
    list->Clear();
    // Set before Update, which computes the pose that the slot tests read.
    Bone_yDown = 1;
    CSkeletonAnimation* s = instance->GetSkeletonInstance();
    if (!s || !s->skeleton) return;
    s->Update(frame, xscale, yscale, angle, instance, nullptr);
    Skeleton* k = s->skeleton;
    // Later entries of drawOrder are drawn on top, so walking backwards yields the topmost slot
    // first.
    for (int32_t i = k->slotsCount - 1; i >= 0; --i) {
        const Slot* slot = k->drawOrder[i];
        if (!slot->attachment || !SlotHit(slot, px, py)) continue;
        RValue name;
        RValue_InitString(&name, slot->data->name);
        list->Add(&name);
        // The name is built and released for each hit, so nothing carries over to the next slot.
        RValue_Free(&name);
    }
}
