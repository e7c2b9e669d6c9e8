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
    TEXFLAG_WANTS_MIPS = 0x40,       // re-create with mips when mip mode 1 is in force
    TEXFLAG_RESIDENT = 0x80,
    TEXFLAG_KEEP = 0x100,
    TEXFLAG_DEPTH = 0x200,
    TEXFLAG_OWN_MIPS = 0x400,        // the image data carries its own mip chain
    TEXFLAG_CLEAR_ON_BIND = 0x800,
    TEXFLAG_SETUP_FAILED = 0x4000,   // its data gave no device texture; not tried again
    TEXFLAG_TARGET = 0x1000,         // a colour render target (no CPU copy)
    TEXFLAG_TARGET_DEPTH = 0x2000,   // a colour target that carries its own depth-stencil buffer
};

// Creation flags of Graphics::CreateTexture.
enum : uint32_t {
    TEXCREATE_TARGET = 0x2,
    TEXCREATE_DEPTH = 0x4,  // with TEXCREATE_TARGET: the target gets its own depth-stencil buffer
    TEXCREATE_MIPS = 0x20,
    TEXCREATE_KEEP = 0x40,
    TEXCREATE_RAW_COPY = 0x80,  // pixels are copied as they are, not through CopySurface
};

enum : int32_t {
    TEXFORMAT_DXT5 = 5,
    TEXFORMAT_RGBA8 = 6,
    TEXFORMAT_DEPTH = 8,
    TEXFORMAT_RGBA4 = 11,
    TEXFORMAT_BC7 = 16,
    TEXFORMAT_UNKNOWN_DDS = 17,
};

struct NativeTexture {
    int32_t format = 0;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0;
    int32_t textureId = -1;
    int32_t sampleCount = 1;
    uint32_t flags = 0;
    GLTextureResources* resources = nullptr;
    uint8_t* pixels = nullptr;  // CPU copy; null for targets and encoded images
    // Encoded image data, decoded when the device texture is first made;
    // owned unless it lies in the game data file.
    const uint8_t* data = nullptr;
    int32_t dataSize = 0;
    bool ownsData = false;
    NativeTexture* next = nullptr;
};

// What the caller of the create operations learns about the texture.
struct TextureInfo {
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    int32_t mipCount = 0;
    int32_t format = 0;
};

struct TextureStats {
    int64_t decodes = 0;  // encoded images decoded for the device
};
extern TextureStats g_TextureStats;

extern NativeTexture* g_TextureList;
extern NativeTexture* g_WhiteTexture;
extern NativeTexture* g_BackBufferTarget;

// The largest side a device texture may have, whatever the device says.
constexpr int32_t kTextureHardCap = 0x4000;

namespace Graphics {
int32_t FormatBytesPerPixel(int32_t format);
bool FormatIsBlockCompressed(int32_t format);
// Bytes of one level of w x h pixels (block rows for block-compressed formats).
int64_t LevelBytes(int32_t format, int32_t width, int32_t height);
NativeTexture* CreateTexture(int32_t width, int32_t height, int32_t mipCount, uint32_t creationFlags, int32_t format);
// A bare record of the given size, linked, without any pixel block.
NativeTexture* InitTexture(int32_t width, int32_t height, int32_t mipCount);
NativeTexture* CreateTextureFromPixels(const void* pixels, int32_t byteCount, int32_t width, int32_t height,
                                       TextureInfo* info, int32_t format, uint32_t creationFlags);
// Reads only the header; null when the data is no image kind we know.
NativeTexture* CreateTextureFromImage(const void* data, int32_t size, TextureInfo* info, bool allowDownscale);
bool CopySurface(NativeTexture* texture, int32_t width, int32_t height, const void* pixels, int32_t byteCount,
                 int32_t format);
bool UpdateTextureRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
NativeTexture* CreateWhiteTexture();
NativeTexture* CreateBackBufferTarget();
// Makes the device objects exist (false when they cannot): created when
// missing or when the mip mode asks for another mip state (-1: only when
// missing), then a pending multisample resolve is done when asked. Pixels
// given replace the texture's own source.
bool PrepareTexture(NativeTexture* texture, bool resolve = true, int32_t mipMode = -1, const void* pixels = nullptr,
                    int32_t width = 0, int32_t height = 0);
void SetupD3DTexture(NativeTexture* texture, int32_t mipMode, const void* pixels, int32_t width, int32_t height);
void MarkUnpacked(NativeTexture* texture);
void SetTexture(int32_t stage, NativeTexture* texture, bool force);
void ResetTextures();
void FlushTexture(NativeTexture* texture);
void EvictTexture(NativeTexture* texture);
void FreeTexture(NativeTexture* texture);
// The texture the device has bound at a stage (null: the white default).
NativeTexture* BoundDeviceTexture(int32_t stage);
// Forgets every stage binding (the device objects are gone).
void ForgetBoundTextures();

// Pixel transfer. Reads answer blocks from the engine allocator (the
// caller frees them) or null.
uint8_t* ReadTexturePixels(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
float* ReadDepthPixels(NativeTexture* texture);
void WriteTexturePixels(const void* pixels, NativeTexture* texture, int32_t width, int32_t height);
bool WriteDepthPixels(const float* values, NativeTexture* texture);
void BlitTexture(NativeTexture* target, float dx, float dy, NativeTexture* source, float sx, float sy, float width,
                 float height);
}  // namespace Graphics

// With texture debug messages on, the "Texture unpacked" or "Texture
// flushed" line of a texture-table texture; its group's status recomputed.
void Texture_ReportResidency(const NativeTexture* texture, const char* change);

// Decoders of the image kinds that texture data may hold, filled by the
// drawing subsystem. An unfilled entry means that kind has no decoder yet:
// its size is unknown and it binds white.
struct ImageDecoderHooks {
    // The size from the header; false when the reader refuses the data.
    bool (*pngSize)(const void* data, int32_t size, int32_t* width, int32_t* height) = nullptr;
    // Decoded RGBA pixels owned by the shared reader, or null.
    uint8_t* (*readPng)(const void* data, int32_t size, int32_t* width, int32_t* height, bool downsample) = nullptr;
    void (*freePng)() = nullptr;
    // The other decoded kinds: a block from the engine allocator that the
    // caller frees, or null.
    uint8_t* (*readGif)(const void* data, int32_t size, int32_t* width, int32_t* height, bool fixFringe) = nullptr;
    uint8_t* (*readJpeg)(const void* data, int32_t size, int32_t* width, int32_t* height) = nullptr;
    uint8_t* (*readQoif)(const void* data, int32_t size, int32_t* width, int32_t* height) = nullptr;
    // Decodes PNG, qoif, GIF or JPEG data on a job and hands the pixels
    // (engine allocator, null on failure) to `done` on that thread; false
    // when no job could be queued.
    bool (*decodeAsync)(const void* data, int32_t size, void (*done)(uint8_t* pixels, int32_t width, int32_t height,
                                                                      void* user),
                        void* user) = nullptr;
};
ImageDecoderHooks& Texture_DecoderHooks();
