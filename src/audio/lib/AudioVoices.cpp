// The voice table and the instance entry points.
#include "audio/lib/AudioVoices.h"

#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/RuntimeSounds.h"
#include "audio/lib/SyncGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Each entry is one AL source, and its position is the voice's index. Voices are added to g_voices
// only as plays need them, so that list is never longer than this one while sources exist, and
// voiceIndex must stay equal to the voice's place in both.
std::vector<int32_t> g_sourceNames;
std::vector<AudioNoise*> g_voices;
// The last count asked for, after clamping. QZAL_EngineSetNumVoices compares against it to skip a
// rebuild that would change nothing.
int32_t g_voiceCount = 128;
int32_t g_falloffModel = 0;

int32_t NoInstance() { return QZAL_Fail(QZAL_UNKNOWN_INSTANCE, "Index did not map to an existing sound instance\n"); }
int32_t AssetGone() { return QZAL_Fail(QZAL_FAILED, "Sound instance did not map to a valid audio asset\n"); }
int32_t NoQueueLoops() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Audio queues do not support looping operations\n"); }

void CheckVoicesAL(const char* action, const char* function) { CheckALError(action, kAudioMainUnit, function, __LINE__); }

// One id space serves both kinds: ids from kInstanceBase up name a single playback, everything
// below is treated as an asset id. The entry points branch on this before any lookup.
bool IsInstance(int32_t id) { return id >= kInstanceBase; }
bool IsQueue(int32_t id) { return Audio_IsQueueId(id); }

// The live voice of an instance; a fading one is no longer found.
AudioNoise* FindInstance(int32_t id)
{
    for (AudioNoise* voice : g_voices)
        if (voice->active && !voice->stopping && voice->instanceId == id) return voice;
    return nullptr;
}

int32_t SourceState(const AudioNoise* voice, const char* function)
{
    int32_t state = 0;
    qzalGetSourcei(voice->Source(), AL_SOURCE_STATE, &state);
    CheckVoicesAL("Getting source state", function);
    return state;
}

// An idle queue voice that still has buffers on its source is not free, because those buffers wait
// there for the queue's next play. Handing it to another sound would lose them.
bool IsFree(const AudioNoise* voice)
{
    if (voice->active || voice->stopping) return false;
    if (!IsQueue(voice->assetId)) return true;
    int32_t queued = 0;
    qzalGetSourcei(voice->Source(), AL_BUFFERS_QUEUED, &queued);
    CheckVoicesAL("Getting buffers queued", "Audio_GetSoundSourceToPlay");
    return queued <= 0;
}

// Finds the voice with the lowest priority strictly below the new sound's, or null. With priority
// 5 against voices of 3, 1 and 4, the threshold drops to 3, then 1, and the voice at 4 is passed
// over. Equal priority never steals, the first of several equals wins, and a streamed voice is
// given up only to another streamed sound.
AudioNoise* Steal(float priority, bool newIsStreamed)
{
    AudioNoise* choice = nullptr;
    float threshold = priority;
    for (AudioNoise* voice : g_voices) {
        if (!(threshold > voice->priority) || (voice->streamed && !newIsStreamed)) continue;
        choice = voice;
        threshold = voice->priority;
    }
    return choice;
}

// Visits idle and fading voices too, since a released voice keeps its assetId until it is used
// again. The callback must check active and stopping itself where that matters.
template <typename F>
void ForAsset(int32_t id, F&& f)
{
    for (AudioNoise* voice : g_voices)
        if (voice->assetId == id) f(voice);
}

void Audio_CreateSources(int32_t n)
{
    // The table is sized even for a count of zero, so Audio_VoiceCount follows the request and no
    // voice can then be created.
    g_sourceNames.assign(static_cast<size_t>(n), 0);
    if (n > 0) qzalGenSources(n, g_sourceNames.data());
    CheckVoicesAL("Generating sources", "Audio_CreateSources");
}

void DeleteSources(const char* function)
{
    if (!g_sourceNames.empty()) qzalDeleteSources(static_cast<int32_t>(g_sourceNames.size()), g_sourceNames.data());
    CheckVoicesAL("Deleting sources", function);
    // Emptying the table makes Audio_VoiceCount answer zero until Audio_CreateSources runs again,
    // so no new voice can be made in between.
    g_sourceNames.clear();
}

