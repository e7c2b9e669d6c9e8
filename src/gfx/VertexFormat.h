// Vertex formats: the layout of one vertex of a script vertex buffer, built
// element by element between vertex_format_begin and vertex_format_end and
// named by an id with bit 24 set (which is how the vertex batch tells it
// from a plain stride). Main thread only.
#pragma once

#include "gfx/ShaderProgram.h"  // the usages

#include <cstdint>
#include <vector>

enum VertexElementType : int32_t {
    VET_FLOAT1 = 1,
    VET_FLOAT2 = 2,
    VET_FLOAT3 = 3,
    VET_FLOAT4 = 4,
    VET_COLOUR = 5,  // bytes R, G, B, A
    VET_UBYTE4 = 6,
};

struct VertexFormatElement {
    int32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;           // 0 past the 32nd element
    int32_t semanticIndex = 0;  // earlier elements of the same usage (set by the end)
};

struct VertexFormat {
    int32_t id = -1;
    std::vector<VertexFormatElement> elements;
    uint32_t elementMask = 0;
    int32_t stride = 0;
    uint32_t usageMask = 0;
    // Buffers being filled with it: a deleted format stays readable for
    // them and is freed when the last one lets go.
    int32_t users = 0;
    bool filed = false;  // in the table (false once deleted)

    int32_t ElementCount() const { return static_cast<int32_t>(elements.size()); }
    bool Has(int32_t usage) const { return (usageMask >> usage & 1u) != 0; }
};

// Bytes of an element type; 0 for codes outside 1..6.
int32_t VertexElement_Size(int32_t type);

// The filed format of an id (the last one found is answered first), or null.
VertexFormat* VertexFormat_Find(int32_t id);
// Holds a format for a buffer being filled with it; the release frees a
// deleted format when nobody holds it any more.
void VertexFormat_Retain(VertexFormat* format);
void VertexFormat_Release(VertexFormat* format);
// Flushes the batch and frees every format (program exit).
void VertexFormat_FreeAll();

// The formats' record of the run-time tables (live ids, the next id).
void VertexFormat_InstallResourceTable();
// The vertex_format_* built-ins.
void VertexFormat_RegisterFunctions();
