// EXTN chunk bodies read into extension records: any offset, count or id
// must give records or a clean refusal, never a read outside the image.
// The payload becomes the chunk of a container holding nothing else, so
// its offsets count from byte 16. Seeds: the EXTN chunks the builder
// writes (tests/program/ExtensionProgramTest.cpp makes them).
#include "platform/Extension.h"
#include "startup/WadFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'E', 'X', 'T', 'N', 0, 0, 0, 0};
    image.insert(image.end(), data, data + size);
    Wad_WriteU32(image.data() + 4, static_cast<uint32_t>(image.size() - 8));
    Wad_WriteU32(image.data() + 12, static_cast<uint32_t>(size));
    WadFile_SetImage(image.data(), image.size());
    WadChunk chunk;
    chunk.tag = Wad_Tag("EXTN");
    chunk.data = g_WadFile.image + 16;
    chunk.size = static_cast<uint32_t>(size);
    chunk.offset = 8;
    EXTN_Load(chunk);
    Extension_Reset();
    WadFile_Free();
    return 0;
}