void DeleteVoices()
{
    // Queue assets hold a plain pointer to their voice. It has to be cleared before the voices are
    // deleted, or it would dangle.
    for (AudioAsset* queue : Audio_RuntimeTable(AUDIO_TABLE_QUEUES))
        if (queue) queue->queueVoice = nullptr;
    for (AudioNoise* voice : g_voices) {
        voice->gain.Leave();
        delete voice;
    }
    g_voices.clear();
}

// Skips idle and fading voices, so it may be called through ForAsset without a check by the
// caller.
void SetGainNow(AudioNoise* voice)
{
    if (!voice->active || voice->stopping || voice->voiceIndex < 0) return;
    qzalSourcef(voice->Source(), AL_GAIN, voice->ComputeGain());
    CheckVoicesAL("Setting source gain", "QZAL_AudioSetGain");
}

// Has no state check of its own, unlike SetGainNow. Callers must pass a voice that is active and
// not fading.
void SetPitchNow(AudioNoise* voice)
{
    qzalSourcef(voice->Source(), AL_PITCH, voice->ComputePitch());
    CheckVoicesAL("Setting source pitch", "QZAL_AudioSetPitch");
}

}  // namespace

// Brings any count into 0 to kMaxVoices. A negative count becomes 0 silently, while one that is
// too large is cut with a warning.
int32_t Audio_ClampVoiceCount(int32_t count)
{
    if (count <= kMaxVoices) return std::max(count, 0);
    QZAL_LOG(QZAL_LOG_WARNING, "Warning: %d audio channels are more than the %d that can be held\n", count, kMaxVoices);
    return kMaxVoices;
}

void Audio_VoicesStart(int32_t count)
{
    g_voiceCount = Audio_ClampVoiceCount(count);
    Audio_CreateSources(g_voiceCount);
    PlaybackEndTracker::Create();
}

// The order matters: stopping needs live sources and still reports to PlaybackEndTracker, so both
// outlast QZAL_AudioStopAll, and the tracker goes last.
void Audio_VoicesShutdown()
{
    QZAL_AudioStopAll(true);
    DeleteSources("Audio_DeleteSources");
    DeleteVoices();
    PlaybackEndTracker::Destroy();
}

int32_t Audio_VoiceCount() { return static_cast<int32_t>(g_sourceNames.size()); }
// Does no range check: the index must be from 0 to Audio_VoiceCount() - 1.
int32_t Audio_SourceName(int32_t voice) { return g_sourceNames[static_cast<size_t>(voice)]; }
std::vector<AudioNoise*>& Audio_Voices() { return g_voices; }
int32_t Audio_FalloffModel() { return g_falloffModel; }

// Returns voices whose source has come to a stop to the free pool. This covers sounds that ran to
// their end and also fades begun by Audio_StopSoundNoise, because a fading voice stays active
// until its source stops.
void Audio_SweepVoices()
{
    for (AudioNoise* voice : g_voices)
        if (voice->active && SourceState(voice, "QZAL_Tick") == AL_STOPPED) Audio_ReleaseSoundNoise(voice);
}

// Carries gain changes over time to the sources, as QZAL_AudioSetGain writes at once only when
// millis is 0. Fading voices are left out here as well.
void Audio_UpdateVoiceGains()
{
    for (AudioNoise* voice : g_voices)
        if (voice->active && !voice->stopping) {
            qzalSourcef(voice->Source(), AL_GAIN, voice->ComputeGain());
            CheckVoicesAL("Setting source gain", "QZAL_Tick");
        }
}

namespace {

// The voice a queue's buffers wait on: the first that is not fading out.
AudioNoise* FindQueueVoice(int32_t id)
{
    for (AudioNoise* voice : g_voices)
        if (voice->assetId == id && !voice->stopping) return voice;
    return nullptr;
}

}  // namespace

// Tries four ways in turn: the voice a queue already owns, a free voice, a new voice while sources
// remain, and last a stolen one. Returns null when the asset is unknown, the queue is already
// playing, or no voice has a low enough priority.
AudioNoise* Audio_GetSoundSourceToPlay(int32_t assetId, float priority)
{
    const AudioAsset* asset = Audio_ResolveAsset(assetId);
    if (!asset) return nullptr;
    if (AudioNoise* voice = asset->isQueue ? FindQueueVoice(assetId) : nullptr) {
        // A queue has to reuse the voice that holds its buffers. Paused and waiting count as
        // playing here, so a paused queue cannot be started a second time.
        if (!Audio_NoiseIsPlaying(voice)) return voice;
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Can only play one instance of each audio queue\n");
        return nullptr;
    }
    for (AudioNoise* voice : g_voices)
        if (IsFree(voice)) return voice;
    if (static_cast<int32_t>(g_voices.size()) < Audio_VoiceCount()) {
        auto* voice = new AudioNoise;
        // The index is read before the push, so it equals the position the voice is about to take
        // and the source it will use.
        voice->voiceIndex = static_cast<int32_t>(g_voices.size());
        g_voices.push_back(voice);
        return voice;
    }
    AudioNoise* victim = Steal(priority, asset->Streamed());
    // The stop is immediate because the caller sets the voice up again right away. For a queue
    // voice it also hands back the buffers still held.
    if (victim) Audio_StopSoundNoise(victim, true);
    return victim;
}

