// The surfaces' side of the buffer transfer: shapes, read-backs and uploads
// of a surface's colour texture. A surface's depth lives in its colour
// target's own buffer, which cannot be read or written as a texture, so the
// depth forms answer false.
#include "gfx/Surface.h"

#include "ds/BufferSurface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

namespace {

const Surface* Colour(int32_t id, bool depth)
{
    const Surface* s = GR_Surface_Get(id);
    return s && s->colour && !depth ? s : nullptr;
}

bool Shape(int32_t id, bool depth, int32_t* rowBytes, int32_t* rows)
{
    const Surface* s = Colour(id, depth);
    if (!s) return false;
    *rowBytes = s->width * Graphics::FormatBytesPerPixel(s->colour->format);
    *rows = s->height;
    return true;
}

uint8_t* Read(int32_t id, bool depth)
{
    const Surface* s = Colour(id, depth);
    if (!s) return nullptr;
    Graphics::Flush();
    return Graphics::ReadTexturePixels(s->colour, 0, 0, s->width, s->height);
}

// Uploaded pixels must survive the surface's first use as a target.
bool Write(int32_t id, bool depth, const uint8_t* bytes)
{
    const Surface* s = Colour(id, depth);
    if (!s) return false;
    Graphics::Flush();
    Graphics::WriteTexturePixels(bytes, s->colour, s->width, s->height);
    GR_Surface_KeepContents(id);
    return true;
}

}  // namespace

void SurfaceBuffers_Install() { Buffer_SurfaceHooks() = {GR_Surface_Exists, Shape, Read, Write}; }
