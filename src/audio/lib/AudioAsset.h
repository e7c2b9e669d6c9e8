// Sound assets of the library: the asset record, the asset table with its
// name list and name map, and how an asset becomes playable. Main thread
// only, except `AudioAsset::Prepare`, which a group loader may run.
#pragma once

#include "audio/lib/GainRamp.h"

#include <cstdint>
#include <string>
#include <vector>

struct AudioNoise;

// What `QZAL_AudioRegister` receives.
struct QZAL_AudioRecord {
    const char* name;
    const char* path;  // null: none
    int32_t kind;
    float gain;
    int32_t groupId;
    int32_t indexInGroup;
    float duration;
};

struct AudioAsset {
    std::string name;
    GainRamp gain;
    float pitch = 1.0f;
    double loopStart = 0;
    double loopEnd = 0;
    const uint8_t* data = nullptr;  // an AUDO entry: u32 length, then the bytes
    int32_t indexInGroup = 0;
    int32_t alBuffer = -1;
    bool fromFile = false;
    bool compressed = false;
    bool decodeOnLoad = false;
    const uint8_t* compressedData = nullptr;
    int32_t compressedSize = 0;
    std::string path;
    double duration = -1;
    float startOffset = 0;
    int32_t groupId = 0;
    // Buffer sounds: the engine buffer the bytes came from.
    int32_t sourceBuffer = -1;
    int32_t channels = 1;
    // Play queues: the layout of what is queued, whether released buffers
    // are reported, and the voice that plays them.
    bool isQueue = false;
    int32_t sampleRate = 0;
    int32_t queueFormat = 0;    // 1 unsigned 8-bit, else signed 16-bit
    int32_t queueChannels = 0;  // 1 stereo, else mono
    bool queueEvents = false;
    AudioNoise* queueVoice = nullptr;

    // Streamed: its voices are fed by decoders instead of one buffer.
    bool Streamed() const { return fromFile || compressed; }
    void Prepare();
};

constexpr int32_t kAudioTableSpan = 100000;
enum AudioTableKind : int32_t {
    AUDIO_TABLE_ASSETS = 0,
    AUDIO_TABLE_BUFFER_SOUNDS = 1,
    AUDIO_TABLE_QUEUES = 2,
    AUDIO_TABLE_STREAMS = 3,
};

inline bool Audio_IsQueueId(int32_t id)
{
    return static_cast<uint32_t>(id) - 2u * kAudioTableSpan < static_cast<uint32_t>(kAudioTableSpan);
}

// The asset an asset-like id names (any of the four tables), or null.
AudioAsset* Audio_ResolveAsset(int32_t id);
// The failure of an id that names no asset (code 5 with its message).
int32_t Audio_NoAsset();
// The asset table, slot = id; null entries are free slots.
std::vector<AudioAsset*>& Audio_AssetTable();
// The tables of sounds made at run time (buffer sounds, queues, streams).
std::vector<AudioAsset*>& Audio_RuntimeTable(AudioTableKind kind);
// Puts the asset in the table's first free slot, else appends; its id.
int32_t Audio_StoreRuntime(AudioTableKind kind, AudioAsset* asset);
// Deletes the asset of an id of a run-time table (its AL buffer with it)
// and frees its slot.
void Audio_DeleteRuntime(int32_t id);

int32_t QZAL_AudioRegister(const QZAL_AudioRecord* record, int32_t* outId);
int32_t QZAL_AudioFind(const char* name, int32_t* outId);
int32_t QZAL_AudioGetName(int32_t id, const char** out);
int32_t QZAL_AudioGetPath(int32_t id, const char** out);
int32_t QZAL_AudioGetDuration(int32_t id, float* out);
int32_t QZAL_AudioGetGroupId(int32_t id, int32_t* out);
int32_t QZAL_AudioGetType(int32_t id, int32_t* out);
int32_t QZAL_AudioGetAssetCount(int32_t* out);

// Decodes the asset's whole Ogg Vorbis data into a new buffer; 0 on failure.
int32_t DecodeMemoryStream(AudioAsset* asset);
void FreeALBuffer(AudioAsset* asset);
// Deletes every asset of the four tables and empties them, the name list
// and map.
void Audio_FreeAssets();