namespace {

void PlaySource(const AudioNoise* voice)
{
    qzalSourcePlay(voice->Source());
    CheckVoicesAL("Playing source", "Audio_StartSoundNoise");
}

// A decoder feeds the voice; its source waits until the first block came.
bool StartStreamed(AudioAsset* asset, AudioNoise* voice)
{
    // Without a pool there is nowhere to put decoded blocks, so the start fails before any task is
    // made.
    BufferQueuePool* pool = AudioEngine_Pool();
    if (!pool) return false;
    AudioEngine_AddDecodeTask(DecodeTask::ForVoice(*pool, asset, voice));
    PlaySource(voice);
    return true;
}

// A queue plays what was queued on its voice and not yet played.
bool StartQueue(AudioNoise* voice)
{
    int32_t queued = 0, processed = 0;
    qzalGetSourcei(voice->Source(), AL_BUFFERS_QUEUED, &queued);
    CheckVoicesAL("Getting buffers queued", "Audio_StartSoundNoise");
    qzalGetSourcei(voice->Source(), AL_BUFFERS_PROCESSED, &processed);
    CheckVoicesAL("Getting buffers processed", "Audio_StartSoundNoise");
    // Processed buffers still count as queued until they are taken off, so only the difference is
    // left to play. With 3 queued and 3 processed nothing remains and the start fails; with 3 and
    // 1, two buffers play.
    if (queued - processed <= 0) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Audio queue has no queued buffers\n");
        return false;
    }
    QZOpenAL_SetListenerMask(static_cast<uint32_t>(voice->listenerMask));
    PlaySource(voice);
    return true;
}

// Only names the buffer and starts the source; it does not attach the one to the other. An asset
// without an AL buffer fails here.
bool StartStatic(AudioAsset* asset, AudioNoise* voice)
{
    if (asset->alBuffer <= 0) return false;
    qzalBufferName(asset->alBuffer, asset->name.c_str());
    CheckVoicesAL("Setting source buffer name", "Audio_StartSoundNoise");
    PlaySource(voice);
    return true;
}

}  // namespace

// Starts an already initialised voice by the kind of its asset, testing for a queue before
// streaming. active is set only after a successful start, so a failed voice is not marked as
// playing.
bool Audio_StartSoundNoise(AudioAsset* asset, AudioNoise* voice)
{
    const bool started = asset->isQueue      ? StartQueue(voice)
                         : asset->Streamed() ? StartStreamed(asset, voice)
                                             : StartStatic(asset, voice);
    if (!started) {
        // A voice that did not start must not stay listed with its emitter.
        if (voice->emitter) voice->emitter->RemoveNoise(voice);
        return false;
    }
    // Steal and Audio_StopSoundNoise read this flag later, to protect streamed voices and to know
    // whether a decoder needs a stop message.
    voice->streamed = asset->Streamed();
    voice->active = true;
    return true;
}

// Takes an instance id and not a voice, so a failure that arrives after the voice was released,
// reused or set fading finds nothing and is ignored. Otherwise it ends the voice at once, without
// a DECODE_STOP message.
void Audio_HandleFailedDecodingTask(int32_t instanceId)
{
    AudioNoise* voice = FindInstance(instanceId);
    if (!voice) return;
    PlaybackEndTracker::OnStop(voice->voiceIndex);
    qzalSourceStop(voice->Source());
    CheckVoicesAL("Stopping source", "HandleFailedDecodingTask");
    QZOpenAL_ForgetEnded(voice->Source());
    Audio_ReleaseSoundNoise(voice);
}

// Makes the voice reusable but leaves its source, assetId and instanceId as they are. Callers stop
// or empty the source first, or have seen that it stopped.
void Audio_ReleaseSoundNoise(AudioNoise* voice)
{
    voice->active = false;
    voice->stopping = false;
    if (voice->emitter) voice->emitter->RemoveNoise(voice);
}

