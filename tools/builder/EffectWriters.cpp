/*
 * Appends the effect descriptions to a growing file image. Each entry's two texts go first, so
 * that their offsets are known when the entry itself is written.
 */
#include "builder/EffectWriters.h"

#include "builder/ByteWriter.h"

uint32_t Effects_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameEffectDesc>& effects,
                            std::vector<uint32_t>* entryAt)
{
    uint32_t sizeAt;
    const uint32_t list = Bytes_BeginChunk(out, "FEDS", effects.size(), &sizeAt, 1);
    entryAt->assign(effects.size(), 0);
    for (size_t i = 0; i < effects.size(); ++i) {
        const uint32_t name = Bytes_Text(out, effects[i].name);
        const uint32_t json = Bytes_Text(out, effects[i].json);
        (*entryAt)[i] = Bytes_Pos(out);
        // Slots of the list are four bytes wide: i = 2 is patched at list + 8.
        Bytes_Set(out, list + 4 * static_cast<uint32_t>(i), (*entryAt)[i]);
        Bytes_Put(out, name);
        Bytes_Put(out, json);
    }
    Bytes_EndChunk(out, sizeAt);
    return sizeAt + 4;
}
