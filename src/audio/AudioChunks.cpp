/*
 * Reads three chunks of the data file and hands their entries to the audio library. They share one
 * layout, a count followed by file offsets, which Slots checks before SlotOffset reads from it.
 * Each loader then walks the entries in order, checks the bytes behind an offset and registers the
 * result. Offset 0 marks an empty entry, which is still passed on so that later entries keep their
 * position. With audio off the loaders succeed without reading anything.
 */
#include "audio/AudioChunks.h"

#include "audio/Audio.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioGroup.h"
#include "platform/Files.h"
#include "startup/ChunkLoop.h"
#include "startup/Options.h"
#include "startup/WadFile.h"

#include <cfloat>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kSoundEntryBytes = 40;
constexpr uint32_t kGroupEntryBytes = 8;

// The entry count and offset list must fit the chunk.
bool Slots(const WadChunk& chunk, uint32_t* count)
{
    const std::string tag = chunk.Name();
    if (chunk.size < 4) return Wad_Fail("Damaged %s chunk: %d entries do not fit\n", tag.c_str(), 0);
    *count = Wad_ReadU32(chunk.data);
    // The offsets follow the 4-byte count, so a chunk of 20 bytes holds at most (20 - 4) / 4 = 4
    // entries. Dividing the size, not multiplying the count, keeps a huge count from wrapping past
    // the check.
    if (*count > (chunk.size - 4) / 4)
        return Wad_Fail("Damaged %s chunk: %d entries do not fit\n", tag.c_str(), static_cast<int32_t>(*count));
    return true;
}

bool Outside(const WadChunk& chunk, uint32_t index)
{
    return Wad_Fail("Damaged %s chunk: entry %d is outside the file\n", chunk.Name().c_str(),
                    static_cast<int32_t>(index));
}

// Entry 3 is read at byte 4 + 4 * 3 = 16. The index must be below the count that Slots accepted.
uint32_t SlotOffset(const WadChunk& chunk, uint32_t index) { return Wad_ReadU32(chunk.data + 4 + 4ull * index); }

float F32(const uint8_t* p)
{
    const uint32_t bits = Wad_ReadU32(p);
    float f;
    // Copies the bits unchanged into a float; a plain conversion would turn the integer's value
    // into a number instead.
    memcpy(&f, &bits, 4);
    return f;
}

// A text field of an entry; false when it is not terminated inside the file.
bool Text(const uint8_t* field, const char* absent, const char** out)
{
    bool ok;
    const char* text = Wad_Text(Wad_ReadU32(field), &ok);
    *out = text ? text : absent;
    return ok;
}

bool Register(const QZAL_AudioRecord& record)
{
    int32_t id;
    Audio_CheckResult(QZAL_AudioRegister(&record, &id));
    // True whatever the library answered, so a refused sound does not end the chunk; only damaged
    // data does.
    return true;
}

bool RegisterSound(const WadChunk& chunk, uint32_t index, uint32_t offset)
{
    const uint8_t* e = Wad_At(offset, kSoundEntryBytes);
    QZAL_AudioRecord record{};
    const char* fileName;
    // The null test comes first, and short-circuiting keeps the text fields from being read out of
    // an entry that does not fit.
    if (!e || !Text(e, "", &record.name) || !Text(e + 12, "", &fileName)) return Outside(chunk, index);
    record.kind = Wad_ReadI32(e + 4);
    // The test below is written as a negation so that NaN, which fails both comparisons, is
    // refused along with negative and infinite gains.
    record.gain = F32(e + 20);
    // A gain the mix cannot use would silence the sound with an error every tick.
    if (!(record.gain >= 0 && record.gain <= FLT_MAX))
        return Wad_Fail("Damaged SOND chunk: entry %d has gain %g\n", static_cast<int32_t>(index),
                        static_cast<double>(record.gain));
    record.groupId = Wad_ReadI32(e + 28);
    record.indexInGroup = Wad_ReadI32(e + 32);
    record.duration = F32(e + 36);
    // Declared outside the branch because record.path points into it until Register returns. A
    // path over 1024 characters is dropped and the sound is registered without one.
    std::string path;
    if (record.kind == 100) {
        File_ResolveBundlePath(path, fileName);
        if (path.size() > 1024) path.clear();
        if (!path.empty()) record.path = path.c_str();
    }
    return Register(record);
}

bool AudioOff() { return g_ProgramOptions.audioOff; }

}  // namespace

bool SOND_Load(const WadChunk& chunk)
{
    if (AudioOff()) return true;
    uint32_t count;
    if (!Slots(chunk, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = SlotOffset(chunk, i);
        if (offset == 0) {
            Register(QZAL_AudioRecord{"unused", nullptr, 102, 1.0f, -1, -1, -1.0f});
        } else if (!RegisterSound(chunk, i, offset)) {
            return false;
        }
    }
    return true;
}

bool AGRP_Load(const WadChunk& chunk)
{
    if (AudioOff()) return true;
    uint32_t count;
    if (!Slots(chunk, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = SlotOffset(chunk, i);
        const char* name = "unused";
        const char* fileName = "unused.dat";
        if (offset) {
            const uint8_t* e = Wad_At(offset, kGroupEntryBytes);
            if (!e || !Text(e, "", &name) || !Text(e + 4, "", &fileName)) return Outside(chunk, i);
        }
        int32_t id;
        Audio_CheckResult(QZAL_GroupCreate(name, fileName, &id));
    }
    return true;
}

bool AUDO_Load(const WadChunk& chunk)
{
    if (AudioOff()) return true;
    uint32_t count;
    if (!Slots(chunk, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = SlotOffset(chunk, i);
        const uint8_t* entry = offset ? Wad_At(offset, 4) : nullptr;
        // The entry starts with its length, so 4 bytes are checked before that length is read and
        // the whole afterwards: a length of 100 needs 104 bytes. The 64-bit sum cannot wrap.
        if (offset && (!entry || !Wad_At(offset, 4ull + Wad_ReadU32(entry)))) return Outside(chunk, i);
        Audio_CheckResult(QZAL_GroupAddAssetData(0, static_cast<int32_t>(i), entry));
    }
    return true;
}

void Audio_InstallChunks()
{
    Load_SetChunkOwner(Wad_Tag("SOND"), SOND_Load);
    Load_SetChunkOwner(Wad_Tag("AGRP"), AGRP_Load);
    Load_SetChunkOwner(Wad_Tag("AUDO"), AUDO_Load);
}
