/*
 * Gives scripts vertex buffers that they create, fill, submit, freeze and delete by index.
 * g_VertexBuffers is the shared table, and a buffer's position in it is the index in its handle.
 * vertex_begin sets the format, vertex_end records its id as finished, and a submit looks that id
 * up again. An unfrozen buffer is copied into the shared batch through Graphics::AllocVerts, while
 * a frozen one has swapped its writable block for a device object and is drawn from it directly.
 * The rest handles device loss, cleanup at exit and the registration of the script functions.
 */
#include "gfx/VertexBuffer.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ScriptSize.h"
#include "ds/BufferTable.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "gfx/Shader.h"
#include "gfx/ShaderProgram.h"
#include "gfx/RenderState.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <algorithm>
#include <cstring>

// Deleting leaves a null slot and does not move the others, so live indices stay valid; the next
// create takes the lowest free slot.
std::vector<VertexBuffer*> g_VertexBuffers;

namespace {

constexpr uint32_t kDefaultBytes = 32768;
constexpr uint32_t kMinimumBytes = 256;
constexpr int64_t kBatchBytes = 0x90000;
constexpr int32_t kBatchVertices = 0x4000;
constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

// A format is still held here when the buffer is deleted between begin and end. Clearing the table
// slot is left to the caller.
void Destroy(VertexBuffer* vb)
{
    MemoryManager::Free(vb->data);
    MemoryManager::Free(vb->deviceCopy);
    GL_DeleteVertexBuffer(vb->device);
    if (vb->format) VertexFormat_Release(vb->format);
    delete vb;
}

// The format held for writing becomes `format` (null: none).
void HoldFormat(VertexBuffer& vb, VertexFormat* format)
{
    // Retained before the old one is released, so that passing the format already held does not
    // drop its last hold in between.
    if (format) VertexFormat_Retain(format);
    if (vb.format) VertexFormat_Release(vb.format);
    vb.format = format;
}

int32_t ArgBuffer(const RValue* args, int32_t index) { return QZGRef(args, index, REFKIND_VERTEX_BUFFER, false); }

// Gives null for a missing buffer and a frozen one alike, since freezing frees data and leaves
// nothing to write to.
VertexBuffer* Unfrozen(int32_t index)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    return vb && !vb->frozen ? vb : nullptr;
}

bool KindAllowed(const VertexBuffer& vb, int32_t kind)
{
    // Fans are refused once frozen: turning a fan into a triangle list happens in the batch, which
    // a frozen buffer bypasses.
    return kind >= PRIM_POINTLIST && kind <= (vb.frozen ? PRIM_TRIANGLESTRIP : PRIM_TRIANGLEFAN);
}

// The texture of a submit's argument: a live page entry's page or a live
// id's; anything else is no texture. False when the id's page is not ready.
bool SubmitTexture(int64_t handle, NativeTexture** texture)
{
    *texture = nullptr;
    int32_t id = -1;
    const TPE* entry = nullptr;
    // A handle that does not resolve still lets the submit go on, with a null texture.
    if (!GR_Texture_ResolveHandle(handle, &id, &entry)) return true;
    if (entry)
        id = entry->texturePage;
    else if (!GR_Texture_CheckReady(id, false, false, false, true)) {
        Error_Raise("vertex_submit: trying to use a texture that does not exist");
        return false;
    }
    *texture = GR_Texture_GetNative(id);
    return true;
}

void DrawFrozen(const VertexBuffer& vb, const VertexFormat& f, int32_t kind, NativeTexture* texture, int32_t first,
                int32_t n)
{
    // Vertices batched earlier must be drawn before this direct draw to keep the drawing order;
    // the flush also applies pending render state.
    Graphics::Flush();
    const int32_t stage = Shader_BaseTextureStage();  // -1: the shader has none
    if (stage >= 0 && stage < 8) {
        g_RenderStateManager.BoundTexture(stage) = texture;
        Graphics::SetTexture(stage, texture, false);
    }
    // A buffer whose device object is gone (made without a device) draws nothing.
    if (vb.device) Graphics::DrawBatch(kind, n, first * f.stride, f.id, vb.device);
    ++g_BatchStats.batches;
    ++g_GfxFrameStats.vertexBatches;
}

int32_t PrimitiveVertices(int32_t kind)
{
    switch (kind) {
    case PRIM_POINTLIST: return 1;
    case PRIM_LINELIST: return 2;
    case PRIM_TRIANGLELIST: return 3;
    default: return 0;  // strips and fans cannot be cut
    }
}

