// The skeletons an instance owns: made from the sprite (or mask sprite)
// through the skeleton hooks, checked against the sprite they stand for,
// and posed from the image index for boxes and collisions.
#include "world/InstanceSkeleton.h"

#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"

namespace {

// The collisionKind of a sprite that collides by its skeleton. It is separate from kind: a
// skeletal sprite (kind 2) may carry another collisionKind.
constexpr int32_t kSkeletonCollision = 3;

bool IsSkeletal(int32_t sprite, SpriteShape* shape) { return Instance_SpriteShape(sprite, shape) && shape->kind == 2; }

// Takes the owner's field, not the pointer, so that the field is null afterwards and a second call
// does nothing.
void Destroy(CSkeletonAnimation** skeleton)
{
    if (!*skeleton) return;
    if (Instance_SkeletonHooks().destroy) Instance_SkeletonHooks().destroy(*skeleton);
    *skeleton = nullptr;
}

}  // namespace

// Returns a reference so that CurrentDrawInstanceScope can both save the old value and assign the
// new one.
CInstance*& CurrentDrawInstance()
{
    static CInstance* instance = nullptr;
    return instance;
}

InstanceSkeletonHooks& Instance_SkeletonHooks()
{
    static InstanceSkeletonHooks hooks;
    return hooks;
}

// Drops the sprite skeleton once the sprite index names no skeletal sprite, so asking can free it:
// pointers fetched earlier must not be kept across this call.
bool CInstance::CheckSkeleton()
{
    if (!m_skeleton) return false;
    SpriteShape shape;
    if (IsSkeletal(m_spriteIndex, &shape)) return true;
    Destroy(&m_skeleton);
    return false;
}

CSkeletonAnimation* CInstance::GetSkeletonInstance()
{
    if (CheckSkeleton()) return m_skeleton;
    SpriteShape shape;
    // Here m_skeleton is null: CheckSkeleton fails only when there was none or it has just
    // destroyed it, so nothing is overwritten.
    if (IsSkeletal(m_spriteIndex, &shape) && Instance_SkeletonHooks().create)
        m_skeleton = Instance_SkeletonHooks().create(m_spriteIndex);
    return m_skeleton;
}

CSkeletonAnimation* CInstance::GetMaskSkeleton()
{
    const InstanceSkeletonHooks& h = Instance_SkeletonHooks();
    SpriteShape shape;
    const bool wanted = m_maskIndex >= 0 && IsSkeletal(m_maskIndex, &shape) && shape.collisionKind == kSkeletonCollision;
    // Comparing skeleton data rather than indices catches both a changed mask index and new data
    // under the same index. Without both hooks no comparison can be made, and the skeleton counts
    // as outdated.
    if (m_maskSkeleton && (!wanted || !h.dataOf || !h.spriteData || h.dataOf(m_maskSkeleton) != h.spriteData(m_maskIndex))) {
        Destroy(&m_maskSkeleton);
        MarkBoxStale();
    }
    if (wanted && !m_maskSkeleton && h.create) {
        m_maskSkeleton = h.create(m_maskIndex);
        MarkBoxStale();
    }
    return m_maskSkeleton;
}

// A mask index of 0 or more decides alone: when the mask yields no skeleton the result is null,
// without falling back to the sprite's.
CSkeletonAnimation* CInstance::GetCollisionSkeleton()
{
    if (m_maskIndex >= 0) return GetMaskSkeleton();
    SpriteShape shape;
    if (!Instance_SpriteShape(m_spriteIndex, &shape) || shape.collisionKind != kSkeletonCollision) return nullptr;
    return GetSkeletonInstance();
}

// Only asks, creating and destroying nothing. With a mask the shape is enough; without one the
// sprite skeleton must already exist.
bool CInstance::UsesSkeletonCollision()
{
    SpriteShape shape;
    if (m_maskIndex >= 0) return Instance_SpriteShape(m_maskIndex, &shape) && shape.collisionKind == kSkeletonCollision;
    return m_skeleton && Instance_SpriteShape(m_spriteIndex, &shape) && shape.collisionKind == kSkeletonCollision;
}

void CInstance::DestroySkeletons()
{
    Destroy(&m_maskSkeleton);
    Destroy(&m_skeleton);
}

// Returns what the update hook reports, and false when there is no skeleton or no hook.
bool CInstance::PoseCollisionSkeleton(CSkeletonAnimation* skeleton)
{
    const auto update = Instance_SkeletonHooks().update;
    if (!skeleton || !update) return false;
    SkeletonPose pose{0, m_xScale, m_yScale, m_angle};
    // A mask skeleton stands still; the sprite skeleton follows the image.
    if (skeleton == m_skeleton) {
        // The wrap count is added once and then cleared: image index 2.5 with a count of 8 poses
        // at 10.5, and the next pose starts from a count of 0.
        pose.frame = GetImageIndex() + m_imageWrapCount;
        m_imageWrapCount = 0;
    }
    // Keyed events raised during the update go to this instance; the previous one is back when the
    // scope ends.
    CurrentDrawInstanceScope scope(this);
    return update(skeleton, pose);
}
