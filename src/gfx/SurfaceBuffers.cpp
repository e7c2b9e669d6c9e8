// The surfaces' side of the buffer transfer: shapes, read-backs and uploads
// of a surface's colour texture, or of its depth texture as one float per
// pixel.
#include "gfx/Surface.h"

#include "ds/BufferSurface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

#include <cstring>
#include <vector>

namespace {

// The texture a transfer works on, null when the surface lacks it.
NativeTexture* TextureOf(int32_t id, bool depth, const Surface** surface)
{
    *surface = GR_Surface_Get(id);
    if (!*surface) return nullptr;
    return depth ? (*surface)->depth : (*surface)->colour;
}

bool Shape(int32_t id, bool depth, int32_t* rowBytes, int32_t* rows)
{
    const Surface* s;
    const NativeTexture* t = TextureOf(id, depth, &s);
    if (!t) return false;
    *rowBytes = s->width * (depth ? static_cast<int32_t>(sizeof(float)) : Graphics::FormatBytesPerPixel(t->format));
    *rows = s->height;
    return true;
}

uint8_t* Read(int32_t id, bool depth)
{
    const Surface* s;
    NativeTexture* t = TextureOf(id, depth, &s);
    if (!t) return nullptr;
    Graphics::Flush();
    if (depth) return reinterpret_cast<uint8_t*>(Graphics::ReadDepthPixels(t));
    return Graphics::ReadTexturePixels(t, 0, 0, s->width, s->height);
}

// Uploaded values must survive the surface's first use as a target.
bool Write(int32_t id, bool depth, const uint8_t* bytes)
{
    const Surface* s;
    NativeTexture* t = TextureOf(id, depth, &s);
    if (!t) return false;
    Graphics::Flush();
    if (depth) {
        // The buffer's bytes need not be aligned for floats.
        std::vector<float> values(static_cast<size_t>(s->width) * static_cast<size_t>(s->height));
        memcpy(values.data(), bytes, values.size() * sizeof(float));
        if (!Graphics::WriteDepthPixels(values.data(), t)) return false;
    } else {
        Graphics::WriteTexturePixels(bytes, t, s->width, s->height);
    }
    GR_Surface_KeepContents(id, depth);
    return true;
}

}  // namespace

void SurfaceBuffers_Install() { Buffer_SurfaceHooks() = {GR_Surface_Exists, Shape, Read, Write}; }
