// Lays a chain of bones along the Bezier path a target slot shows: spaced
// positions along the path, turned along it or toward the next bone.
#pragma once

#include "skeleton/runtime/Skeleton.h"

struct PathConstraint {
    PathConstraintData* data;
    int32_t bonesCount;
    Bone** bones;
    Slot* target;
    float position, spacing, mixRotate, mixX, mixY;
    // Work buffers, kept between updates while their sizes hold.
    int32_t spacesCount;
    float* spaces;
    int32_t positionsCount;
    float* positions;
    int32_t worldCount;
    float* world;
    int32_t curvesCount;
    float* curves;
    int32_t lengthsCount;
    float* lengths;
    float segments[10];
    int32_t active;
};

PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton);
void PathConstraint_Dispose(PathConstraint* constraint);
void PathConstraint_Update(PathConstraint* constraint);
// Fills `positions` with x, y and an angle (radians) per step.
float* PathConstraint_ComputeWorldPositions(PathConstraint* constraint, PathAttachment* path, int32_t spacesCount,
                                            bool tangents);
