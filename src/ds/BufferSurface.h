// Moving a surface's pixels into a buffer and back. The surfaces live in
// the graphics layer above; they are reached through this hook record.
#pragma once

#include <cstdint>

struct BufferSurfaceHooks {
    // The surface exists. Unfilled: no surface exists.
    bool (*exists)(int32_t surface) = nullptr;
    // Bytes per row and rows of the colour texture, or of the depth values
    // (4 bytes each); false when that texture is not there.
    bool (*shape)(int32_t surface, bool depth, int32_t* rowBytes, int32_t* rows) = nullptr;
    // The whole texture read back, rows top first, from the engine
    // allocator (the caller frees it); null when the read fails.
    uint8_t* (*read)(int32_t surface, bool depth) = nullptr;
    // Uploads rowBytes x rows bytes in the same layout; false on failure.
    bool (*write)(int32_t surface, bool depth, const uint8_t* bytes) = nullptr;
};
BufferSurfaceHooks& Buffer_SurfaceHooks();

// buffer_get_surface, buffer_set_surface and their depth forms.
void Buffer_RegisterSurfaceFunctions();
