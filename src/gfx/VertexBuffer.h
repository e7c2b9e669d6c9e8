// Script vertex buffers: growable blocks of vertices that scripts fill
// element by element in a vertex format, then draw with vertex_submit
// (through the vertex batch) or freeze into a static device buffer. A
// buffer's handle is its index in the table. Main thread only.
#pragma once

#include "gfx/VertexFormat.h"

#include "core/RValue.h"

#include <cstdint>
#include <vector>

struct VertexBuffer {
    uint8_t* data = nullptr;  // null once frozen
    uint32_t capacity = 0;
    // Checked writers: the start of the vertex being written. Release
    // writers: the next byte to write.
    uint32_t writePos = 0;
    uint32_t elementCounter = 0;  // release writers: elements of the vertex written
    uint32_t elementCount = 0;
    uint32_t writtenMask = 0;     // checked writers: element bits written
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t currentFormat = -1;   // between vertex_begin and vertex_end
    int32_t finishedFormat = -1;  // the format the stored vertices are in
    VertexFormat* format = nullptr;  // held while writing (release writers read it)
    // Frozen: the static device buffer and the bytes it was made from,
    // kept so that a lost device can be given them again.
    uint32_t device = 0;
    uint8_t* deviceCopy = nullptr;
    int32_t deviceBytes = 0;
};

extern std::vector<VertexBuffer*> g_VertexBuffers;

// The buffer of a handle, or null for a handle outside the table or a free slot.
inline VertexBuffer* VertexBuffer_Get(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < g_VertexBuffers.size() ? g_VertexBuffers[index] : nullptr;
}
// A new buffer with max(size, 256) zeroed bytes in the lowest free slot.
int32_t VertexBuffer_Create(uint32_t size);
void VertexBuffer_SetRef(RValue& out, int32_t index);

// Grows the data block by half its capacity plus one stride until `needed`
// bytes fit (the new bytes are zero). False when it cannot.
bool VertexBuffer_Grow(VertexBuffer& buffer, uint64_t needed, uint32_t stride);
// Makes the data block exactly `bytes` long.
bool VertexBuffer_Resize(VertexBuffer& buffer, uint32_t bytes);
// Leaves a buffer ended with its vertices in `format` (copies and updates).
void VertexBuffer_SetEnded(VertexBuffer& buffer, const VertexFormat& format);
// The whole vertices of a stride the data block really holds: the vertex
// count, but never more than the bytes written cover.
int32_t VertexBuffer_StoredVertices(const VertexBuffer& buffer, int32_t stride);

int32_t VertexBuffer_Freeze(VertexBuffer& buffer);
// Draws `count` vertices (negative: to the end) from `first`.
void VertexBuffer_Submit(int32_t index, int32_t kind, int64_t texture, int32_t first, int32_t count);

// Every buffer (game end and program exit).
void VertexBuffer_FreeAll();
// The frozen buffers' device objects: dropped with the device, made again
// from the kept bytes when it returns.
void VertexBuffer_ReleaseDevice();
void VertexBuffer_RestoreDevice();

// Registers the built-ins (the formats under "Shaders..", the rest with
// the buffer built-ins) and frees everything at exit.
void VertexBuffers_Install();

// InitVertexFunctions: the vertex buffer built-ins, writers and copies.
void VertexBuffer_RegisterFunctions();
// The writers (checked and release-mode pairs, file VertexWriters.cpp) and
// the copies (file VertexCopy.cpp).
void VertexWriters_Register();
void VertexCopy_Register();
// buffer_create_from_vertex_buffer(_ext) and buffer_copy_from_vertex_buffer.
void VertexCopy_RegisterBufferFunctions();
