// SHDR chunk bodies read into the shader table: any offset, count, name or
// program record must give shaders (valid or carrying an error text) or a
// clean refusal, never a read outside the image; uniform writes of any size
// stay inside their shadows. No device: programs are not compiled. The
// payload becomes the chunk of a container holding nothing else, so its
// offsets count from byte 16. Seeds: the SHDR chunks the builder writes
// (tests/gfx/ShaderTest.cpp makes them).
#include "gfx/Shader.h"
#include "gfx/ShaderInternal.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Writes the input's bytes to every uniform under both packings.
void WriteUniforms(const uint8_t* data, size_t size)
{
    for (int32_t slot = 0; slot < Shader_TableCount(); ++slot) {
        const Shader* s = Shader_At(slot);
        NativeShader* n = s ? NativeShader_Get(s->nativeIndex) : nullptr;
        if (!n) continue;
        const int32_t bytes = static_cast<int32_t>(std::min<size_t>(size, 4096));
        for (int32_t h = 0; h < static_cast<int32_t>(n->uniforms.size()); ++h)
            for (int32_t kind : {0, 1}) NativeShader_SetUniform(n, h, data, bytes, kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'S', 'H', 'D', 'R', 0, 0, 0, 0};
    image.insert(image.end(), data, data + size);
    Wad_WriteU32(image.data() + 4, static_cast<uint32_t>(image.size() - 8));
    Wad_WriteU32(image.data() + 12, static_cast<uint32_t>(size));
    WadFile_SetImage(image.data(), image.size());
    WadChunk chunk;
    chunk.tag = Wad_Tag("SHDR");
    chunk.data = g_WadFile.image + 16;
    chunk.size = static_cast<uint32_t>(size);
    chunk.offset = 8;
    if (SHDR_Load(chunk)) WriteUniforms(data, size);
    Shader_FreeAll();
    WadFile_Free();
    return 0;
}
