/*
 * Keeps the library's sound assets in four slot tables, one for registered sounds and three for
 * sounds made at run time, and turns an asset's bytes into something playable. An id is a table
 * number times 100000 plus a slot, and Audio_ResolveAsset takes that sum apart again for the
 * queries. Registering stores the asset and enters its name in a list and a map, which have to
 * stay in step with the slots. Once an asset has its data, Prepare decodes it, keeps a pointer to
 * it or loads it as a WAV image. The tables own their assets until Audio_DeleteRuntime or
 * Audio_FreeAssets deletes them.
 */
#include "audio/lib/AudioAsset.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/StreamClasses.h"
#include "audio/lib/VorbisDecode.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

struct AssetTables {
    std::vector<AudioAsset*> assets;
    std::vector<AudioAsset*> runtime[3];  // buffer sounds, queues, streams
    // Runs parallel to assets: StoreAsset indexes both with the same slot, so anything that grows
    // one must grow the other.
    std::vector<std::string> names;  // one per asset-table slot
    std::unordered_map<std::string, int32_t> nameToSlot;
};

AssetTables g_tables;

uint32_t EntryLength(const uint8_t* entry)
{
    // Copied with memcpy because the entry need not be aligned for a 32-bit read; the bytes are
    // taken in the host's order.
    uint32_t length;
    memcpy(&length, entry, 4);
    return length;
}

// Kinds 1 to 100 set both fromFile and compressed, 102 sets compressed alone and 103 sets
// decodeOnLoad alone. Any other kind, such as 0 or 101, clears all three, and Prepare then treats
// the data as a WAV image.
void SetKindFlags(AudioAsset* asset, int32_t kind)
{
    asset->fromFile = kind >= 1 && kind <= 100;
    asset->compressed = kind >= 1 && kind <= 100;
    if (kind == 102) asset->compressed = true;
    asset->decodeOnLoad = kind == 103;
}

// Takes ownership of the asset. The first null slot decides the outcome: if its name is empty the
// asset goes there, but if a name is still recorded the asset is deleted and -1 returned, without
// trying later slots. With no null slot the asset is appended.
int32_t StoreAsset(AudioAsset* asset)
{
    std::vector<AudioAsset*>& slots = g_tables.assets;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) continue;
        if (!g_tables.names[i].empty()) {
            delete asset;
            return -1;
        }
        slots[i] = asset;
        g_tables.names[i] = asset->name;
        // emplace keeps an existing entry, so when two assets share a name the map goes on
        // pointing at the slot stored first.
        g_tables.nameToSlot.emplace(asset->name, static_cast<int32_t>(i));
        return static_cast<int32_t>(i);
    }
    slots.push_back(asset);
    g_tables.names.push_back(asset->name);
    g_tables.nameToSlot.emplace(asset->name, static_cast<int32_t>(slots.size() - 1));
    return static_cast<int32_t>(slots.size() - 1);
}

// The asset id a query means: an instance id stands for its sound's id
// (code 6 when no live voice has it).
int32_t QueriedId(int32_t id, int32_t* assetId)
{
    // Ids below kInstanceBase pass through unchecked, negative ones included; the caller has to
    // resolve them.
    if (id < kInstanceBase) {
        *assetId = id;
        return QZAL_OK;
    }
    return QZAL_AudioGetIdFromVoice(id, assetId);
}

// The asset a query is about, or the failure to return.
int32_t QueriedAsset(int32_t id, const AudioAsset** asset)
{
    int32_t assetId = -1;
    if (const int32_t result = QueriedId(id, &assetId); result != QZAL_OK) return result;
    *asset = Audio_ResolveAsset(assetId);
    if (*asset) return QZAL_OK;
    // A voice was found but its sound is gone, which is reported as QZAL_FAILED; a plain id that
    // names nothing gets QZAL_UNKNOWN_HANDLE instead.
    if (id >= kInstanceBase) return QZAL_Fail(QZAL_FAILED, "Sound instance did not map to a valid audio asset\n");
    return Audio_NoAsset();
}

}  // namespace

std::vector<AudioAsset*>& Audio_AssetTable() { return g_tables.assets; }

int32_t Audio_NoAsset() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio asset\n"); }

// The run-time array has no entry for the asset table, hence the minus one: kind must be 1, 2 or
// 3, never AUDIO_TABLE_ASSETS.
std::vector<AudioAsset*>& Audio_RuntimeTable(AudioTableKind kind) { return g_tables.runtime[kind - 1]; }

