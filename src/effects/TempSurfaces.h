// The layer filters' pool of temporary surfaces, kept by exact size and
// reused across frames: a surface is freed only after it has gone unused
// for more than one frame (or its surface is gone), so a filter drawn every
// frame allocates nothing after its first frame. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the pool does to surfaces; the graphics layer by default, a fake in tests.
struct TempSurfaceBackend {
    int32_t (*create)(int32_t width, int32_t height);  // a new surface id, or -1
    bool (*exists)(int32_t id);
    void (*destroy)(int32_t id);  // flushes the batch first; never the application surface
};
TempSurfaceBackend& TempSurface_Backend();

class TempSurfacePool {
public:
    // A free pooled surface of that size, else a new one (-1 when it cannot be made).
    int32_t Acquire(int32_t width, int32_t height);
    // Marks the surface unused as of `frame`; warns when it is not in use.
    void Release(int32_t id, int32_t frame);
    // Frees what has been unused for more than one frame or has lost its surface.
    void Sweep(int32_t frame);
    // Frees every pooled surface (game end).
    void FreeAll();
    int32_t Count() const { return static_cast<int32_t>(m_records.size()); }

private:
    struct Record {
        int32_t width, height, id;
        int32_t releasedAt;  // -1 until first released
        bool inUse;
    };
    std::vector<Record> m_records;
};

// The effects' frame count (advanced by the manager's step) and the pool
// the filters draw through: a release is dated with the current frame.
int32_t& Effects_Frame();
TempSurfacePool& TempSurface_Pool();
int32_t TempSurface_Acquire(int32_t width, int32_t height);
void TempSurface_Release(int32_t id);
