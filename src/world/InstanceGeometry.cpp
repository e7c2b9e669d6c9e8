// An instance's boxes: the axis-aligned bounding box collisions and the
// bbox variables read, and the rotated, scaled box of the mask (or sprite)
// that the precise box tests separate along its edges.
#include "core/Error.h"
#include "startup/GameHeader.h"
#include "vm/ProfileMarker.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"
#include "world/InstanceSpriteHooks.h"
#include "world/InstanceVariables.h"
#include "world/OrientedBox.h"

#include <algorithm>
#include <cmath>

namespace {


// Boxes snap to whole pixels when the game asks for rounded boxes.
bool RoundedBoxes() { return g_GameOptions.roundBoundingBoxes; }

struct ExtentBox {
    float left, top, right, bottom;
};

// The sprite whose box the instance takes: its mask, else its sprite.
bool BoxSprite(const CInstance& i, SpriteShape* out) { return Instance_SpriteShape(i.BoxSpriteIndex(), out); }

// The box of a sprite with a shape of its own (a nine-slice's borders keep
// their size while its centre stretches), under the instance's scale.
ExtentBox ShapeExtents(const CInstance& i)
{
    float box[4] = {0, 0, 0, 0};
    Instance_SpriteHooks().scaledBox(i.BoxSpriteIndex(), i.m_xScale, i.m_yScale, box);
    return ExtentBox{box[0], box[1], box[2], box[3]};
}

bool HasShapeBox(const SpriteShape& s) { return s.ownShape && Instance_SpriteHooks().scaledBox; }

// The sprite's box relative to the instance position, scaled, before
// rotation.
ExtentBox Extents(const CInstance& i, const SpriteShape& s)
{
    if (HasShapeBox(s)) return ShapeExtents(i);
    return ExtentBox{(std::min(s.bboxLeft, s.bboxRight) - s.originX) * i.m_xScale,
               (std::min(s.bboxTop, s.bboxBottom) - s.originY) * i.m_yScale,
               (std::max(s.bboxLeft, s.bboxRight) - s.originX + 1) * i.m_xScale,
               (std::max(s.bboxTop, s.bboxBottom) - s.originY + 1) * i.m_yScale};
}

// A shape box comes with its far edges drawn in by a pixel for rounded
// boxes; the rotation takes them out again before it rounds.
ExtentBox RotatedBox(const CInstance& i, const SpriteShape& s)
{
    ExtentBox e = Extents(i, s);
    if (HasShapeBox(s) && RoundedBoxes()) e.right += 1, e.bottom += 1;
    const float r = i.m_angle * kWorldPi / 180.0f;
    const float c = std::cos(r), n = std::sin(r);
    ExtentBox b{i.m_x + std::min(c * e.left, c * e.right) + std::min(n * e.top, n * e.bottom),
          i.m_y + std::min(c * e.top, c * e.bottom) - std::max(n * e.left, n * e.right),
          i.m_x + std::max(c * e.left, c * e.right) + std::max(n * e.top, n * e.bottom),
          i.m_y + std::max(c * e.top, c * e.bottom) - std::min(n * e.left, n * e.right)};
    if (RoundedBoxes()) {
        b = ExtentBox{std::nearbyint(b.left), std::nearbyint(b.top), std::nearbyint(b.right) - 1,
                std::nearbyint(b.bottom) - 1};
    }
    return b;
}

ExtentBox UprightBox(const CInstance& i, const SpriteShape& s)
{
    if (HasShapeBox(s)) {
        const ExtentBox e = ShapeExtents(i);
        return ExtentBox{e.left + i.m_x, e.top + i.m_y, e.right + i.m_x, e.bottom + i.m_y};
    }
    const bool round = RoundedBoxes();
    float left = (s.bboxLeft - s.originX) * i.m_xScale + i.m_x;
    float right = i.m_xScale * (s.bboxRight - s.bboxLeft + 1) + left;
    float top = (s.bboxTop - s.originY) * i.m_yScale + i.m_y;
    float bottom = i.m_yScale * (s.bboxBottom - s.bboxTop + 1) + top;
    if (round) {
        left = std::nearbyint(left), right = std::nearbyint(right);
        top = std::nearbyint(top), bottom = std::nearbyint(bottom);
    }
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (round) right -= 1, bottom -= 1;
    return ExtentBox{left, top, right, bottom};
}

bool Finite(const ExtentBox& b)
{
    return std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) && std::isfinite(b.bottom);
}

