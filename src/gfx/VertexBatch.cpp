/*
 * Gathers vertices from many small draw calls in one staging block and sends them to the device
 * together. Graphics::AllocVerts hands out room while primitive kind, texture, layout and render
 * state stay the same; otherwise StartBatch flushes what is pending and sets up the next batch.
 * Graphics::Flush turns fans, and points and lines where it can, into triangle lists, copies the
 * result into a node of g_ring and draws from there. g_batch and g_ring are the shared state, and
 * a kind of -1 marks that no batch is open.
 */
#include "gfx/VertexBatch.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/Shader.h"
#include "gfx/ShaderProgram.h"
#include "gfx/Texture.h"
#include "gfx/ThinPrimitives.h"
#include "gfx/VertexFormat.h"
#include "gfx/gl/GLBackend.h"

#include <algorithm>
#include <cstring>

VertexBatchStats g_BatchStats;

namespace {

constexpr int32_t kCarryLimit = 0x4000;

// capacity and pending count vertices of the current stride, while the three sizes count bytes.
// pending is 0 whenever kind is -1.
struct VertexBatch {
    int32_t kind = -1;
    NativeTexture* texture = nullptr;
    int32_t layout = 0;
    int32_t stride = 0;
    uint8_t* staging = nullptr;
    size_t stagingSize = 0;
    int32_t capacity = 0;
    int32_t pending = 0;
    bool strip = false;
    uint8_t* fan = nullptr;  // a fan expanded to a list
    size_t fanSize = 0;
    uint8_t* thin = nullptr;  // points or lines expanded to a list
    size_t thinSize = 0;
};
VertexBatch g_batch;

struct Ring {
    DynamicVertexBuffer* head = nullptr;
    DynamicVertexBuffer* last = nullptr;  // the node used last
};
Ring g_ring;

bool IsStrip(int32_t kind) { return kind == PRIM_LINESTRIP || kind == PRIM_TRIANGLESTRIP || kind == PRIM_TRIANGLEFAN; }

size_t NextPowerOfTwo(size_t bytes)
{
    size_t size = 1;
    while (size < bytes) size <<= 1;
    return size;
}

void GrowStaging(size_t required)
{
    VertexBatch& b = g_batch;
    if (required > b.stagingSize) {
        const size_t size = NextPowerOfTwo(required);
        void* grown = MemoryManager::ReAlloc(b.staging, size);
        if (!grown) {
            MemoryManager::RaiseAllocFailure(size);
            return;
        }
        b.staging = static_cast<uint8_t*>(grown);
        b.stagingSize = size;
    }
    // The capacity always follows the batch's own stride: a block sized for
    // a narrower layout holds fewer of the wider one.
    b.capacity = static_cast<int32_t>(b.stagingSize / static_cast<size_t>(b.stride));
}

void StartBatch(int32_t kind, NativeTexture* texture, int32_t layout, int32_t count)
{
    VertexBatch& b = g_batch;
    // Read before Flush, which zeroes pending and draws with the old kind, texture and layout; the
    // new values may be stored only after it.
    const int32_t previous = b.pending;
    const bool previousFits = previous + count <= b.capacity;
    Graphics::Flush();
    b.kind = kind;
    b.texture = texture;
    b.layout = layout;
    b.stride = Graphics::LayoutStride(layout);
    b.strip = IsStrip(kind);
    // When room ran out, the block is sized for the old run plus the new one, so repeated small
    // draws make it grow. At stride 24, with capacity 85, 84 pending and count 6, room is asked
    // for 90 vertices: 2160 bytes, rounded up to 4096, giving capacity 170. Just the size is
    // carried over, not the vertices.
    const int32_t carried = !previousFits && previous + count <= kCarryLimit ? previous : 0;
    GrowStaging(static_cast<size_t>(b.stride) * static_cast<size_t>(carried + count));
}

DynamicVertexBuffer* CreateNode(int32_t bytes, int32_t stride, int32_t layout)
{
    // Rounded down to whole vertices: stride 20 turns 589824 into 589820. bytes is itself a
    // multiple of the stride, so the request still fits.
    const int32_t size = std::max(bytes, kRingNodeMinBytes) / stride * stride;
    auto* node = static_cast<DynamicVertexBuffer*>(MemoryManager::Alloc(sizeof(DynamicVertexBuffer), __FILE__, __LINE__, true));
    if (!node) {
        MemoryManager::RaiseAllocFailure(sizeof(DynamicVertexBuffer));
        return nullptr;
    }
    *node = DynamicVertexBuffer();
    node->layout = layout;
    node->stride = stride;
    node->size = size;
    node->buffer = GL_CreateVertexBuffer(size);
    if (!g_ring.head) {
        g_ring.head = node;
    } else {
        DynamicVertexBuffer* tail = g_ring.head;
        while (tail->next) tail = tail->next;
        tail->next = node;
    }
    ++g_BatchStats.ringNodes;
    return node;
}

int32_t RoundUp(int32_t value, int32_t stride) { return (value + stride - 1) / stride * stride; }

// Tries the node used last, then goes once round the ring from the node after it, and finally adds
// a new node. Nodes are matched by size alone, so one node can hold runs of different layouts.
DynamicVertexBuffer* ChooseNode(int32_t bytes, int32_t stride, int32_t layout)
{
    DynamicVertexBuffer* last = g_ring.last;
    if (last) {
        // The previous run may have had another stride, so the start moves up to a multiple of
        // this one: 100 used bytes become 120 at stride 24.
        const int32_t used = RoundUp(last->used, stride);
        if (used + bytes <= last->size) {
            last->used = used;
            return last;
        }
        int64_t searched = 0;
        for (DynamicVertexBuffer* n = last->next ? last->next : g_ring.head; n != last; n = n->next ? n->next : g_ring.head) {
            ++searched;
            // A node written in this frame is passed over, as the device may still have to read
            // it; one from an older frame is rewound to 0 and overwritten.
            if (n->size >= bytes && n->lastFrame < g_Display.frameCounter) {
                n->used = 0;
                g_BatchStats.longestSearch = std::max(g_BatchStats.longestSearch, searched);
                return n;
            }
        }
        g_BatchStats.longestSearch = std::max(g_BatchStats.longestSearch, searched);
    }
    return CreateNode(bytes, stride, layout);
}

// The scratch blocks grow but do not shrink. Their old contents do not matter, since both callers
// refill them from the start.
bool Reserve(uint8_t** block, size_t* size, size_t bytes)
{
    if (bytes <= *size) return true;
    *block = static_cast<uint8_t*>(MemoryManager::ReAlloc(*block, bytes));
    *size = *block ? bytes : 0;
    if (!*block) MemoryManager::RaiseAllocFailure(bytes);
    return *block != nullptr;
}

// A fan of n vertices as the list 0,i,i+1 for i = 1..n-2.
const uint8_t* ExpandFan(int32_t n, int32_t stride)
{
    VertexBatch& b = g_batch;
    // Flush submits a fan only with 3 or more vertices, so n - 2 is positive. Five vertices give
    // 0,1,2, then 0,2,3, then 0,3,4: 9 vertices in all.
    if (!Reserve(&b.fan, &b.fanSize, static_cast<size_t>(3 * (n - 2)) * static_cast<size_t>(stride))) return nullptr;
    uint8_t* out = b.fan;
    for (int32_t i = 1; i <= n - 2; ++i) {
        for (int32_t v : {0, i, i + 1}) {
            memcpy(out, b.staging + static_cast<size_t>(v) * static_cast<size_t>(stride), static_cast<size_t>(stride));
            out += stride;
        }
    }
    return b.fan;
}

// Where a layout keeps its x and y as floats; -1 when it has none.
int32_t PositionOffset(int32_t layout)
{
    // In the 24-byte layout x comes after u, v and the colour, 12 bytes in; the 16- and 36-byte
    // layouts begin with it.
    if (!(layout & kVertexFormatBit)) return layout == 24 ? 12 : layout == 16 || layout == 36 ? 0 : -1;
    const VertexFormat* f = VertexFormat_Find(layout);
    if (!f) return -1;
    for (const VertexFormatElement& e : f->elements)
        if (e.usage == USAGE_POSITION) return e.type >= VET_FLOAT2 && e.type <= VET_FLOAT4 ? e.offset : -1;
    return -1;
}

struct Geometry {
    const uint8_t* data;
    int32_t kind;
    int32_t count;
};

// Points and lines go as one-pixel quads where the transform is flat;
// otherwise (a perspective view, no position) the device draws them itself.
Geometry ThinAsTriangles(int32_t count)
{
    VertexBatch& b = g_batch;
    const Geometry asIs = {b.staging, b.kind, count};
    const int32_t position = PositionOffset(b.layout);
    if (position < 0) return asIs;
    const Viewport& v = g_DeviceViewport;
    const ThinPixelMap map = ThinPrimitives_PixelMap(g_Transforms.worldViewProj, v.width, v.height);
    const int32_t expanded = ThinPrimitives_ExpandedCount(b.kind, count);
    if (!map.valid || expanded <= 0) return asIs;
    if (!Reserve(&b.thin, &b.thinSize, static_cast<size_t>(expanded) * static_cast<size_t>(b.stride))) return asIs;
    ThinPrimitives_Expand(map, b.kind, b.staging, count, b.stride, position, b.thin);
    return {b.thin, PRIM_TRIANGLELIST, expanded};
}

Geometry Prepared(int32_t count)
{
    VertexBatch& b = g_batch;
    // count is already the expanded number from Flush, so the fan is rebuilt from pending, its
    // original vertex count.
    if (b.kind == PRIM_TRIANGLEFAN) return {ExpandFan(b.pending, b.stride), PRIM_TRIANGLELIST, count};
    if (ThinPrimitives_IsThin(b.kind)) return ThinAsTriangles(count);
    return {b.staging, b.kind, count};
}

void Submit(int32_t count)
{
    VertexBatch& b = g_batch;
    const Geometry g = Prepared(count);
    if (!g.data) return;
    const int32_t bytes = g.count * b.stride;
    DynamicVertexBuffer* node = ChooseNode(bytes, b.stride, b.layout);
    if (!node) return;
    g_ring.last = node;
    GL_WriteVertices(node->buffer, node->size, node->used, bytes, g.data, node->used == 0);
    node->lastFrame = g_Display.frameCounter;
    // A game shader reads the batch's texture at its own stage (none: -1).
    const int32_t stage = Shader_BaseTextureStage();
    if (stage >= 0 && stage < SS_STAGES) {
        g_RenderStateManager.BoundTexture(stage) = b.texture;
        Graphics::SetTexture(stage, b.texture, false);
    }
    // The offset is in bytes and must be the value before this run is added; used moves on
    // afterwards so that the next run lands behind it.
    Graphics::DrawBatch(g.kind, g.count, node->used, b.layout, node->buffer);
    node->used += bytes;
}

}  // namespace

