// The skeleton side of instances (InstanceSkeletonHooks): making, copying
// and posing an instance's skeletons and testing their shapes.
#include "skeleton/SkeletonInstances.h"

#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonCollision.h"

#include "draw/Sprite.h"
#include "skeleton/runtime/SkeletonBounds.h"
#include "world/InstanceSkeleton.h"

namespace {

// Yields null unless the id names an existing skeleton sprite whose asset is loaded; the object it
// makes is given back through Destroy.
CSkeletonAnimation* Create(int32_t sprite)
{
    const CSprite* s = Sprite_Get(sprite);
    if (!s || s->kind != SPRITE_SKELETON || !s->skeleton) return nullptr;
    return new CSkeletonAnimation(s->skeleton);
}

void Destroy(CSkeletonAnimation* s) { delete s; }

// The new object starts with no asset, and CopyFrom fills it from the source and supplies the
// pointer returned.
CSkeletonAnimation* Copy(const CSkeletonAnimation* source) { return (new CSkeletonAnimation(nullptr))->CopyFrom(*source); }

const void* DataOf(const CSkeletonAnimation* s) { return s->skeletonData; }

// Tests only for an asset, not the sprite kind, and gives null when there is none.
const void* SpriteData(int32_t sprite)
{
    const CSprite* s = Sprite_Get(sprite);
    return s && s->skeleton ? s->skeleton->skeletonData : nullptr;
}

float ImageCount(const CSkeletonAnimation* s, int32_t sprite) { return s->FrameCount(Sprite_Get(sprite)); }

// Only the stored frame changes; the bones keep their pose until an update.
void ScaleFrame(CSkeletonAnimation* s, float factor) { s->frame *= factor; }

bool Update(CSkeletonAnimation* s, const SkeletonPose& p)
{
    return s->Update(p.frame, p.xScale, p.yScale, p.angle, nullptr, nullptr);
}

bool BoundingBox(CSkeletonAnimation* s, const SkeletonPose& p, float x, float y, float box[4])
{
    return SkeletonAnimation_GetBoundingBox(*s, box, p.frame, x, y, p.xScale, p.yScale, p.angle);
}

// Takes no pose, so the test runs against the bounds as they were last built, and without bounds
// the answer is false. IntersectsSegment works the same way.
bool ContainsPoint(CSkeletonAnimation* s, float x, float y)
{
    return s->rotatedBounds && SkeletonBounds_ContainsPoint(s->rotatedBounds, x, y);
}

bool IntersectsSegment(CSkeletonAnimation* s, float x1, float y1, float x2, float y2)
{
    return s->rotatedBounds && SkeletonBounds_IntersectsSegment(s->rotatedBounds, x1, y1, x2, y2);
}

bool CollideEllipse(CSkeletonAnimation* s, const SkeletonPose& p, float x, float y, const float rect[4])
{
    return SkeletonAnimation_CollideEllipse(*s, p.frame, x, y, p.xScale, p.yScale, p.angle, rect);
}

bool CollideSpriteMask(CSkeletonAnimation* s, const SkeletonPose& p, float x, float y, int32_t otherSprite,
                       const float otherBox[4], const SkeletonPose& o, float ox, float oy)
{
    return SkeletonAnimation_CollideSpriteMask(*s, p.frame, x, y, p.xScale, p.yScale, p.angle, Sprite_Get(otherSprite),
                                               otherBox, o.frame, ox, oy, o.xScale, o.yScale, o.angle);
}

// Whether one of b's polygons (moved by dx, dy) has a corner inside a;
// a polygon wholly inside the other crosses none of its edges.
bool CornerInside(const SkeletonBounds* a, const SkeletonBounds* b, float dx, float dy)
{
    for (int32_t i = 0; i < b->count; ++i) {
        const BoundsPolygon* p = b->polygons[i];
        // The count is in floats, so 2 means at least one corner. The first corner is enough: once
        // no edges cross, a polygon lies wholly inside or wholly outside the other.
        if (p->count >= 2 && SkeletonBounds_ContainsPoint(a, p->vertices[0] + dx, p->vertices[1] + dy)) return true;
    }
    return false;
}

// Tests other's edges, moved by dx, dy, against the polygons of s, then looks for containment.
// Both skeletons need bounds already built, since neither is posed here.
bool CollideSkeleton(CSkeletonAnimation* s, CSkeletonAnimation* other, float dx, float dy)
{
    const SkeletonBounds* b = other->rotatedBounds;
    if (!s->rotatedBounds || !b) return false;
    for (int32_t i = 0; i < b->count; ++i) {
        const BoundsPolygon* p = b->polygons[i];
        const int32_t n = p->count / 2;
        for (int32_t j = 0; j < n; ++j) {
            // Wraps round to close the polygon: 8 floats give n = 4, and the last edge runs from
            // corner 3 to corner 0.
            const int32_t k = (j + 1) % n;
            if (SkeletonBounds_IntersectsSegment(s->rotatedBounds, p->vertices[2 * j] + dx, p->vertices[2 * j + 1] + dy,
                                                 p->vertices[2 * k] + dx, p->vertices[2 * k + 1] + dy))
                return true;
        }
    }
    // Containment is tried both ways, because either skeleton may enclose the other. The offset
    // changes sign with the roles: with dx = 10, b's x of 5 is 15 for a, and a's 15 is 5 for b.
    return CornerInside(s->rotatedBounds, b, dx, dy) || CornerInside(b, s->rotatedBounds, -dx, -dy);
}

}  // namespace

void SkeletonInstances_Install()
{
    InstanceSkeletonHooks& h = Instance_SkeletonHooks();
    h.create = Create;
    h.destroy = Destroy;
    h.copy = Copy;
    h.dataOf = DataOf;
    h.spriteData = SpriteData;
    h.imageCount = ImageCount;
    h.scaleFrame = ScaleFrame;
    h.update = Update;
    h.boundingBox = BoundingBox;
    h.containsPoint = ContainsPoint;
    h.intersectsSegment = IntersectsSegment;
    h.collideEllipse = CollideEllipse;
    h.collideSpriteMask = CollideSpriteMask;
    h.collideSkeleton = CollideSkeleton;
}
