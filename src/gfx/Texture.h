// Native textures: the device layer's texture record with its size, format,
// CPU copy of its pixels and the device objects made from it, which can be
// dropped and re-created at any time (device loss, unloading). Render
// targets and the stage bindings live here too. Main thread only.
#pragma once

#include <cstdint>

struct GLTextureResources;

enum : uint32_t {
    TEXFLAG_NO_DOWNSCALE = 0x02,
    TEXFLAG_MARKED_MIPS = 0x10,
    TEXFLAG_HAS_MIPS = 0x20,
    TEXFLAG_RESIDENT = 0x80,
    TEXFLAG_KEEP = 0x100,
    TEXFLAG_DEPTH = 0x200,
    TEXFLAG_TARGET = 0x1000,         // a colour render target (no CPU copy)
    TEXFLAG_TARGET_DEPTH = 0x2000,   // a colour target that carries its own depth-stencil buffer
};

// Creation flags of Graphics::CreateTexture.
enum : uint32_t {
    TEXCREATE_TARGET = 0x2,
    TEXCREATE_DEPTH = 0x4,  // with TEXCREATE_TARGET: the target gets its own depth-stencil buffer
    TEXCREATE_MIPS = 0x20,
    TEXCREATE_KEEP = 0x40,
};

enum : int32_t {
    TEXFORMAT_RGBA8 = 6,
    TEXFORMAT_DEPTH = 8,
};

struct NativeTexture {
    int32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0;
    int32_t textureId = -1;
    int32_t sampleCount = 1;
    uint32_t flags = 0;
    GLTextureResources* resources = nullptr;
    uint8_t* pixels = nullptr;  // CPU copy; null for targets
    NativeTexture* next = nullptr;
};

extern NativeTexture* g_TextureList;
extern NativeTexture* g_WhiteTexture;
extern NativeTexture* g_BackBufferTarget;

namespace Graphics {
int32_t FormatBytesPerPixel(int32_t format);
NativeTexture* CreateTexture(int32_t width, int32_t height, int32_t mipCount, uint32_t creationFlags, int32_t format);
bool CopySurface(NativeTexture* texture, int32_t width, int32_t height, const void* pixels, int32_t byteCount,
                 int32_t format);
NativeTexture* CreateWhiteTexture();
NativeTexture* CreateBackBufferTarget();
// Makes the device objects exist (false when they cannot).
bool PrepareTexture(NativeTexture* texture);
void SetTexture(int32_t stage, NativeTexture* texture, bool force);
void ResetTextures();
void FlushTexture(NativeTexture* texture);
void EvictTexture(NativeTexture* texture);
void FreeTexture(NativeTexture* texture);
// The texture the device has bound at a stage (null: the white default).
NativeTexture* BoundDeviceTexture(int32_t stage);
// Forgets every stage binding (the device objects are gone).
void ForgetBoundTextures();
}  // namespace Graphics