void CopyToBatch(const uint8_t* from, int32_t kind, NativeTexture* texture, const VertexFormat& f, int32_t n)
{
    void* to = Graphics::AllocVerts(kind, texture, f.id, n);
    memcpy(to, from, static_cast<size_t>(n) * static_cast<size_t>(f.stride));
}

// Small draws join the batch whole; larger lists go in chunks of whole primitives.
void DrawThroughBatch(const VertexBuffer& vb, const VertexFormat& f, int32_t kind, NativeTexture* texture,
                      int32_t first, int32_t n)
{
    const uint8_t* from = vb.data + static_cast<size_t>(first) * static_cast<size_t>(f.stride);
    if (static_cast<int64_t>(n) * f.stride < kBatchBytes && n < kBatchVertices)
        return CopyToBatch(from, kind, texture, f, n);
    const int32_t p = PrimitiveVertices(kind);
    // For a triangle list of 20001 vertices at stride 24, the byte limit allows 24576 and the
    // vertex limit 16384, cut to 16383 so that no triangle is split. The loop then sends 16383 and
    // 3618. Strips and fans give 0 here and are reported instead of drawn.
    const int32_t chunk =
        p ? static_cast<int32_t>(std::min<int64_t>(kBatchBytes / f.stride, kBatchVertices)) / p * p : 0;
    if (chunk <= 0) return (void)g_DebugConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
    for (int32_t done = 0; done < n; done += chunk) {
        const int32_t part = std::min(chunk, n - done);
        CopyToBatch(from + static_cast<size_t>(done) * static_cast<size_t>(f.stride), kind, texture, f, part);
    }
}

void CreateDeviceObject(VertexBuffer& vb)
{
    // A device of 0 means there is nothing to draw from. deviceCopy stays in memory, so the object
    // can be built again after the device is lost.
    vb.device = vb.deviceBytes > 0 && GR_HasDevice() ? GL_CreateStaticVertexBuffer(vb.deviceBytes, vb.deviceCopy) : 0;
}

#define BUILTIN(name)                                                                                                  \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc,                  \
              [[maybe_unused]] RValue* args)

BUILTIN(F_VertexCreateBuffer)
{
    // Set first, so that an early return still leaves a handle to index -1.
    VertexBuffer_SetRef(result, -1);
    if (argc != 0) return Error_Raise("vertex_create_buffer: Illegal argument count");
    VertexBuffer_SetRef(result, VertexBuffer_Create(kDefaultBytes));
}

BUILTIN(F_VertexCreateBufferExt) { VertexBuffer_SetRef(result, VertexBuffer_Create(QZGU32(args, 0))); }

BUILTIN(F_VertexDeleteBuffer)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("vertex_delete_buffer: Illegal argument count");
    const int32_t index = ArgBuffer(args, 0);
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb) return Error_Raise("vertex_delete_buffer: Invalid vertex buffer specified");
    // The next create may take this slot, and its buffer then has the same index.
    g_VertexBuffers[static_cast<size_t>(index)] = nullptr;
    Destroy(vb);
}

