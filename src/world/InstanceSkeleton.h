// What instances ask of the skeletons of skeleton sprites, which live above
// the world: an instance owns its sprite skeleton and its mask skeleton
// through these entries. Unfilled: no sprite makes a skeleton, so no
// instance has one. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CSkeletonAnimation;

// The instance whose sprite is being drawn, whose box is being computed or
// whose skeleton is being asked; keyed skeleton events go to it.
CInstance*& CurrentDrawInstance();

// Sets the current drawing instance for a scope and puts the old one back.
class CurrentDrawInstanceScope {
public:
    explicit CurrentDrawInstanceScope(CInstance* instance) : m_old(CurrentDrawInstance())
    {
        CurrentDrawInstance() = instance;
    }
    ~CurrentDrawInstanceScope() { CurrentDrawInstance() = m_old; }
    CurrentDrawInstanceScope(const CurrentDrawInstanceScope&) = delete;
    CurrentDrawInstanceScope& operator=(const CurrentDrawInstanceScope&) = delete;

private:
    CInstance* m_old;
};

// A pose: frame, scales and angle.
struct SkeletonPose {
    float frame = 0, xScale = 1, yScale = 1, angle = 0;
};

struct InstanceSkeletonHooks {
    // A new skeleton of the sprite's skeleton data; null when the index
    // names no skeleton sprite.
    CSkeletonAnimation* (*create)(int32_t sprite) = nullptr;
    void (*destroy)(CSkeletonAnimation* skeleton) = nullptr;
    CSkeletonAnimation* (*copy)(const CSkeletonAnimation* source) = nullptr;
    // The skeleton data a skeleton or a sprite stands for (compared only).
    const void* (*dataOf)(const CSkeletonAnimation* skeleton) = nullptr;
    const void* (*spriteData)(int32_t sprite) = nullptr;
    // Frames of the current animation at the sprite's frame rate (0 none).
    float (*imageCount)(const CSkeletonAnimation* skeleton, int32_t sprite) = nullptr;
    // Multiplies the skeleton's last frame (the image count changed).
    void (*scaleFrame)(CSkeletonAnimation* skeleton, float factor) = nullptr;
    // Poses the skeleton; whether the pose changed.
    bool (*update)(CSkeletonAnimation* skeleton, const SkeletonPose& pose) = nullptr;
    // The box (left, top, right, bottom) at the pose at (x, y); false: none.
    bool (*boundingBox)(CSkeletonAnimation* skeleton, const SkeletonPose& pose, float x, float y,
                        float box[4]) = nullptr;
    // The shapes of the last pose, relative to the instance position.
    bool (*containsPoint)(CSkeletonAnimation* skeleton, float x, float y) = nullptr;
    bool (*intersectsSegment)(CSkeletonAnimation* skeleton, float x1, float y1, float x2, float y2) = nullptr;
    // The ellipse inside the rectangle (room coordinates) at the pose at (x, y).
    bool (*collideEllipse)(CSkeletonAnimation* skeleton, const SkeletonPose& pose, float x, float y,
                           const float rect[4]) = nullptr;
    // The other instance's sprite mask (its sprite, box and pose at its place).
    bool (*collideSpriteMask)(CSkeletonAnimation* skeleton, const SkeletonPose& pose, float x, float y,
                              int32_t otherSprite, const float otherBox[4], const SkeletonPose& otherPose,
                              float otherX, float otherY) = nullptr;
    // Every edge of the other's polygons (moved by dx, dy) against this one's shapes.
    bool (*collideSkeleton)(CSkeletonAnimation* skeleton, CSkeletonAnimation* other, float dx, float dy) = nullptr;
};
InstanceSkeletonHooks& Instance_SkeletonHooks();
