// Cuts what slots draw to a clipping attachment's polygon: the polygon is
// split into convex pieces and every triangle is clipped against each piece,
// texture coordinates following the cut by barycentric weights. Buffers
// are reused; clipping a frame allocates only when one must grow.
#pragma once

#include "skeleton/runtime/Triangulator.h"

struct ClippingAttachment;
struct Slot;

struct SkeletonClipping {
    Triangulator* triangulator;
    FloatArray* clippingPolygon;
    FloatArray* clipOutput;
    FloatArray* clippedVertices;
    FloatArray* clippedUVs;
    UnsignedShortArray* clippedTriangles;
    FloatArray* scratch;
    ClippingAttachment* clipAttachment;  // non-null while clipping
    FloatArrayList* clippingPolygons;    // the convex pieces, each closed
};

SkeletonClipping* SkeletonClipping_Create();
void SkeletonClipping_Dispose(SkeletonClipping* clipper);
// The number of convex pieces; 0 when clipping is already on.
int32_t SkeletonClipping_ClipStart(SkeletonClipping* clipper, const Slot* slot, ClippingAttachment* clip);
void SkeletonClipping_ClipEnd(SkeletonClipping* clipper);
bool SkeletonClipping_IsClipping(const SkeletonClipping* clipper);
// Fills clippedVertices, clippedUVs and clippedTriangles.
void SkeletonClipping_ClipTriangles(SkeletonClipping* clipper, const float* vertices, int32_t verticesLength,
                                    const uint16_t* triangles, int32_t trianglesCount, const float* uvs);
// Makes a polygon (x, y pairs) clockwise in place.
void SkeletonClipping_MakeClockwise(FloatArray* polygon);