// Writing restarts at the beginning, but the block and its capacity are kept, so refilling to a
// similar size need not allocate. The format stays held until vertex_end.
BUILTIN(F_VertexBegin)
{
    const int32_t formatId = QZGRef(args, 1, REFKIND_VERTEX_FORMAT, false);
    VertexBuffer* vb = Unfrozen(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("Illegal vertex buffer specified");
    VertexFormat* f = VertexFormat_Find(formatId);
    if (!f) return Error_Raise("Illegal vertex format specified");
    vb->writtenMask = 0;
    vb->currentFormat = f->id;
    vb->writePos = 0;
    vb->vertexCount = 0;
    vb->elementCounter = 0;
    vb->elementCount = static_cast<uint32_t>(f->ElementCount());
    HoldFormat(*vb, f);
}

BUILTIN(F_VertexEnd)
{
    VertexBuffer* vb = Unfrozen(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("Illegal vertex buffer specified.");
    if (vb->writtenMask) return Error_Raise("Must finish writing vertex before end.");
    // From here just the format's id is kept, so a format that is gone by the time of a submit is
    // caught by the lookup in VertexBuffer_Submit.
    HoldFormat(*vb, nullptr);
    vb->finishedFormat = vb->currentFormat;
    vb->currentFormat = -1;
}

// The checks of the checked submits; the buffer index, or -1 after a raise.
int32_t CheckSubmit(const char* name, int32_t argc, int32_t wanted, const RValue* args)
{
    if (argc != wanted) return Error_Raise("%s: Illegal argument count", name), -1;
    const int32_t index = ArgBuffer(args, 0);
    const VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb) return Error_Raise("%s: Illegal vertex buffer specified.", name), -1;
    if (vb->finishedFormat == -1) return Error_Raise("%s: Must finish with vertex_end() before submitting.", name), -1;
    if (!KindAllowed(*vb, QZGI32(args, 1))) return Error_Raise("%s: Primitive type error.", name), -1;
    return index;
}

BUILTIN(F_VertexSubmit)
{
    Result_Real(result, -1);
    const int32_t index = CheckSubmit("vertex_submit", argc, 3, args);
    if (index >= 0) VertexBuffer_Submit(index, QZGI32(args, 1), QZGI64(args, 2), 0, -1);
}

// Skips the argument count and vertex_end checks; VertexBuffer_Submit still refuses a bad index, a
// kind out of range or an unknown format.
BUILTIN(F_VertexSubmitRelease)
{
    Result_Real(result, -1);
    VertexBuffer_Submit(ArgBuffer(args, 0), QZGI32(args, 1), QZGI64(args, 2), 0, -1);
}

// Shared by both range submits. A negative first vertex raises an error here, while a negative
// count is let through and means up to the end.
void SubmitRange(const RValue* args)
{
    const int32_t first = QZGI32(args, 3);
    if (first < 0) return Error_Raise("vertex_submit_ext: offset cannot be a negative number!");
    VertexBuffer_Submit(ArgBuffer(args, 0), QZGI32(args, 1), QZGI64(args, 2), first, QZGI32(args, 4));
}

BUILTIN(F_VertexSubmitExt)
{
    Result_Real(result, -1);
    if (CheckSubmit("vertex_submit_ext", argc, 5, args) >= 0) SubmitRange(args);
}

BUILTIN(F_VertexSubmitExtRelease)
{
    Result_Real(result, -1);
    SubmitRange(args);
}

BUILTIN(F_VertexFreeze)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_Raise("vertex_freeze: Illegal argument count");
    VertexBuffer* vb = Unfrozen(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
    // A format id here means vertex_begin has run without its vertex_end.
    if (vb->currentFormat != -1) return Error_Raise("vertex_freeze: must end the vertex builder first");
    Result_Real(result, VertexBuffer_Freeze(*vb));
}

// Without the builder check; a missing or frozen buffer is still refused.
BUILTIN(F_VertexFreezeRelease)
{
    Result_Real(result, -1);
    VertexBuffer* vb = Unfrozen(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
    Result_Real(result, VertexBuffer_Freeze(*vb));
}

BUILTIN(F_VertexGetNumber)
{
    Result_Real(result, 0);
    if (argc != 1) return Error_Raise("vertex_get_number: Illegal argument count");
    const VertexBuffer* vb = VertexBuffer_Get(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("vertex_get_number: specified vertex buffer doesn't exists");
    Result_Real(result, vb->vertexCount);
}

BUILTIN(F_VertexGetBufferSize)
{
    Result_Real(result, -1);
    const VertexBuffer* vb = VertexBuffer_Get(ArgBuffer(args, 0));
    if (!vb) return Error_Raise("Vertex Buffer index is out of range");
    // The size of the allocated block, not the bytes written; freezing leaves this number as it
    // was.
    Result_Real(result, vb->capacity);
}

#undef BUILTIN

}  // namespace

// Returns the new index, or -1 on failure. Sizes below 256 are raised to 256. The block is
// allocated before a slot is looked for, so a failed allocation leaves the table unchanged.
int32_t VertexBuffer_Create(uint32_t size)
{
    size = std::max(size, kMinimumBytes);
    if (!ScriptSize_Check(size)) return -1;
    auto* data = static_cast<uint8_t*>(MemoryManager::AllocOrRaise(size, __FILE__, __LINE__, true));
    if (!data) return -1;
    auto free = std::find(g_VertexBuffers.begin(), g_VertexBuffers.end(), nullptr);
    if (free == g_VertexBuffers.end()) {
        const size_t old = g_VertexBuffers.size();
        // When 32 slots are taken the table grows to 64, and the new buffer gets index 32.
        g_VertexBuffers.resize(old ? old * 2 : 32, nullptr);
        free = g_VertexBuffers.begin() + static_cast<ptrdiff_t>(old);
    }
    auto* vb = new VertexBuffer();
    vb->data = data;
    vb->capacity = size;
    *free = vb;
    return static_cast<int32_t>(free - g_VertexBuffers.begin());
}

void VertexBuffer_SetRef(RValue& out, int32_t index)
{
    RValue_Free(&out);
    out = RValue{};
    out.i64 = RefKind_MakeHandle(REFKIND_VERTEX_BUFFER, index);
    out.kind = RV_REF;
}

// Adds half the size plus one stride, or more if that is not enough: capacity 256 and stride 24
// with 280 bytes needed give 408. If the result passes kMaxBlock, the spare room is given up and
// exactly the needed bytes are tried.
bool VertexBuffer_Grow(VertexBuffer& vb, uint64_t needed, uint32_t stride)
{
    if (needed <= vb.capacity) return true;
    uint64_t size = vb.capacity;
    while (size < needed) size = std::max<uint64_t>(size + size / 2 + stride, needed);
    if (size > kMaxBlock) size = needed;
    if (size > kMaxBlock) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(size));
        return false;
    }
    return VertexBuffer_Resize(vb, static_cast<uint32_t>(size));
}