int32_t Graphics::LayoutStride(int32_t layout)
{
    if (!(layout & kVertexFormatBit)) return layout;
    // A stride of 1 marks a format that cannot be drawn: Flush and DrawBatch skip it, while
    // divisions by the stride still work.
    if (const VertexFormat* f = VertexFormat_Find(layout)) return f->stride > 0 ? f->stride : 1;
    g_DebugConsole.Output("Invalid vertex format: 0x%x\n", static_cast<unsigned>(layout));
    return 1;
}

// The pointer is good until the next AllocVerts, which may move or reuse the staging block, so a
// caller fills its room at once. Strips and fans get a batch each, because a second run would join
// onto the first. Dirty render state also ends the batch, so queued vertices are drawn before the
// change is applied.
void* Graphics::AllocVerts(int32_t kind, NativeTexture* texture, int32_t layout, int32_t count)
{
    VertexBatch& b = g_batch;
    ++g_BatchStats.allocCalls;
    const bool continues = b.kind == kind && b.texture == texture && b.layout == layout &&
                           g_RenderStateManager.AnyDirty() == 0 && !b.strip && b.pending + count <= b.capacity;
    if (!continues) StartBatch(kind, texture, layout, count);
    uint8_t* out = b.staging + static_cast<size_t>(b.stride) * static_cast<size_t>(b.pending);
    b.pending += count;
    return out;
}