// Ends a voice at once or by a fade. Null, an idle voice that is no queue, and a second fade
// request are ignored, while an immediate stop may still cut short a running fade.
void Audio_StopSoundNoise(AudioNoise* voice, bool immediate)
{
    if (!voice || (!voice->active && !IsQueue(voice->assetId)) || (!immediate && voice->stopping)) return;
    // Both notices go out only on the first stop, so cutting a fade short does not repeat them.
    // Queues are left out because PlaybackConfig::Play never reports their start.
    if (!voice->stopping && !IsQueue(voice->assetId)) PlaybackEndTracker::OnStop(voice->voiceIndex);
    if (!voice->stopping && voice->streamed) AudioEngine_PostDecodeMessage(voice->instanceId, {DECODE_STOP, 1.0});
    if (immediate && IsQueue(voice->assetId)) {
        // Also a queue that never played hands back what it holds.
        Audio_UnqueueAll(voice, "Audio_StopSoundNoise");
        Audio_ReleaseSoundNoise(voice);
        return;
    }
    if (immediate) {
        qzalSourceStop(voice->Source());
        CheckVoicesAL("Stopping source", "Audio_StopSoundNoise");
        QZOpenAL_ForgetEnded(voice->Source());
        Audio_ReleaseSoundNoise(voice);
        return;
    }
    uint8_t done = 0;
    qzalSourceFadeOut(voice->Source(), &done);
    CheckVoicesAL("Fading source", "Audio_StopSoundNoise");
    // The fade may already be over when the call returns, for which the voice is released here and
    // not left for the sweep.
    if (done) {
        QZOpenAL_ForgetEnded(voice->Source());
        Audio_ReleaseSoundNoise(voice);
        return;
    }
    // From here FindInstance no longer returns the voice, so its id counts as gone for callers
    // although sound may still be heard. Audio_SweepVoices releases an active voice once its
    // source stops, and until then a new sound competes with it at kFadingPriority.
    voice->stopping = true;
    voice->priority = kFadingPriority;
}

// Paused and waiting sources count as playing: the voice is still in use. Null is answered with
// false, so callers may pass the result of FindInstance directly.
bool Audio_NoiseIsPlaying(const AudioNoise* voice)
{
    if (!voice || !voice->active) return false;
    const int32_t state = SourceState(voice, "Audio_NoiseIsPlaying");
    return state == AL_PLAYING || state == AL_PAUSED || state == AL_WAITING;
}

bool Audio_NoiseIsPaused(const AudioNoise* voice)
{
    if (!voice || !voice->active) return false;
    const int32_t state = SourceState(voice, "Audio_NoiseIsPaused");
    if (state == AL_PAUSED) return true;
    // A waiting source does not show whether it was paused in the meantime, so its saved state
    // decides.
    if (state != AL_WAITING) return false;
    int32_t saved = 0;
    qzalGetSourcei(voice->Source(), AL_SAVED_STATE, &saved);
    CheckVoicesAL("Getting source pending state", "Audio_NoiseIsPaused");
    return saved == AL_PAUSED;
}

// Gets a voice, fills it from this config and starts it, in that order, because the start
// functions read fields of the voice. Any failure gives -1, and the tracker hears only of sounds
// that did start.
int32_t PlaybackConfig::Play()
{
    if (IsInvalid()) return -1;
    AudioNoise* voice = Audio_GetSoundSourceToPlay(assetId, priority);
    if (!voice) return -1;
    voice->Init(*this);
    if (!Audio_StartSoundNoise(asset, voice)) return -1;
    if (!IsQueue(assetId)) PlaybackEndTracker::OnStart(voice->voiceIndex, voice->instanceId, assetId);
    return voice->instanceId;
}

int32_t QZAL_AudioPlay(const SoundPlayParams* params, int32_t* outInstance)
{
    if (!params || !outInstance) return Audio_NullArgument();
    *outInstance = -1;
    // The position is checked only for target 1. The result was set to -1 before this, so an early
    // return leaves no stale id.
    if (params->target == 1 && !Audio_AllFitFloat(params->x, params->y, params->z)) return Audio_NotFinite();
    *outInstance = PlaybackConfig::FromPlayParams(*params).Play();
    // Reports success even when no voice could be had; the caller learns of that from an instance
    // id of -1.
    return QZAL_OK;
}

// Stops with a fade. An id that matches nothing is no error, since Audio_StopSoundNoise ignores
// null and ForAsset then visits no voice.
int32_t QZAL_AudioStop(int32_t id)
{
    if (IsInstance(id)) Audio_StopSoundNoise(FindInstance(id), false);
    else ForAsset(id, [](AudioNoise* v) { Audio_StopSoundNoise(v, false); });
    return QZAL_OK;
}