int32_t Audio_StoreRuntime(AudioTableKind kind, AudioAsset* asset)
{
    std::vector<AudioAsset*>& slots = Audio_RuntimeTable(kind);
    const auto free = std::find(slots.begin(), slots.end(), nullptr);
    const auto slot = static_cast<int32_t>(free - slots.begin());
    if (free == slots.end()) slots.push_back(asset);
    else *free = asset;
    // A queue (kind 2) put in slot 5 gets id 200005. Slots are reused, so an id can name a
    // different asset after a deletion.
    return kind * kAudioTableSpan + slot;
}

void Audio_DeleteRuntime(int32_t id)
{
    // The id must belong to a run-time table, since id / kAudioTableSpan is used as the kind
    // below. An id whose slot is already empty is ignored.
    AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return;
    FreeALBuffer(asset);
    delete asset;
    // The slot is nulled rather than erased, because erasing would shift the later slots and
    // change the ids of their assets.
    Audio_RuntimeTable(static_cast<AudioTableKind>(id / kAudioTableSpan))[static_cast<size_t>(id % kAudioTableSpan)] =
        nullptr;
}

AudioAsset* Audio_ResolveAsset(int32_t id)
{
    if (id < 0) return nullptr;
    // Table numbers 1 to 3 select a run-time table and every other number falls back to the asset
    // table with the remainder as slot. So 200005 is slot 5 of the queues, while 400007 is slot 7
    // of the asset table.
    const int32_t table = id / kAudioTableSpan;
    const auto slot = static_cast<size_t>(id % kAudioTableSpan);
    const std::vector<AudioAsset*>& slots =
        table >= 1 && table <= 3 ? g_tables.runtime[table - 1] : g_tables.assets;
    return slot < slots.size() ? slots[slot] : nullptr;
}

void AudioAsset::Prepare()
{
    // File sounds have no bytes in memory to prepare, so they stay as they are.
    if (!data || fromFile) return;
    const uint32_t length = EntryLength(data);
    const uint8_t* bytes = data + 4;
    // Set before the decode below, because DecodeMemoryStream reads its input from these two
    // fields. They point into data without copying, so data has to stay in place as long as they
    // are used.
    if (decodeOnLoad || compressed) {
        compressedData = bytes;
        compressedSize = static_cast<int32_t>(length);
    }
    if (decodeOnLoad) {
        alBuffer = DecodeMemoryStream(this);
        qzalBufferOwnData(alBuffer);
        CheckALError("Flagging buffer", kAudioMainUnit, "AudioAsset::Prepare", __LINE__);
        return;
    }
    // Compressed sounds stay encoded and get no buffer here; Streamed() is true for them, so
    // decoders feed their voices.
    if (compressed) return;
    const int32_t buffer = CreateBufferFromWavImage(bytes, length);
    if (CheckALError("Creating buffer from image", kAudioMainUnit, "AudioAsset::Prepare", __LINE__) != AL_NO_ERROR ||
        buffer == 0) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Failed to create AL buffer from file image\n");
        // alBuffer keeps its earlier value on this path.
        return;
    }
    alBuffer = buffer;
}

