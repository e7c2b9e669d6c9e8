// The world polygons of the bounding-box attachments a posed skeleton shows,
// with the box around them, and the point and segment queries on them.
// Polygons and blocks are kept across updates and only grow.
#pragma once

#include "skeleton/runtime/Skeleton.h"

struct BoundingBoxAttachment;

struct BoundsPolygon {
    float* vertices;  // x, y pairs; owned
    int32_t count;    // floats in use
    int32_t capacity;
};

struct SkeletonBounds {
    int32_t count;
    BoundingBoxAttachment** boundingBoxes;  // not owned
    BoundsPolygon** polygons;               // owned, reused
    float minX, minY, maxX, maxY;
    int32_t capacity;
};

SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* bounds);
void SkeletonBounds_Update(SkeletonBounds* bounds, const Skeleton* skeleton);
// The first box (slot order) whose polygon holds the point (even-odd rule
// with half-open crossings), or none.
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* bounds, float x, float y);
// The first box whose edges the segment touches or crosses, or none.
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* bounds, float x1, float y1, float x2,
                                                        float y2);
// Whether one polygon holds the point (the rule above).
bool BoundsPolygon_ContainsPoint(const BoundsPolygon* polygon, float x, float y);
