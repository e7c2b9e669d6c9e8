/*
 * Gathers script vertices in one global store and copies them to the vertex batch when the
 * primitive ends. A begin resets the count, texture and page entry but leaves old vertices in
 * place behind the zero count. Mapping texture coordinates relies on the entry a textured begin
 * recorded, so it belongs after that begin and before the vertex is added.
 */
#include "draw/PrimitiveBatch.h"

#include "core/Error.h"
#include "gfx/TextureTable.h"

#include <cstring>

DrawPrimitiveBatch g_PrimitiveBatch;

namespace {

bool ReadyTextureId(int64_t value)
{
    // The range is tested on the full 64 bits before the cast, so a large value can't wrap into a
    // valid id.
    return value >= 0 && value < GR_Texture_TableSize() &&
           GR_Texture_CheckReady(static_cast<int32_t>(value), false, false, true, true);
}

// Whole primitives among n vertices of a kind.
int32_t Primitives(int32_t kind, int32_t n)
{
    // Seven vertices make 2 listed triangles but 5 in a strip. Strips with too few vertices give
    // zero or less, which the end treats as nothing to draw.
    switch (kind) {
    case PRIM_POINTLIST: return n;
    case PRIM_LINELIST: return n / 2;
    case PRIM_LINESTRIP: return n - 1;
    case PRIM_TRIANGLELIST: return n / 3;
    default: return n - 2;  // strips and fans
    }
}

}  // namespace

void Primitive_Begin(int32_t kind)
{
    DrawPrimitiveBatch& b = g_PrimitiveBatch;
    b.kind = kind;
    b.count = 0;
    b.entry = nullptr;
    b.texture = -1;
}

void Primitive_BeginTexture(int32_t kind, int64_t value)
{
    DrawPrimitiveBatch& b = g_PrimitiveBatch;
    Primitive_Begin(kind);
    b.texture = static_cast<int32_t>(value);
    if (ReadyTextureId(value) || value == -1) return;
    // A page entry handle is an entry's address; only a live entry is
    // trusted, never a number that merely looks large enough.
    const auto* entry = reinterpret_cast<const TPE*>(static_cast<uintptr_t>(value));
    if (!TPE_IsLive(entry)) return Error_Raise("Illegal texture supplied.");
    b.texture = entry->texturePage;
    b.entry = entry;
    const TexturePage* page = GR_Texture_Get(entry->texturePage, false, false, true, true);
    b.pageWidth = page ? page->actualWidth : 0;
    b.pageHeight = page ? page->actualHeight : 0;
}

void Primitive_MapUV(float* u, float* v)
{
    const DrawPrimitiveBatch& b = g_PrimitiveBatch;
    // With a crop width of 32 at x 64 on a page 256 wide, u 0.5 becomes (16 + 64) / 256 = 0.3125.
    if (!b.entry) return;
    *u = (static_cast<float>(b.entry->cropWidth) * *u + static_cast<float>(b.entry->x)) / b.pageWidth;
    *v = (static_cast<float>(b.entry->cropHeight) * *v + static_cast<float>(b.entry->y)) / b.pageHeight;
}

void Primitive_AddVertex(float x, float y, float u, float v, uint32_t word)
{
    DrawPrimitiveBatch& b = g_PrimitiveBatch;
    if (b.count >= kPrimitiveCapacity) return;
    // Depth is taken now, so a later depth change leaves vertices already stored as they were.
    b.vertices[b.count++] = {u, v, word, x, y, g_DrawDepth};
}

void Primitive_End()
{
    const DrawPrimitiveBatch& b = g_PrimitiveBatch;
    if (b.kind < PRIM_POINTLIST || b.kind > PRIM_TRIANGLEFAN) return;
    if (Primitives(b.kind, b.count) <= 0) return;
    // Without a table entry the device samples its white texture.
    const TexturePage* page = GR_Texture_Get(b.texture, false, false, false, true);
    NativeTexture* native = page ? page->native : nullptr;
    void* out = Graphics::AllocVerts(b.kind, native, sizeof(Vertex24), b.count);
    std::memcpy(out, b.vertices, sizeof(Vertex24) * static_cast<size_t>(b.count));
}
