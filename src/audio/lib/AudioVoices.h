// Sound instances: the voice table (one source and one noise per voice),
// voice choice and stealing, the play path, instance controls and the
// end-of-playback records. Game thread only, except the tracker, which the
// mixer also feeds.
#pragma once

#include "audio/lib/GainRamp.h"

#include <cstdint>
#include <vector>

struct AudioAsset;
class AudioEmitter;
struct AudioMixerBus;

constexpr int32_t kInstanceBase = 400000;
constexpr float kFadingPriority = -3.4028235e38f;

// The options of one play.
struct SoundPlayParams {
    int32_t target = 0;  // 0 plain, 1 at a position, 2 on an emitter
    int32_t sound = -1;
    double priority = 0.0;
    bool loop = false;
    double gain = 1.0;
    double offset = -1.0;
    double pitch = 1.0;
    int32_t listenerMask = 1;
    float x = 0, y = 0, z = 0;
    float falloffReference = 0;
    float falloffMaximum = 0;
    float falloffFactor = 1.0f;
    int32_t emitter = -1;
};

struct PlaybackConfig {
    int32_t kind = 0;
    int32_t assetId = -1;
    AudioAsset* asset = nullptr;
    int32_t emitterIndex = -1;
    AudioEmitter* emitter = nullptr;
    float priority = 0;
    bool loop = false;
    float gain = 1.0f;
    float startOffset = -1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    float position[3] = {0, 0, 0};
    float referenceDistance = 0;
    float maxDistance = 0;
    float falloffFactor = 1.0f;

    static PlaybackConfig FromPlayParams(const SoundPlayParams& params);
    void SetAsset(int32_t id, int32_t emitterAt, float newPriority, bool newLoop);
    bool IsInvalid() const;
    // The new instance id, or -1.
    int32_t Play();
};

struct AudioNoise {
    bool active = false;
    bool stopping = false;
    bool streamed = false;
    int32_t voiceIndex = -1;
    int32_t instanceId = -1;
    int32_t assetId = -1;
    float priority = 0;
    GainRamp gain;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    float startOffset = -1.0f;
    bool loop = false;
    double loopStart = 0;
    double loopEnd = 0;
    AudioEmitter* emitter = nullptr;

    AudioNoise() = default;
    // Leaves its emitter's list.
    ~AudioNoise();
    AudioNoise(const AudioNoise&) = delete;
    AudioNoise& operator=(const AudioNoise&) = delete;

    int32_t Source() const;
    AudioAsset* Asset() const;
    void Init(const PlaybackConfig& config);
    void ConfigureSource(const PlaybackConfig& config);
    float ComputeGain() const;
    float ComputePitch() const;
    float GetStartOffset() const;
    AudioMixerBus* GetBus() const;
    bool Live() const { return active && !stopping && voiceIndex >= 0; }
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);
    void SetLoopState(bool on);
    double GetLoopStart() const { return Live() ? loopStart : 0; }
    double GetLoopEnd() const { return Live() ? loopEnd : 0; }
    bool GetLoopState() const { return Live() && loop; }
    double GetLoopEndOrDuration() const;
};

struct EndOfPlaybackRecord {
    int32_t instanceId;
    int32_t assetId;
    uint8_t wasStopped;
};

namespace PlaybackEndTracker {
void Create();
void Destroy();
bool Exists();
void OnStart(int32_t voice, int32_t instanceId, int32_t assetId);
void OnStop(int32_t voice);
// The mixer's ended lists, after it let go of the context lock: the
// abandoned sources' instances end as stopped.
void OnSourcesFinished(const std::vector<int32_t>& sourceIds, const std::vector<int32_t>& abandoned = {});
void Collect();
void FlushAll();
bool Pop(EndOfPlaybackRecord* out);
}  // namespace PlaybackEndTracker

// Voice set-up for start-up and shutdown: sources for n voices, the tracker.
void Audio_VoicesStart(int32_t count);
void Audio_VoicesShutdown();
int32_t Audio_VoiceCount();
// The source of voice i.
int32_t Audio_SourceName(int32_t voice);
std::vector<AudioNoise*>& Audio_Voices();
// Frees voices whose source stopped (the tick's sweep) and sets every live
// voice's gain (after the ramps moved).
void Audio_SweepVoices();
void Audio_UpdateVoiceGains();

AudioNoise* Audio_GetSoundSourceToPlay(int32_t assetId, float priority);
bool Audio_StartSoundNoise(AudioAsset* asset, AudioNoise* voice);
void Audio_StopSoundNoise(AudioNoise* voice, bool immediate);
void Audio_ReleaseSoundNoise(AudioNoise* voice);
// A decode that failed ends its instance as stopped.
void Audio_HandleFailedDecodingTask(int32_t instanceId);
bool Audio_NoiseIsPlaying(const AudioNoise* voice);
bool Audio_NoiseIsPaused(const AudioNoise* voice);
int32_t Audio_FalloffModel();

int32_t QZAL_AudioPlay(const SoundPlayParams* params, int32_t* outInstance);
int32_t QZAL_AudioStop(int32_t id);
int32_t QZAL_AudioStopAll(bool immediate);
int32_t QZAL_AudioPause(int32_t id);
int32_t QZAL_AudioResume(int32_t id);
int32_t QZAL_AudioPauseAll();
int32_t QZAL_AudioResumeAll();
int32_t QZAL_AudioIsPlaying(int32_t id, bool* out);
int32_t QZAL_AudioIsPaused(int32_t id, bool* out);
int32_t QZAL_AudioExists(int32_t id, bool* out);
int32_t QZAL_AudioSetGain(int32_t id, float gain, int32_t millis);
int32_t QZAL_AudioGetGain(int32_t id, float* out);
int32_t QZAL_AudioSetPitch(int32_t id, float pitch);
int32_t QZAL_AudioGetPitch(int32_t id, float* out);
int32_t QZAL_AudioSetListenerMask(int32_t id, uint32_t mask);
int32_t QZAL_AudioGetListenerMask(int32_t id, int32_t* out);
int32_t QZAL_AudioGetIdFromVoice(int32_t id, int32_t* out);
int32_t QZAL_AudioGetPlaybackPosition(int32_t id, float* out);
int32_t QZAL_AudioSetPlaybackPosition(int32_t id, float seconds);
int32_t QZAL_LoopGetStart(int32_t id, double* out);
int32_t QZAL_LoopGetEnd(int32_t id, double* out);
int32_t QZAL_LoopGetState(int32_t id, bool* out);
int32_t QZAL_LoopSetStart(int32_t id, double seconds);
int32_t QZAL_LoopSetEnd(int32_t id, double seconds);
int32_t QZAL_LoopSetState(int32_t id, bool on);
// At most kMaxVoices: every voice keeps a source that each mixed block
// visits, and from 64 voices on every two keep a 32 KB decode queue, so 4096
// voices already pin 64 MB; a script asking for billions ran the process
// out of memory.
constexpr int32_t kMaxVoices = 4096;
int32_t Audio_ClampVoiceCount(int32_t count);
int32_t QZAL_EngineSetNumVoices(int32_t count);
int32_t QZAL_EngineSetFalloffModel(int32_t model);
int32_t QZAL_PopEndOfPlaybackEvent(EndOfPlaybackRecord* out);
