// A bone of one posed skeleton: the local pose animations write, the
// applied pose the world matrix was computed from, and the 2 × 3 world
// matrix itself.
#pragma once

#include "skeleton/runtime/SkeletonAlloc.h"

#include <cstdint>

struct BoneData;
struct Skeleton;

// Set by the engine's drawing and hit tests: world Y points down, so the
// skeleton's Y scale enters with its sign flipped. Never cleared.
extern int32_t Bone_yDown;

struct Bone {
    BoneData* data;
    Skeleton* skeleton;
    Bone* parent;
    int32_t childrenCount;
    Bone** children;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float appliedX, appliedY, appliedRotation, appliedScaleX, appliedScaleY, appliedShearX, appliedShearY;
    float a, b, worldX;
    float c, d, worldY;
    int32_t sorted;
    int32_t active;
};

Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent);
void Bone_Dispose(Bone* bone);
void Bone_SetToSetupPose(Bone* bone);
// Stores the arguments as the applied pose and computes the world matrix.
void Bone_UpdateWorldTransformWith(Bone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY);
void Bone_Update(Bone* bone);
// Derives the applied pose from the world matrix (after a constraint moved it).
void Bone_UpdateAppliedTransform(Bone* bone);

// Angle helpers shared by the posing code; trigonometry runs in single
// precision on single-precision values.
constexpr float DEG_RAD = 0.017453292f;
constexpr float RAD_DEG = 57.295776f;
constexpr float SK_PI = 3.1415927f;
constexpr float SK_PI2 = 6.2831855f;
float CosDeg(float degrees);
float SinDeg(float degrees);
float Atan2Deg(float y, float x);
// Wraps once into [-π, π].
float WrapRadians(float r);
// Into [-180, 180) with 180 becoming -180.
inline float Wrap360(float degrees)
{
    const float turns = degrees / 360;
    return static_cast<float>(degrees - (16384 - Skeleton_ToInt32(16384.499999999996 - turns)) * 360.0);
}