// Generates the buffer first, then decodes into it; both failure paths delete that buffer again so
// that 0 never leaves one behind. The decoded samples are freed here only if the upload fails; on
// success they are left alone.
int32_t DecodeMemoryStream(AudioAsset* asset)
{
    QZAL_LOG(QZAL_LOG_NOTE, "Decoding %s...\n", asset->name.c_str());
    int32_t buffer = 0;
    qzalGenBuffers(1, &buffer);
    CheckALError("Generating buffer", kAudioMainUnit, "DecodeMemoryStream", __LINE__);
    DecodedSound sound;
    if (!DecodeMemoryStream_Core(asset->compressedData, asset->compressedSize, &sound)) {
        qzalDeleteBuffers(1, &buffer);
        return 0;
    }
    qzalBufferData(buffer, sound.format, sound.samples, sound.bytes, sound.rate);
    if (CheckALError("Buffering data", kAudioMainUnit, "DecodeMemoryStream", __LINE__) != AL_NO_ERROR) {
        Host_Free(sound.samples);
        qzalDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

void FreeALBuffer(AudioAsset* asset)
{
    // Assets without a live buffer, such as streamed ones, leave here with alBuffer unchanged.
    if (!qzalIsBuffer(asset->alBuffer)) return;
    qzalDeleteBuffers(1, &asset->alBuffer);
    CheckALError("Deleting buffer", kAudioMainUnit, "FreeALBuffer", __LINE__);
    asset->alBuffer = -1;
}

void Audio_FreeAssets()
{
    auto freeAll = [](std::vector<AudioAsset*>& slots) {
        for (AudioAsset* asset : slots) {
            // The buffer goes first because its id is held in the asset. Deleting a null slot does
            // nothing.
            if (asset) FreeALBuffer(asset);
            delete asset;
        }
    };
    freeAll(g_tables.assets);
    for (std::vector<AudioAsset*>& slots : g_tables.runtime) freeAll(slots);
    // Replacing the whole struct drops the deleted pointers together with the names and the map,
    // so no name can lead to a freed slot.
    g_tables = AssetTables();
}

int32_t QZAL_AudioRegister(const QZAL_AudioRecord* record, int32_t* outId)
{
    if (!record || !outId || !record->name) return Audio_NullArgument();
    auto* asset = new AudioAsset;
    asset->name = record->name;
    if (record->path) asset->path = record->path;
    asset->gain.Set(Audio_SafeGain(record->gain), 0);
    asset->indexInGroup = record->indexInGroup;
    // Registration starts from 0 instead of the struct's default of -1; Prepare overwrites it when
    // it makes a buffer.
    asset->alBuffer = 0;
    asset->duration = record->duration;
    asset->groupId = record->groupId;
    // For a WAVE file the check below clears compressed but leaves fromFile set, so kind 1 ends as
    // fromFile only and Streamed() remains true.
    SetKindFlags(asset, record->kind);
    // A sound streamed from a file plays a RIFF WAVE file as WAV.
    if (asset->fromFile && Wav_IsWaveFile(asset->path.c_str())) asset->compressed = false;
    const int32_t slot = StoreAsset(asset);
    // StoreAsset has already deleted the asset here, so it must not be touched again. The group
    // has not seen it yet, which is why the group is told only after storing.
    if (slot < 0) return QZAL_Fail(QZAL_FAILED, "Audio index already contains asset data\n");
    if (AudioGroup* group = AudioGroupManager::Find(asset->groupId)) group->AddAsset(asset);
    *outId = slot;
    return QZAL_OK;
}

int32_t QZAL_AudioFind(const char* name, int32_t* outId)
{
    if (!name || !outId) return Audio_NullArgument();
    const auto it = g_tables.nameToSlot.find(name);
    if (it == g_tables.nameToSlot.end())
        return QZAL_Fail(QZAL_OUT_OF_RANGE, "Name did not map to an existing audio asset\n");
    *outId = it->second;
    return QZAL_OK;
}

int32_t QZAL_AudioGetName(int32_t id, const char** out)
{
    // An id without a name is not an error: the result is QZAL_OK with a null name. The pointer
    // leads into the name list and holds only until that list changes.
    if (!out) return Audio_NullArgument();
    *out = nullptr;
    // The same variable may be input and output because QueriedId takes its first argument by
    // value.
    if (const int32_t result = QueriedId(id, &id); result != QZAL_OK) return result;
    if (id >= 0 && static_cast<size_t>(id) < g_tables.names.size() && !g_tables.names[static_cast<size_t>(id)].empty())
        *out = g_tables.names[static_cast<size_t>(id)].c_str();
    return QZAL_OK;
}

int32_t QZAL_AudioGetPath(int32_t id, const char** out)
{
    if (!out) return Audio_NullArgument();
    // Any id as an asset-like id: an instance id names an asset-table slot.
    const AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return Audio_NoAsset();
    *out = asset->path.empty() ? nullptr : asset->path.c_str();
    return QZAL_OK;
}

int32_t QZAL_AudioGetDuration(int32_t id, float* out)
{
    if (!out) return Audio_NullArgument();
    const AudioAsset* asset = nullptr;
    if (const int32_t result = QueriedAsset(id, &asset); result != QZAL_OK) return result;
    *out = static_cast<float>(asset->duration);
    return QZAL_OK;
}

int32_t QZAL_AudioGetGroupId(int32_t id, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const AudioAsset* asset = nullptr;
    if (const int32_t result = QueriedAsset(id, &asset); result != QZAL_OK) return result;
    *out = asset->groupId;
    return QZAL_OK;
}

int32_t QZAL_AudioGetType(int32_t id, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    // Any id as an asset-like id: an instance id names an asset-table slot.
    const AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return Audio_NoAsset();
    *out = asset->fromFile ? 1 : 0;
    return QZAL_OK;
}

int32_t QZAL_AudioGetAssetCount(int32_t* out)
{
    if (!out) return Audio_NullArgument();
    // Free slots stay in the vectors as nulls and are subtracted: five slots with two nulls count
    // as 3.
    auto used = [](const std::vector<AudioAsset*>& slots) {
        return static_cast<int32_t>(slots.size()) - static_cast<int32_t>(std::count(slots.begin(), slots.end(), nullptr));
    };
    int32_t n = used(g_tables.assets);
    for (const std::vector<AudioAsset*>& slots : g_tables.runtime) n += used(slots);
    *out = n;
    return QZAL_OK;
}
