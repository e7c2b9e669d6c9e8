// Pulls its bones' rotation, translation, scale and shear toward a target
// bone's, each channel by its own mix; absolute or relative, in world or
// local space.
#pragma once

#include "skeleton/runtime/Skeleton.h"

struct TransformConstraint {
    TransformConstraintData* data;
    int32_t bonesCount;
    Bone** bones;
    Bone* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    int32_t active;
};

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton);
void TransformConstraint_Dispose(TransformConstraint* constraint);
void TransformConstraint_Update(TransformConstraint* constraint);