void Graphics::ReturnVerts(int32_t count)
{
    VertexBatch& b = g_batch;
    b.pending -= std::clamp(count, 0, b.pending);
}

void Graphics::Flush()
{
    VertexBatch& b = g_batch;
    if (b.kind != -1) {
        g_BatchStats.maxBatchVertices = std::max<int64_t>(g_BatchStats.maxBatchVertices, b.pending);
        int32_t count = b.pending;
        if (b.kind == PRIM_TRIANGLEFAN) count = count >= 3 ? 3 * (count - 2) : 0;
        if (count > 0 && GR_HasDevice() && b.stride > 1) {
            Submit(count);
            ++g_GfxFrameStats.vertexBatches;
        }
        g_BatchStats.frameVertices += count;
        ++g_BatchStats.batches;
        b.kind = -1;
        b.pending = 0;
        b.strip = true;
    }
    // Comes after the draw, so changed state takes effect for the next batch and not for this one.
    // It runs even when no batch is open.
    g_RenderStateManager.Flush();
}

// A registered vertex format takes the first path; a plain layout goes through the applied shader
// program or, without one, the built-in path. offset is in bytes.
void Graphics::DrawBatch(int32_t kind, int32_t count, int32_t offset, int32_t layout, uint32_t buffer)
{
    const int32_t stride = LayoutStride(layout);
    if (stride <= 1) return;  // an unknown vertex format has nothing to draw with
    const VertexFormat* format = layout & kVertexFormatBit ? VertexFormat_Find(layout) : nullptr;
    bool drawn = false;
    if (format) drawn = GL_DrawFormat(kind, count, offset, *format, buffer);
    else if (Shader_AppliedProgram()) drawn = GL_DrawWithProgram(kind, count, offset, stride, buffer, Shader_PrepareDraw);
    else drawn = GL_DrawBuiltin(kind, count, offset, stride, buffer);
    if (!drawn) {
        g_DebugConsole.Output("Draw failed due to invalid input layout\n");
        return;
    }
    ++g_BatchStats.drawCalls;
}

void Graphics::ReleaseVertexBuffers()
{
    DynamicVertexBuffer* node = g_ring.head;
    while (node) {
        DynamicVertexBuffer* next = node->next;
        GL_DeleteVertexBuffer(node->buffer);
        MemoryManager::Free(node);
        node = next;
    }
    // Clears last along with head; ChooseNode would otherwise read a freed node.
    g_ring = Ring();
    GL_ReleaseVertexArrays();
}

// Vertices still pending are dropped without being drawn, so a Flush has to come before this.
void VertexBatch_EndFrame()
{
    g_batch.kind = -1;
    g_BatchStats.maxFrameVertices = std::max(g_BatchStats.maxFrameVertices, g_BatchStats.frameVertices);
    g_batch.pending = 0;
    g_BatchStats.frameVertices = 0;
}

void VertexBatch_ForgetTexture(NativeTexture* texture)
{
    if (g_batch.texture == texture) g_batch.texture = nullptr;
}

const DynamicVertexBuffer* VertexBatch_Ring() { return g_ring.head; }

void VertexBatch_Discard()
{
    g_batch.kind = -1;
    g_batch.pending = 0;
}