void ReportInvalidBox(const CInstance& i, const ExtentBox& b)
{
    if (i.m_object) {
        Error_Raise("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom %f "
                    "left %f right %f\n",
                    i.m_id, i.m_objectIndex, i.m_object->m_name.c_str(), b.top, b.bottom, b.left, b.right);
    } else {
        Error_Raise("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f left %f "
                    "right %f\n",
                    i.m_id, i.m_objectIndex, b.top, b.bottom, b.left, b.right);
    }
}

}  // namespace

// Without a sprite the box is the position, and the tree keeps the box it
// had.
bool CInstance::ComputeBoundingBox(bool updateTree)
{
    const ProfileMarker marker(ENGINE_STEP_COMPUTE_BOUNDING_BOX);
    SpriteShape s;
    ExtentBox b{m_x, m_y, m_x, m_y};
    bool sprite = BoxSprite(*this, &s);
    GetMaskSkeleton();
    if (CSkeletonAnimation* skeleton = GetCollisionSkeleton()) {
        sprite = SkeletonBox(skeleton, &b);
        world_vars::SetBit(this, INSTANCE_PRECISE_COLLISION, sprite);
    } else if (sprite) {
        b = m_angle != 0 ? RotatedBox(*this, s) : UprightBox(*this, s);
        world_vars::SetBit(this, INSTANCE_PRECISE_COLLISION, s.collisionKind == 1);
    } else {
        world_vars::SetBit(this, INSTANCE_PRECISE_COLLISION, false);
    }
    m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    const float previous[4] = {m_bbox[0], m_bbox[1], m_bbox[2], m_bbox[3]};
    m_bbox[0] = b.left, m_bbox[1] = b.top, m_bbox[2] = b.right, m_bbox[3] = b.bottom;
    if (!Finite(b)) {
        ReportInvalidBox(*this, b);
        return false;
    }
    if (updateTree && sprite) UpdateCollisionTree(previous);
    return true;
}

const float* CInstance::BoundingBox()
{
    EnsureBoundingBox();
    return m_bbox;
}

// A box that is not stale stays, unless the instance collides by its
// skeleton and the skeleton's pose moved on.
bool CInstance::EnsureBoundingBox()
{
    GetMaskSkeleton();
    if (!(m_instanceFlags & INSTANCE_BBOX_STALE)) {
        if (!UsesSkeletonCollision() || !PoseCollisionSkeleton(GetCollisionSkeleton())) return false;
    }
    ComputeBoundingBox(true);
    return true;
}

// The collision skeleton's box at the instance's pose; false (the box a
// point at the position) when its skeleton has no bounding boxes.
bool CInstance::SkeletonBox(CSkeletonAnimation* skeleton, void* out)
{
    auto* b = static_cast<ExtentBox*>(out);
    const auto box = Instance_SkeletonHooks().boundingBox;
    SkeletonPose pose{0, m_xScale, m_yScale, m_angle};
    if (skeleton == m_skeleton) {
        pose.frame = GetImageIndex() + m_imageWrapCount;
        m_imageWrapCount = 0;
    }
    float r[4];
    CurrentDrawInstanceScope scope(this);
    if (!box || !box(skeleton, pose, m_x, m_y, r)) return false;
    *b = ExtentBox{r[0], r[1], r[2], r[3]};
    return true;
}

void CInstance::ComputeOrientedBox(OrientedBox* box) const
{
    SpriteShape s;
    const ExtentBox e = BoxSprite(*this, &s) ? Extents(*this, s) : ExtentBox{0, 0, 0, 0};
    const float r = -m_angle * kWorldPi / 180.0f;
    const float c = std::cos(r), n = std::sin(r);
    const float u[4] = {e.left, e.right, e.right, e.left};
    const float v[4] = {e.top, e.top, e.bottom, e.bottom};
    for (int k = 0; k < 4; ++k) {
        box->x[k] = m_x + c * u[k] - n * v[k];
        box->y[k] = m_y + c * v[k] + n * u[k];
    }
}
