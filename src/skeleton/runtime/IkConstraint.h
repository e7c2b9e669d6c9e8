// Turns one bone, or a parent and its child, so the chain points at or
// reaches for a target bone's world position.
#pragma once

#include "skeleton/runtime/Skeleton.h"

struct IkConstraint {
    IkConstraintData* data;
    int32_t bonesCount;
    Bone** bones;  // parent first
    Bone* target;
    int32_t bendDirection;
    int32_t compress, stretch;
    float mix, softness;
    int32_t active;
};

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton);
void IkConstraint_Dispose(IkConstraint* constraint);
void IkConstraint_Update(IkConstraint* constraint);
void IkConstraint_Apply1(Bone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                         float alpha);
void IkConstraint_Apply2(Bone* parent, Bone* child, float targetX, float targetY, int32_t bendDir, bool stretch,
                         bool uniform, float softness, float alpha);