// Can also shrink the block. On failure the old block and capacity stay in use; on success the
// data may have moved, so pointers into it must be fetched again. With 0 bytes a null block is not
// an error.
bool VertexBuffer_Resize(VertexBuffer& vb, uint32_t bytes)
{
    void* grown = MemoryManager::ReAlloc(vb.data, bytes);
    if (!grown && bytes) {
        MemoryManager::RaiseAllocFailure(bytes);
        return false;
    }
    vb.data = static_cast<uint8_t*>(grown);
    vb.capacity = bytes;
    return true;
}

// Puts the buffer in the state vertex_end leaves, with the given format. writePos and vertexCount
// are not touched, so they are up to the caller.
void VertexBuffer_SetEnded(VertexBuffer& vb, const VertexFormat& f)
{
    HoldFormat(vb, nullptr);
    vb.writtenMask = 0;
    vb.currentFormat = -1;
    vb.finishedFormat = f.id;
    vb.elementCounter = 0;
    vb.elementCount = static_cast<uint32_t>(f.ElementCount());
}

// Counts whole vertices backed by stored bytes: 100 written bytes at stride 24 give 4, even if
// vertexCount says 5. writePos is capped by capacity because a resize can shrink the block below
// it.
int32_t VertexBuffer_StoredVertices(const VertexBuffer& vb, int32_t stride)
{
    if (stride <= 0) return 0;
    const uint32_t bytes = vb.frozen ? static_cast<uint32_t>(vb.deviceBytes) : std::min(vb.writePos, vb.capacity);
    return std::min<int32_t>(vb.vertexCount, static_cast<int32_t>(bytes / static_cast<uint32_t>(stride)));
}

// Expects a buffer that is not yet frozen. With an unknown finished format the buffer ends up
// frozen and empty, and the result is still 0.
int32_t VertexBuffer_Freeze(VertexBuffer& vb)
{
    const VertexFormat* f = VertexFormat_Find(vb.finishedFormat);
    // Measured while frozen is still false, so the count comes from writePos and not from
    // deviceBytes, which is set below.
    const int32_t bytes = f ? VertexBuffer_StoredVertices(vb, f->stride) * f->stride : 0;
    HoldFormat(vb, nullptr);
    vb.currentFormat = -1;
    vb.deviceCopy = static_cast<uint8_t*>(
        bytes ? MemoryManager::AllocOrRaise(static_cast<size_t>(bytes), __FILE__, __LINE__, false) : nullptr);
    vb.deviceBytes = vb.deviceCopy ? bytes : 0;
    if (vb.deviceCopy) memcpy(vb.deviceCopy, vb.data, static_cast<size_t>(bytes));
    CreateDeviceObject(vb);
    vb.frozen = true;
    MemoryManager::Free(vb.data);
    vb.data = nullptr;
    return 0;
}