int32_t QZAL_AudioStopAll(bool immediate)
{
    for (AudioNoise* voice : g_voices) Audio_StopSoundNoise(voice, immediate);
    return QZAL_OK;
}

namespace {

void PauseVoice(AudioNoise* voice)
{
    if (!voice->active || voice->stopping) return;
    qzalSourcePause(voice->Source());
    CheckVoicesAL("Pausing source", "Audio_PauseSoundNoise");
}

void ResumeVoice(AudioNoise* voice)
{
    if (!voice->active || voice->stopping) return;
    // The mask is set again before the source plays, as in StartQueue, so the voice resumes with
    // its own listeners.
    QZOpenAL_SetListenerMask(static_cast<uint32_t>(voice->listenerMask));
    qzalSourcePlay(voice->Source());
    CheckVoicesAL("Getting source state", "Audio_ResumeSoundNoise");
}

// An unknown instance is an error, but an asset id returns QZAL_OK even if no voice plays it. The
// action is also run on idle and fading voices of the asset, so it must check for them.
int32_t OnInstanceOrAsset(int32_t id, void (*action)(AudioNoise*))
{
    if (!IsInstance(id)) {
        ForAsset(id, action);
        return QZAL_OK;
    }
    AudioNoise* voice = FindInstance(id);
    if (!voice) return NoInstance();
    action(voice);
    return QZAL_OK;
}

}  // namespace

int32_t QZAL_AudioPause(int32_t id) { return OnInstanceOrAsset(id, PauseVoice); }
int32_t QZAL_AudioResume(int32_t id) { return OnInstanceOrAsset(id, ResumeVoice); }

int32_t QZAL_AudioPauseAll()
{
    SyncGroup_PauseAll();
    for (AudioNoise* voice : g_voices) PauseVoice(voice);
    return QZAL_OK;
}

int32_t QZAL_AudioResumeAll()
{
    SyncGroup_ResumeAll();
    for (AudioNoise* voice : g_voices) ResumeVoice(voice);
    return QZAL_OK;
}

int32_t QZAL_AudioIsPlaying(int32_t id, bool* out)
{
    if (!out) return Audio_NullArgument();
    *out = false;
    // An instance that has ended gives false with QZAL_OK, whereas QZAL_AudioIsPaused fails for
    // it. For an asset, one playing voice that is not fading is enough.
    if (IsInstance(id)) *out = Audio_NoiseIsPlaying(FindInstance(id));
    else ForAsset(id, [out](AudioNoise* v) { *out = *out || (!v->stopping && Audio_NoiseIsPlaying(v)); });
    return QZAL_OK;
}

int32_t QZAL_AudioIsPaused(int32_t id, bool* out)
{
    if (!out) return Audio_NullArgument();
    *out = false;
    if (!IsInstance(id)) {
        ForAsset(id, [out](AudioNoise* v) { *out = *out || (!v->stopping && Audio_NoiseIsPaused(v)); });
        return QZAL_OK;
    }
    AudioNoise* voice = FindInstance(id);
    if (!voice) return NoInstance();
    *out = Audio_NoiseIsPaused(voice);
    return QZAL_OK;
}

// An instance exists while it plays, waits or is paused; an asset exists while its id resolves,
// whether or not it is heard.
int32_t QZAL_AudioExists(int32_t id, bool* out)
{
    if (!out) return Audio_NullArgument();
    *out = IsInstance(id) ? Audio_NoiseIsPlaying(FindInstance(id)) : Audio_ResolveAsset(id) != nullptr;
    return QZAL_OK;
}

int32_t QZAL_AudioSetGain(int32_t id, float gain, int32_t millis)
{
    gain = Audio_SafeGain(gain);
    if (!IsInstance(id)) {
        AudioAsset* asset = Audio_ResolveAsset(id);
        if (!asset) return Audio_NoAsset();
        asset->gain.Set(gain, millis);
        // Only a change without a ramp is written to the sources here. Otherwise the new gain
        // reaches them through Audio_UpdateVoiceGains.
        if (millis == 0) ForAsset(id, SetGainNow);
        return QZAL_OK;
    }
    AudioNoise* voice = FindInstance(id);
    if (!voice) return NoInstance();
    voice->gain.Set(gain, millis);
    if (millis == 0) SetGainNow(voice);
    return QZAL_OK;
}

