// The one vertex batch every drawing call goes through: room for vertices
// of one primitive kind, texture and layout is handed out in a staging
// block, and a flush copies the block into a ring of device vertex buffers
// and draws it. Main thread only.
#pragma once

#include <cstdint>

struct NativeTexture;

enum : int32_t {
    PRIM_POINTLIST = 1,
    PRIM_LINELIST = 2,
    PRIM_LINESTRIP = 3,
    PRIM_TRIANGLELIST = 4,
    PRIM_TRIANGLESTRIP = 5,
    PRIM_TRIANGLEFAN = 6,
};

constexpr int32_t kVertexFormatBit = 0x1000000;
constexpr int32_t kRingNodeMinBytes = 0x90000;

// The fixed layouts (colour bytes R, G, B, A in memory).
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct Vertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

struct DynamicVertexBuffer {
    DynamicVertexBuffer* next = nullptr;
    uint32_t buffer = 0;  // the device buffer
    int32_t layout = 0;
    int32_t stride = 0;
    int32_t size = 0;
    int32_t used = 0;
    int64_t lastFrame = -1;
};

struct VertexBatchStats {
    int64_t allocCalls = 0;
    int64_t batches = 0;
    int64_t frameVertices = 0;
    int64_t maxFrameVertices = 0;
    int64_t maxBatchVertices = 0;
    int64_t ringNodes = 0;
    int64_t longestSearch = 0;
    int64_t drawCalls = 0;  // draws the device was asked for
};
extern VertexBatchStats g_BatchStats;

namespace Graphics {
void* AllocVerts(int32_t kind, NativeTexture* texture, int32_t layout, int32_t count);
// Gives back the last `count` vertices of the latest allocation when a
// caller took a run larger than it filled (at most what is pending).
void ReturnVerts(int32_t count);
void Flush();
void DrawBatch(int32_t kind, int32_t count, int32_t offset, int32_t layout, uint32_t buffer);
// Releases the ring (device objects and nodes).
void ReleaseVertexBuffers();
// The stride a layout value stands for: a stride as is, a vertex-format
// id resolved ("Invalid vertex format: 0x%x\n" and 1 when unregistered).
int32_t LayoutStride(int32_t layout);
}  // namespace Graphics

// Scene bookkeeping at the end of a frame: the kind is forgotten, the frame's
// counts are reset.
void VertexBatch_EndFrame();
// Forgets the batch texture when it is this one.
void VertexBatch_ForgetTexture(NativeTexture* texture);
// The ring in order from its head (tests and the overlay).
const DynamicVertexBuffer* VertexBatch_Ring();
// Drops the pending vertices (device gone before a flush).
void VertexBatch_Discard();
