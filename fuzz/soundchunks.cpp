// Data files through the loader with their SOND, AGRP and AUDO chunks read
// (offsets, counts, lengths and texts all checked against the image), then
// the lookups scripts make of what registered. Damaged chunks must fail the
// load cleanly, never read outside the image. Seeds in fuzz/corpus/soundchunks
// are builder games with three sounds (one unused), a group and WAV data.
#include "audio/AudioChunks.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/QZAL.h"
#include "core/EngineThread.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <cstddef>
#include <cstdint>

namespace {

void Query()
{
    for (int32_t id = -1; id < 8; ++id) {
        const char* name = nullptr;
        int32_t group = 0, found = -1;
        QZAL_AudioGetName(id, &name);
        QZAL_AudioGetGroupId(id, &group);
        if (name) QZAL_AudioFind(name, &found);
        QZAL_GroupGetName(id, &name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    Audio_InstallChunks();
    WadFile_SetImage(data, size);
    if (Code_Load() && LoadGameData()) Query();
    QZAL_Quit();
    Load_Reset();
    WadFile_Free();
    return 0;
}
