// A surface's pixels written into a buffer at its position, row by row, and
// a buffer's bytes uploaded into a surface.
#include "ds/BufferSurface.h"
#include "ds/BufferTable.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

namespace {

// Its members stay null until filled through Buffer_SurfaceHooks, so the helpers below test each
// hook before calling it.
BufferSurfaceHooks g_hooks;

bool SurfaceExists(int32_t id) { return g_hooks.exists && g_hooks.exists(id); }

// Rows go in one after the other; the first that does not fit a buffer
// that cannot grow ends the transfer.
bool ReadInto(IBuffer* b, int32_t surface, bool depth)
{
    int32_t rowBytes = 0, rows = 0;
    if (!g_hooks.shape || !g_hooks.read || !g_hooks.shape(surface, depth, &rowBytes, &rows)) return false;
    uint8_t* pixels = g_hooks.read(surface, depth);
    if (!pixels) return false;
    for (int32_t r = 0; r < rows; ++r)
        if (b->WriteBlock(eBuffer_U8, pixels + static_cast<size_t>(r) * rowBytes, rowBytes) != 0) break;
    // The pixel block belongs to this function once read returns it. The loop above therefore
    // breaks instead of returning, so that a transfer cut short still frees it.
    MemoryManager::Free(pixels);
    // True means the pixels were read back, even if the loop stopped early. False is left for an
    // unfilled hook, an absent texture or a failed read.
    return true;
}

bool WriteFrom(IBuffer* b, int32_t surface, bool depth, int32_t offset)
{
    int32_t rowBytes = 0, rows = 0;
    if (!g_hooks.shape || !g_hooks.write || !g_hooks.shape(surface, depth, &rowBytes, &rows)) return false;
    // The whole upload must lie inside the buffer, since the hook gets a bare pointer and no
    // length. With 4 rows of 16 bytes and a 100-byte buffer, offset 36 passes (36 + 64 = 100) and
    // 40 is refused. The sum is done in 64 bits so that a large surface cannot wrap it to a small
    // number.
    if (offset < 0 || static_cast<int64_t>(offset) + static_cast<int64_t>(rowBytes) * rows > b->m_size) return false;
    return g_hooks.write(surface, depth, b->m_data + offset);
}

// The buffer and the surface of a call, or null after the surface message.
IBuffer* Operands(RValue* args, int32_t* surface)
{
    IBuffer* b = Buffer_Arg(args, 0);
    // A bad buffer ends the call before argument 1 is read, so *surface is set only once the
    // buffer has resolved.
    if (!b) return nullptr;
    *surface = QZGRef(args, 1, REFKIND_SURFACE, true);
    if (SurfaceExists(*surface)) return b;
    Error_Raise("surface does not exist %d", *surface);
    return nullptr;
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t surface;
    IBuffer* b = Operands(args, &surface);
    if (!b) return;
    // ReadInto takes no offset and writes at the buffer's current position, so the script's offset
    // has to be applied by this seek first.
    b->Seek(0, QZGI32(args, 2));
    b->GetSurface(surface);
}

void F_BufferGetSurfaceDepth(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Bool(result, false);
    int32_t surface;
    IBuffer* b = Operands(args, &surface);
    if (!b) return;
    b->Seek(0, QZGI32(args, 2));
    Result_Bool(result, b->GetSurfaceDepth(surface));
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    int32_t surface;
    if (IBuffer* b = Operands(args, &surface)) b->SetSurface(surface, QZGI32(args, 2));
}

void F_BufferSetSurfaceDepth(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Set before the operands are checked, so a call that fails there still returns false.
    Result_Bool(result, false);
    int32_t surface;
    if (IBuffer* b = Operands(args, &surface)) Result_Bool(result, b->SetSurfaceDepth(surface, QZGI32(args, 2)));
}

}  // namespace

BufferSurfaceHooks& Buffer_SurfaceHooks() { return g_hooks; }

void IBuffer::GetSurface(int32_t surface) { ReadInto(this, surface, false); }
bool IBuffer::GetSurfaceDepth(int32_t surface) { return ReadInto(this, surface, true); }
bool IBuffer::SetSurface(int32_t surface, int32_t offset) { return WriteFrom(this, surface, false, offset); }
bool IBuffer::SetSurfaceDepth(int32_t surface, int32_t offset) { return WriteFrom(this, surface, true, offset); }

void Buffer_RegisterSurfaceFunctions()
{
    Function_Add("buffer_get_surface", F_BufferGetSurface, 3);
    Function_Add("buffer_get_surface_depth", F_BufferGetSurfaceDepth, 3);
    Function_Add("buffer_set_surface", F_BufferSetSurface, 3);
    Function_Add("buffer_set_surface_depth", F_BufferSetSurfaceDepth, 3);
}