namespace {

// Reads one value of a playing instance or, for an asset id, of the asset;
// `field` takes either and answers the value.
template <class Field>
int32_t GetOfInstanceOrAsset(int32_t id, float* out, Field field)
{
    if (!out) return Audio_NullArgument();
    if (IsInstance(id)) {
        const AudioNoise* voice = FindInstance(id);
        if (!voice) return NoInstance();
        *out = field(*voice);
        return QZAL_OK;
    }
    const AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return Audio_NoAsset();
    *out = field(*asset);
    return QZAL_OK;
}

}  // namespace

int32_t QZAL_AudioGetGain(int32_t id, float* out)
{
    // The lambda is generic because voices and assets both have a gain with a current value.
    // During a ramp this is the value reached so far, not the one asked for.
    return GetOfInstanceOrAsset(id, out, [](const auto& owner) { return owner.gain.current; });
}

int32_t QZAL_AudioSetPitch(int32_t id, float pitch)
{
    constexpr float kLeast = std::numeric_limits<float>::min();
    // Zero, negative values and NaN all become the smallest positive normal float, so the stored
    // pitch is always above zero. The negated comparison is what catches NaN, for which every
    // ordering test is false.
    if (!(pitch >= kLeast)) pitch = kLeast;
    if (IsInstance(id)) {
        AudioNoise* voice = FindInstance(id);
        if (!voice) return NoInstance();
        voice->pitch = pitch;
        SetPitchNow(voice);
        return QZAL_OK;
    }
    AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return Audio_NoAsset();
    asset->pitch = pitch;
    ForAsset(id, [](AudioNoise* v) {
        // ForAsset also yields idle voices, whose pitch must not be touched, and SetPitchNow does
        // not check.
        if (v->active && !v->stopping) SetPitchNow(v);
    });
    return QZAL_OK;
}

int32_t QZAL_AudioGetPitch(int32_t id, float* out)
{
    return GetOfInstanceOrAsset(id, out, [](const auto& owner) { return owner.pitch; });
}

// Works on instances only; an asset id is answered as an unknown instance. The mask is kept in the
// voice because ResumeVoice applies it again.
int32_t QZAL_AudioSetListenerMask(int32_t id, uint32_t mask)
{
    AudioNoise* voice = IsInstance(id) ? FindInstance(id) : nullptr;
    if (!voice) return NoInstance();
    voice->listenerMask = static_cast<int32_t>(mask);
    qzalSourceListenerMask(voice->Source(), mask);
    CheckVoicesAL("Setting source listener mask", "QZAL_AudioSetListenerMask");
    return QZAL_OK;
}

int32_t QZAL_AudioGetListenerMask(int32_t id, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    if (!IsInstance(id)) return QZAL_OK;
    const AudioNoise* voice = FindInstance(id);
    if (!voice) return NoInstance();
    *out = voice->listenerMask;
    return QZAL_OK;
}

int32_t QZAL_AudioGetIdFromVoice(int32_t id, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    const AudioNoise* voice = IsInstance(id) ? FindInstance(id) : nullptr;
    if (!voice) return NoInstance();
    *out = voice->assetId;
    return QZAL_OK;
}

int32_t QZAL_AudioGetPlaybackPosition(int32_t id, float* out)
{
    if (!out) return Audio_NullArgument();
    const AudioNoise* voice = nullptr;
    if (IsInstance(id)) {
        voice = FindInstance(id);
    } else if (id >= 0) {
        // An asset has no running position, so it answers with the offset at which its playback is
        // set to begin. A negative id skips this branch and ends as an unknown instance.
        const AudioAsset* asset = Audio_ResolveAsset(id);
        if (!asset) return Audio_NoAsset();
        *out = asset->startOffset;
        return QZAL_OK;
    }
    if (!voice) return NoInstance();
    const AudioAsset* asset = voice->Asset();
    if (!asset) return AssetGone();
    // A waiting source has no useful offset yet, so the intended start is reported. A voice offset
    // of -1 means none was set: with -1 on the voice and 2.5 on the asset, the answer is 2.5.
    if (SourceState(voice, "QZAL_AudioGetPlaybackPosition") != AL_WAITING) {
        qzalGetSourcef(voice->Source(), AL_SEC_OFFSET, out);
        CheckVoicesAL("Getting source offset", "QZAL_AudioGetPlaybackPosition");
    } else {
        *out = voice->startOffset != -1.0f ? voice->startOffset : asset->startOffset;
    }
    return QZAL_OK;
}

