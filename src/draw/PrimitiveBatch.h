// Primitives scripts build vertex by vertex: a begin with a primitive kind
// and an optional texture (a texture id or a live page entry), up to 1001
// vertices, and an end that hands them all to the vertex batch in one
// piece. One process-wide store, no nesting; it survives the end, so a
// second end submits the same vertices again. Main thread only.
#pragma once

#include "gfx/VertexBatch.h"

#include <cstdint>

struct TPE;

constexpr int32_t kPrimitiveCapacity = 1001;

struct DrawPrimitiveBatch {
    int32_t kind = 0;  // 1 point list .. 6 triangle fan; anything else draws nothing
    int32_t texture = -1;
    const TPE* entry = nullptr;  // set when the texture came as a page entry
    float pageWidth = 0, pageHeight = 0;
    int32_t count = 0;
    Vertex24 vertices[kPrimitiveCapacity] = {};
};
extern DrawPrimitiveBatch g_PrimitiveBatch;

void Primitive_Begin(int32_t kind);
// A ready texture id, -1 (none) or a live page entry's address; anything
// else raises "Illegal texture supplied." (the batch is begun all the same).
void Primitive_BeginTexture(int32_t kind, int64_t texture);
// u and v span the page entry's image when the batch has one.
void Primitive_MapUV(float* u, float* v);
// Dropped once the store is full.
void Primitive_AddVertex(float x, float y, float u, float v, uint32_t word);
void Primitive_End();