void VertexBuffer_Submit(int32_t index, int32_t kind, int64_t textureArg, int32_t first, int32_t count)
{
    const VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb) return Error_Raise("Vertex Submit being passed an invalid buffer index");
    if (!KindAllowed(*vb, kind)) return Error_Raise("vertex_submit: Primitive type error.");
    // Held in 64 bits so that first + n cannot overflow. With 100 vertices and first 90, a count
    // of 30 or -1 ends up as 10.
    int64_t n = count < 0 ? vb->vertexCount : count;
    if (first < 0) return;
    if (first + n > vb->vertexCount) n = static_cast<int64_t>(vb->vertexCount) - first;
    if (n <= 0) return;
    NativeTexture* texture = nullptr;
    if (!SubmitTexture(textureArg, &texture)) return;
    const VertexFormat* f = VertexFormat_Find(vb->finishedFormat);
    if (!f) return Error_Raise("vertex_submit: vertex format invalid");
    // Never past the bytes the buffer holds (release writers may count
    // vertices they did not fill).
    n = std::min<int64_t>(n, VertexBuffer_StoredVertices(*vb, f->stride) - static_cast<int64_t>(first));
    if (n <= 0) return;
    if (vb->frozen) return DrawFrozen(*vb, *f, kind, texture, first, static_cast<int32_t>(n));
    if (!Shader_AppliedProgram() && !(f->Has(USAGE_POSITION) && f->Has(USAGE_COLOR)))
        return Error_Raise("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                           "need position and colour)");
    DrawThroughBatch(*vb, *f, kind, texture, first, static_cast<int32_t>(n));
}

// Gives back the table's own memory too, so a later create starts again with 32 slots.
void VertexBuffer_FreeAll()
{
    for (VertexBuffer*& vb : g_VertexBuffers) {
        if (vb) Destroy(vb);
        vb = nullptr;
    }
    g_VertexBuffers.clear();
    g_VertexBuffers.shrink_to_fit();
}

// Zeroes the device name but keeps deviceCopy, from which VertexBuffer_RestoreDevice builds the
// object again. In between, frozen buffers draw nothing.
void VertexBuffer_ReleaseDevice()
{
    for (VertexBuffer* vb : g_VertexBuffers) {
        if (!vb) continue;
        GL_DeleteVertexBuffer(vb->device);
        vb->device = 0;
    }
}

void VertexBuffer_RestoreDevice()
{
    for (VertexBuffer* vb : g_VertexBuffers) {
        // A buffer that still has its device object is left alone, so a second call does not
        // create another for it.
        if (vb && vb->frozen && !vb->device) CreateDeviceObject(*vb);
    }
}

namespace {

bool BufferLive(int32_t index) { return VertexBuffer_Get(index) != nullptr; }

// allocated counts slots, free ones included, while live counts buffers. The loop runs upwards, so
// maxIndex ends as the highest live index.
void BufferCounts(ResourceCounts* out)
{
    *out = ResourceCounts();
    out->allocated = static_cast<int32_t>(g_VertexBuffers.size());
    for (int32_t i = 0; i < out->allocated; ++i) {
        if (!g_VertexBuffers[static_cast<size_t>(i)]) continue;
        ++out->live;
        out->maxIndex = i;
    }
}

// Buffers go first: they hold formats.
void FreeVertexData()
{
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
}

}  // namespace

// Installs callbacks and does not add the vertex buffer functions itself;
// VertexBuffer_RegisterFunctions is handed to the buffer hooks for that.
void VertexBuffers_Install()
{
    Builtins_AddRegistrar(BUILTINS_SHADERS, VertexFormat_RegisterFunctions);
    Buffer_VertexHooks().registerCopies = VertexCopy_RegisterBufferFunctions;
    Buffer_VertexHooks().registerVertexFunctions = VertexBuffer_RegisterFunctions;
    Program_Steps().exitCleanup.Add(FreeVertexData);
    Resource_Lookup(RESOURCE_VERTEX_BUFFER) = {BufferLive, BufferCounts};
    VertexFormat_InstallResourceTable();
}

void VertexBuffer_RegisterFunctions()
{
    Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
    Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    Function_Add("vertex_begin", F_VertexBegin, 2);
    Function_Add("vertex_end", F_VertexEnd, 1);
    VertexWriters_Register();
    Function_Add("vertex_submit", F_VertexSubmit, 3);
    Function_Add("vertex_submit_ext", F_VertexSubmitExt, 5);
    Function_Add("vertex_freeze", F_VertexFreeze, 1);
    // The first function of a pair is the checked one; the second leaves out the argument count
    // and the check that vertex_end has run.
    Function_SetCheckedPair("vertex_submit", F_VertexSubmit, F_VertexSubmitRelease);
    Function_SetCheckedPair("vertex_submit_ext", F_VertexSubmitExt, F_VertexSubmitExtRelease);
    Function_SetCheckedPair("vertex_freeze", F_VertexFreeze, F_VertexFreezeRelease);
    Function_Add("vertex_get_number", F_VertexGetNumber, 1);
    Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1);
    VertexCopy_Register();
}