int32_t QZAL_AudioSetPlaybackPosition(int32_t id, float seconds)
{
    // Written as a negation so that NaN, like a negative value, becomes 0.
    if (!(seconds >= 0)) seconds = 0;
    if (!IsInstance(id)) {
        if (IsQueue(id)) return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Audio queues do not support seek operations\n");
        AudioAsset* asset = Audio_ResolveAsset(id);
        if (!asset) return Audio_NoAsset();
        // The position must lie strictly before the end: with a duration of 10, seeking to 10 is
        // refused. An asset whose duration is 0 refuses even position 0.
        if (!(asset->duration > seconds))
            return QZAL_Fail(QZAL_OUT_OF_RANGE, "Audio playback position cannot be greater than its duration\n");
        asset->startOffset = seconds;
        return QZAL_OK;
    }
    AudioNoise* voice = FindInstance(id);
    if (!voice) return NoInstance();
    if (!voice->Asset()) return AssetGone();
    // Kept so that QZAL_AudioGetPlaybackPosition can answer with the new position while the source
    // is waiting.
    voice->startOffset = seconds;
    if (voice->streamed) {
        // What was decoded for the old position is dropped before the decoder is told to seek;
        // otherwise it would still be heard first.
        qzalSourceFlush(voice->Source());
        CheckVoicesAL("Invalidating source buffers", "QZAL_AudioSetPlaybackPosition");
        AudioEngine_PostDecodeMessage(voice->instanceId, {DECODE_SEEK, seconds});
        return QZAL_OK;
    }
    qzalSourcef(voice->Source(), AL_SEC_OFFSET, seconds);
    CheckVoicesAL("Setting source offset", "QZAL_AudioSetPlaybackPosition");
    return QZAL_OK;
}

