/*
 * Lends out surfaces by size and takes them back, so that effects need not create one for each
 * pass. Release only marks a record as idle and stamps the frame; a later Acquire of the same size
 * reuses it, and Sweep destroys what stayed idle. Surface calls go through one replaceable backend
 * table, and the free functions serve a single shared pool.
 */
#include "effects/TempSurfaces.h"

#include "core/DebugConsole.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"

namespace {

constexpr int32_t kFormatRGBA8 = 6;

int32_t CreateSurface(int32_t width, int32_t height) { return GR_Surface_Create(width, height, -1, kFormatRGBA8); }

void DestroySurface(int32_t id)
{
    if (id == g_Surfaces.appSurface) return;
    // Batched draws may still use the surface, so they are sent before it is destroyed.
    Graphics::Flush();
    GR_Surface_Destroy(id);
}

}  // namespace

TempSurfaceBackend& TempSurface_Backend()
{
    static TempSurfaceBackend backend{CreateSurface, GR_Surface_Exists, DestroySurface};
    return backend;
}

int32_t TempSurfacePool::Acquire(int32_t width, int32_t height)
{
    const TempSurfaceBackend& surfaces = TempSurface_Backend();
    for (Record& r : m_records)
        if (!r.inUse && r.width == width && r.height == height && surfaces.exists(r.id)) {
            r.inUse = true;
            return r.id;
        }
    const int32_t id = surfaces.create(width, height);
    // A failed creation is not recorded; the negative id goes to the caller.
    if (id >= 0) m_records.push_back({width, height, id, -1, true});
    return id;
}

void TempSurfacePool::Release(int32_t id, int32_t frame)
{
    for (Record& r : m_records) {
        if (r.id != id) continue;
        if (!r.inUse) {
            g_OutputConsole.Output("Temporary surface %d released but it is not in use\n", id);
            continue;
        }
        r.inUse = false;
        r.releasedAt = frame;
    }
}

void TempSurfacePool::Sweep(int32_t frame)
{
    const TempSurfaceBackend& surfaces = TempSurface_Backend();
    for (size_t i = 0; i < m_records.size();) {
        Record& r = m_records[i];
        // Released in frame 10, a surface is kept through frame 11 and destroyed in frame 12.
        const bool recent = r.inUse || frame - r.releasedAt <= 1;
        if (recent && surfaces.exists(r.id)) {
            ++i;
            continue;
        }
        if (surfaces.exists(r.id)) surfaces.destroy(r.id);
        // The last record fills the gap and i stays put, so the moved record is examined next.
        r = m_records.back();
        m_records.pop_back();
    }
}

void TempSurfacePool::FreeAll()
{
    const TempSurfaceBackend& surfaces = TempSurface_Backend();
    for (const Record& r : m_records)
        if (surfaces.exists(r.id)) surfaces.destroy(r.id);
    m_records.clear();
}

int32_t& Effects_Frame()
{
    static int32_t frame = 0;
    return frame;
}

TempSurfacePool& TempSurface_Pool()
{
    static TempSurfacePool pool;
    return pool;
}

int32_t TempSurface_Acquire(int32_t width, int32_t height) { return TempSurface_Pool().Acquire(width, height); }

void TempSurface_Release(int32_t id) { TempSurface_Pool().Release(id, Effects_Frame()); }
