// Ear-clipping triangulation of a clockwise polygon and the merge of its
// triangles into convex pieces. Arrays are pooled and reused.
#pragma once

#include "skeleton/runtime/SkeletonArray.h"

using FloatArrayList = SkeletonArray<FloatArray*>;
using ShortArrayList = SkeletonArray<ShortArray*>;

struct Triangulator {
    FloatArrayList* convexPolygons;
    ShortArrayList* convexPolygonsIndices;
    ShortArray* indicesArray;
    IntArray* isConcaveArray;
    ShortArray* triangles;
    FloatArrayList* polygonPool;
    ShortArrayList* polygonIndicesPool;
};

Triangulator* Triangulator_Create();
void Triangulator_Dispose(Triangulator* triangulator);
// Vertex indices, three per triangle (the triangulator's own array).
ShortArray* Triangulator_Triangulate(Triangulator* triangulator, const FloatArray* polygon);
// The convex pieces (the triangulator's own list).
FloatArrayList* Triangulator_Decompose(Triangulator* triangulator, const FloatArray* polygon,
                                       const ShortArray* triangles);