namespace {

// The voice for a loop operation on an instance, or the failing code.
int32_t LoopVoice(int32_t id, AudioNoise** out)
{
    *out = IsInstance(id) ? FindInstance(id) : nullptr;
    if (!*out) return NoInstance();
    if (!(*out)->Asset()) return AssetGone();
    if (IsQueue((*out)->assetId)) return NoQueueLoops();
    return QZAL_OK;
}

int32_t LoopAsset(int32_t id, AudioAsset** out)
{
    *out = Audio_ResolveAsset(id);
    if (!*out) return Audio_NoAsset();
    if (IsQueue(id)) return NoQueueLoops();
    // Loop points are clipped against the duration, so one that is zero, negative or NaN is
    // refused here.
    if (!((*out)->duration > 0)) return QZAL_Fail(QZAL_FAILED, "Audio asset did not have a valid duration\n");
    return QZAL_OK;
}

void SetAssetLoopEnd(AudioAsset* asset, double x)
{
    // For x of 0 or less the lower bound is 0 and not loopStart, so a loop end of 0 can be stored
    // at any time; SetAssetLoopStart reads it as the end of the asset. With loopStart 3, an x of 2
    // is raised to 3. With duration 10, an x of 12 is cut to 10.
    const double lo = x <= 0 ? 0 : asset->loopStart;
    const double du = asset->duration > 0 ? asset->duration : 0;
    double v = x > lo ? x : lo;
    if (v != x) {
        QZAL_LOG(QZAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, v, lo);
    } else {
        v = x > du ? du : x;
        if (v != x)
            QZAL_LOG(QZAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                     x, v);
    }
    asset->loopEnd = v;
}

void SetAssetLoopStart(AudioAsset* asset, double x)
{
    double v = x > 0 ? x : 0;
    if (v != x) {
        QZAL_LOG(QZAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else {
        // The upper bound is the loop end, or the duration when no loop end is set. With duration
        // 10 and loopEnd 0, a start of 12 becomes 10; with loopEnd 4, a start of 6 becomes 4.
        const double e = asset->duration < 0 ? 0 : asset->loopEnd <= 0 ? asset->duration : asset->loopEnd;
        v = e < x ? e : x;
        if (v != x)
            QZAL_LOG(QZAL_LOG_WARNING,
                     "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, v,
                     e);
    }
    asset->loopStart = v;
}

int32_t GetLoopPoint(int32_t id, double* out, bool end)
{
    if (!out) return Audio_NullArgument();
    if (IsInstance(id)) {
        const AudioNoise* voice = FindInstance(id);
        if (!voice) return NoInstance();
        *out = end ? voice->GetLoopEnd() : voice->GetLoopStart();
        return QZAL_OK;
    }
    const AudioAsset* asset = Audio_ResolveAsset(id);
    if (!asset) return Audio_NoAsset();
    *out = end ? asset->loopEnd : asset->loopStart;
    return QZAL_OK;
}

int32_t SetLoopPoint(int32_t id, double seconds, bool end)
{
    if (IsInstance(id)) {
        AudioNoise* voice = nullptr;
        // The pattern relies on QZAL_OK being zero: any other code ends the call here.
        if (const int32_t code = LoopVoice(id, &voice)) return code;
        if (end) voice->SetLoopEnd(seconds);
        else voice->SetLoopStart(seconds);
        return QZAL_OK;
    }
    AudioAsset* asset = nullptr;
    if (const int32_t code = LoopAsset(id, &asset)) return code;
    if (end) SetAssetLoopEnd(asset, seconds);
    else SetAssetLoopStart(asset, seconds);
    // Voices receive the value as the asset stored it, after clipping, and not the caller's
    // number. All voices of the asset get it, idle and fading ones included.
    const double value = end ? asset->loopEnd : asset->loopStart;
    ForAsset(id, [end, value](AudioNoise* v) {
        if (end) v->SetLoopEnd(value);
        else v->SetLoopStart(value);
    });
    return QZAL_OK;
}

}  // namespace

int32_t QZAL_LoopGetStart(int32_t id, double* out) { return GetLoopPoint(id, out, false); }
int32_t QZAL_LoopGetEnd(int32_t id, double* out) { return GetLoopPoint(id, out, true); }
int32_t QZAL_LoopSetStart(int32_t id, double seconds) { return SetLoopPoint(id, seconds, false); }
int32_t QZAL_LoopSetEnd(int32_t id, double seconds) { return SetLoopPoint(id, seconds, true); }

int32_t QZAL_LoopGetState(int32_t id, bool* out)
{
    if (!out) return Audio_NullArgument();
    const AudioNoise* voice = IsInstance(id) ? FindInstance(id) : nullptr;
    if (!voice) return NoInstance();
    *out = voice->GetLoopState();
    return QZAL_OK;
}

// Takes instances only. LoopVoice also turns away queues and voices whose asset is gone.
int32_t QZAL_LoopSetState(int32_t id, bool on)
{
    AudioNoise* voice = nullptr;
    if (const int32_t code = LoopVoice(id, &voice)) return code;
    voice->SetLoopState(on);
    return QZAL_OK;
}

// Changing the count ends all sound and rebuilds the sources; nothing is resumed afterwards. The
// count is clamped before it is compared, so two requests above kMaxVoices do not cause two
// rebuilds.
int32_t QZAL_EngineSetNumVoices(int32_t count)
{
    const int32_t n = Audio_ClampVoiceCount(count);
    if (n == g_voiceCount) return QZAL_OK;
    QZAL_LOG(QZAL_LOG_NOTE, "Setting audio channel count to %d\n", n);
    // Groups keep pointers to the voices about to go.
    SyncGroup_ForceStopAll();
    // Stopping comes before deletion because it works on the sources and voices that go next.
    QZAL_AudioStopAll(true);
    g_voiceCount = n;
    AudioEngine_SetVoiceCount(n);
    DeleteSources("QZAL_EngineSetNumVoices");
    DeleteVoices();
    PlaybackEndTracker::FlushAll();
    // Only sources are made here. The voices come back one at a time in
    // Audio_GetSoundSourceToPlay.
    Audio_CreateSources(n);
    return QZAL_OK;
}

int32_t QZAL_EngineSetFalloffModel(int32_t model)
{
    if (model < 0 || model > 8) return QZAL_Fail(QZAL_OUT_OF_RANGE, "Value does not map to an audio falloff model\n");
    // Models 1 to 8 map to the AL values directly after AL_DISTANCE_MODEL, so 1 gives
    // AL_DISTANCE_MODEL + 1. Model 0 is passed as plain 0, which turns distance attenuation off.
    qzalDistanceModel(model == 0 ? 0 : AL_DISTANCE_MODEL + model);
    CheckVoicesAL("Setting distance model", "QZAL_EngineSetFalloffModel");
    g_falloffModel = model;
    return QZAL_OK;
}

int32_t QZAL_PopEndOfPlaybackEvent(EndOfPlaybackRecord* out)
{
    if (!out) return Audio_NullArgument();
    // An empty tracker gives QZAL_NOTHING_PENDING, so a caller can keep popping until that code
    // comes back.
    return PlaybackEndTracker::Pop(out) ? QZAL_OK : QZAL_NOTHING_PENDING;
}
