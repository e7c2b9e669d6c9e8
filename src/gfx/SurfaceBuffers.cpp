// The surfaces' side of the buffer transfer: shapes, read-backs and uploads
// of a surface's colour texture or of the depth buffer its target carries.
#include "gfx/Surface.h"

#include "ds/BufferSurface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

#include <cstring>
#include <vector>

namespace {

// The texture behind the part asked for; depth needs a target that has one.
NativeTexture* Part(int32_t id, bool depth)
{
    const Surface* s = GR_Surface_Get(id);
    if (!s || !s->colour || (depth && !s->hasDepth)) return nullptr;
    return s->colour;
}

bool Shape(int32_t id, bool depth, int32_t* rowBytes, int32_t* rows)
{
    const NativeTexture* n = Part(id, depth);
    if (!n) return false;
    const Surface* s = GR_Surface_Get(id);
    *rowBytes = s->width * (depth ? 4 : Graphics::FormatBytesPerPixel(n->format));
    *rows = s->height;
    return true;
}

uint8_t* Read(int32_t id, bool depth)
{
    NativeTexture* n = Part(id, depth);
    if (!n) return nullptr;
    Graphics::Flush();
    if (depth) return reinterpret_cast<uint8_t*>(Graphics::ReadDepthPixels(n));
    const Surface* s = GR_Surface_Get(id);
    return Graphics::ReadTexturePixels(n, 0, 0, s->width, s->height);
}

// The bytes may sit at any offset of a buffer: depth values are copied to
// aligned floats first. Uploaded pixels must survive the surface's first use
// as a target.
bool Write(int32_t id, bool depth, const uint8_t* bytes)
{
    NativeTexture* n = Part(id, depth);
    if (!n) return false;
    const Surface* s = GR_Surface_Get(id);
    Graphics::Flush();
    if (depth) {
        std::vector<float> values(static_cast<size_t>(s->width) * static_cast<size_t>(s->height));
        std::memcpy(values.data(), bytes, values.size() * sizeof(float));
        if (!Graphics::WriteDepthPixels(values.data(), n)) return false;
    } else {
        Graphics::WriteTexturePixels(bytes, n, s->width, s->height);
    }
    GR_Surface_KeepContents(id);
    return true;
}

}  // namespace

void SurfaceBuffers_Install()
{
    Buffer_SurfaceHooks() = {GR_Surface_Exists, Shape, Read, Write};
}
