// Noises (one per voice), play configurations and the end-of-playback
// tracker.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/RuntimeSounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace {

constexpr const char* kNoiseUnit = "QZAL/src/Audio_Noise";
// Each Init takes the next number, so a reused voice gets a new instance id and the old id no
// longer matches it.
int32_t g_nextInstance = kInstanceBase + 1;

// Callers share this helper's __LINE__, so the action text is what tells one failed step from
// another.
void CheckNoiseAL(const char* action, const char* function = "ConfigureSource")
{
    CheckALError(action, kNoiseUnit, function, __LINE__);
}

void SetStaticSource(AudioNoise* noise, int32_t s, const PlaybackConfig& config)
{
    qzalSourcei(s, AL_SOURCE_TYPE, AL_STATIC);
    CheckNoiseAL("Setting source type");
    // A negative buffer number becomes 0, which attaches no buffer.
    qzalSourcei(s, AL_BUFFER, static_cast<uint32_t>(std::max(config.asset->alBuffer, 0)));
    CheckNoiseAL("Setting source buffer");
    qzalSourcef(s, AL_SEC_OFFSET, noise->GetStartOffset());
    CheckNoiseAL("Setting source offset");
    qzalSourcei(s, AL_LOOPING, config.loop);
    CheckNoiseAL("Setting source loop state");
    // The loop points come from the noise, which copied them from the asset in Init.
    qzalSourced(s, AL_LOOP_START_SECONDS, noise->loopStart);
    CheckNoiseAL("Setting source loop start");
    qzalSourced(s, AL_LOOP_END_SECONDS, noise->loopEnd);
    CheckNoiseAL("Setting source loop end");
}

// Returns the notification flag the kind of source wants.
bool SetSourceKind(AudioNoise* noise, int32_t s, const PlaybackConfig& config)
{
    if (config.asset->Streamed()) {
        qzalSourcei(s, AL_SOURCE_TYPE, AL_STREAMING);
        CheckNoiseAL("Setting source type");
        // The source itself must not loop: for streamed sounds the loop state and points go to the
        // decoder, as SetLoopState and its neighbours do.
        qzalSourcei(s, AL_LOOPING, 0);
        CheckNoiseAL("Setting source loop state");
        qzalSourcei(s, AL_BUFFER, 0);
        CheckNoiseAL("Setting source buffer");
        return false;
    }
    // A queue plays as a stream fed buffer by buffer. The attached buffer is left alone here, and
    // the true result switches on notifications in ConfigureSource, which report the buffers that
    // were used up.
    if (config.asset->isQueue) {
        qzalSourcei(s, AL_SOURCE_TYPE, AL_STREAMING);
        CheckNoiseAL("Setting source type");
        return true;
    }
    SetStaticSource(noise, s, config);
    return false;
}

// A voice taken for something else is no longer its queue's voice; the
// buffers its stop handed back are the queue's still (they would be
// reported to whatever the voice plays next, or never).
void LeaveQueue(AudioNoise* noise, int32_t newAssetId)
{
    if (!Audio_IsQueueId(noise->assetId) || noise->assetId == newAssetId) return;
    Audio_QueueEventStep(noise, noise->assetId, false);
    AudioAsset* queue = Audio_ResolveAsset(noise->assetId);
    // Cleared only while the queue still points at this noise, so a queue that has moved to
    // another voice keeps its new one.
    if (queue && queue->queueVoice == noise) queue->queueVoice = nullptr;
}

constexpr float kStill[3] = {0, 0, 0};

void Place(int32_t s, float maxDistance, bool relative, const float* position, const float* velocity = kStill)
{
    qzalSourcef(s, AL_MAX_DISTANCE, maxDistance);
    CheckNoiseAL("Setting source max distance");
    qzalSourcei(s, AL_SOURCE_RELATIVE, relative);
    CheckNoiseAL("Setting source relativity");
    qzalSource3f(s, AL_POSITION, position[0], position[1], position[2]);
    CheckNoiseAL("Setting source position");
    qzalSource3f(s, AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    CheckNoiseAL("Setting source velocity");
}

// Uses OpenAL's numbering, where the models follow AL_DISTANCE_MODEL (0xD000): 1 gives 0xD001,
// inverse distance, and 3 gives 0xD003, linear distance. Zero and below give 0, no attenuation.
int32_t DistanceModelFor(int32_t falloffModel) { return falloffModel <= 0 ? 0 : AL_DISTANCE_MODEL + falloffModel; }

// The falloff of a positioned source under the current model.
void SetFalloff(int32_t s, float reference, float factor)
{
    qzalSourcef(s, AL_REFERENCE_DISTANCE, reference);
    CheckNoiseAL("Setting source reference distance");
    qzalSourcef(s, AL_ROLLOFF_FACTOR, factor);
    CheckNoiseAL("Setting source rolloff factor");
    qzalSourcei(s, AL_DISTANCE_MODEL, static_cast<uint32_t>(DistanceModelFor(Audio_FalloffModel())));
    CheckNoiseAL("Setting source distance model");
}

void PlaceAtPoint(int32_t s, const PlaybackConfig& config)
{
    Place(s, config.maxDistance, false, config.position);
    SetFalloff(s, config.referenceDistance, config.falloffFactor);
}

// On an emitter: its falloff, position and velocity.
void PlaceOnEmitter(int32_t s, const AudioEmitter& emitter)
{
    Place(s, emitter.falloffMaximum, false, emitter.position, emitter.velocity);
    SetFalloff(s, emitter.falloffReference, emitter.falloffFactor);
}

// A plain play must not inherit the attenuation of an earlier at-point play
// on the same voice: without a distance model nothing attenuates it.
void PlacePlain(int32_t s)
{
    // A relative source at the origin sits on the listener, so moving the listener does not change
    // how it is heard.
    const float origin[3] = {0, 0, 0};
    Place(s, 100000.0f, true, origin);
    qzalSourcei(s, AL_DISTANCE_MODEL, 0);
    CheckNoiseAL("Setting source distance model");
}

}  // namespace

// A voice index outside the current range, such as -1, gives source 0 instead of the name of some
// other voice.
int32_t AudioNoise::Source() const
{
    return voiceIndex >= 0 && voiceIndex < Audio_VoiceCount() ? Audio_SourceName(voiceIndex) : 0;
}

// Looked up by id on each call instead of keeping a pointer. The result can be null, so the
// methods here that compute from it carry a fallback.
AudioAsset* AudioNoise::Asset() const { return Audio_ResolveAsset(assetId); }

AudioNoise::~AudioNoise()
{
    // The emitter keeps a list of its noises and would otherwise be left with a pointer to a
    // deleted one.
    if (emitter) emitter->RemoveNoise(this);
}

// Turns a voice over to a new sound. config.asset is used unchecked, so a config must have passed
// IsInvalid first. ConfigureSource comes last because it computes gain, pitch, bus and offset from
// the fields set above it.
void AudioNoise::Init(const PlaybackConfig& config)
{
    stopping = false;
    instanceId = g_nextInstance++;
    // Must run while assetId still names the old sound, since that is how it finds the queue being
    // left.
    LeaveQueue(this, config.assetId);
    assetId = config.assetId;
    priority = config.priority;
    // A queue has no fixed end to loop from, so a requested loop is dropped for it.
    loop = config.loop && !config.asset->isQueue;
    gain.Set(config.gain, 0);
    startOffset = config.startOffset;
    pitch = config.pitch;
    listenerMask = config.listenerMask;
    loopStart = config.asset->loopStart;
    loopEnd = config.asset->loopEnd;
    // The old link goes even when the new sound has no emitter; otherwise that emitter's gain,
    // pitch and bus would still apply to it.
    if (emitter) emitter->RemoveNoise(this);
    if (config.kind == 2 && config.emitter) config.emitter->AddNoise(this);
    ConfigureSource(config);
}

void AudioNoise::ConfigureSource(const PlaybackConfig& config)
{
    const int32_t s = Source();
    const bool notifications = SetSourceKind(this, s, config);
    qzalSourcei(s, AL_BUFFER_NOTIFICATIONS, notifications);
    CheckNoiseAL("Setting buffer notifications");
    qzalSourcef(s, AL_GAIN, ComputeGain());
    CheckNoiseAL("Setting source gain");
    qzalSourcef(s, AL_PITCH, ComputePitch());
    CheckNoiseAL("Setting source pitch");
    qzalSourcePointer(s, AL_SOURCE_BUS, GetBus());
    CheckNoiseAL("Setting source bus");
    QZOpenAL_SetListenerMask(static_cast<uint32_t>(listenerMask));
    if (config.kind == 0) PlacePlain(s);
    else if (config.kind == 1) PlaceAtPoint(s, config);
    else if (config.kind == 2 && emitter) PlaceOnEmitter(s, *emitter);
}

// Multiplies the gains of the noise, its asset, its emitter and the asset's group. With 0.5, 0.8,
// 0.5 and 1 the source gets 0.2. Without an asset, its factor and the group's drop out.
float AudioNoise::ComputeGain() const
{
    const AudioAsset* asset = Asset();
    const float emitterGain = emitter ? emitter->gain.current : 1.0f;
    if (!asset) return gain.current * emitterGain;
    return gain.current * asset->gain.current * emitterGain * AudioGroupManager::GainOf(asset->groupId);
}

// Multiplies the pitches of asset, noise and emitter, then holds the result between 1/256 and 256,
// or 4 when streamed. Pitches 2, 1.5 and 2 make 6, which a streamed sound plays at 4 and another
// at 6.
float AudioNoise::ComputePitch() const
{
    const AudioAsset* asset = Asset();
    const float p = (asset ? asset->pitch : 1.0f) * pitch * (emitter ? emitter->pitch : 1.0f);
    const float limit = streamed ? 4.0f : 256.0f;
    // Written so that zero, negative and NaN products all fall to the lower limit.
    float r = p > 0.00390625f ? p : 0.00390625f;
    if (r > limit) r = limit;
    if (r != p) {
        QZAL_LOG(QZAL_LOG_WARNING, "Warning: Source pitch was clipped to %f\n", static_cast<double>(r));
        if (streamed && r == 4.0f)
            QZAL_LOG(QZAL_LOG_NOTE, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return r;
}

AudioMixerBus* AudioNoise::GetBus() const
{
    // An emitter decides the bus for all its noises; others go to the main bus, or to none while
    // there is no mixer.
    if (emitter) return emitter->GetBus();
    AudioMixer* mixer = AudioMixer_Get();
    return mixer ? mixer->GetMainBus() : nullptr;
}

float AudioNoise::GetStartOffset() const
{
    // Exactly -1 means that the play gave no offset of its own, and the asset's is used. SetAsset
    // puts it there, and the value is exact in a float, so the comparison is reliable.
    if (startOffset != -1.0f) return startOffset;
    const AudioAsset* asset = Asset();
    return asset ? asset->startOffset : 0.0f;
}

double AudioNoise::GetLoopEndOrDuration() const
{
    if (!Live()) return 0;
    // A loop end of 0 means none was set, so the loop runs to the end of the sound.
    if (loopEnd > 0) return loopEnd;
    const AudioAsset* asset = Asset();
    return asset ? asset->duration : 0;
}

// Holds the loop start between 0 and the loop end, or the duration when no end is set: with no end
// and a 10 second sound, 12 becomes 10 and -1 becomes 0. A voice that is not live ignores the
// call.
void AudioNoise::SetLoopStart(double x)
{
    if (!Live()) return;
    double a = std::max(x, 0.0);
    if (a != x) {
        QZAL_LOG(QZAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, x);
    } else {
        const double b = GetLoopEndOrDuration();
        a = std::min(a, b);
        if (a != x)
            QZAL_LOG(QZAL_LOG_WARNING,
                     "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n", x, a,
                     b);
    }
    loopStart = a;
    // A streamed sound is looped by its decoder, so the new point is posted to it under the
    // instance id and the source is not touched.
    if (streamed) return AudioEngine_PostDecodeMessage(instanceId, {DECODE_LOOP_START, a});
    qzalSourced(Source(), AL_LOOP_START_SECONDS, a);
    CheckNoiseAL("Setting source loop start", "SetLoopStart");
}

void AudioNoise::SetLoopEnd(double x)
{
    if (!Live()) return;
    // Zero or less clears the loop end, so the loop start is no lower bound then. With a start of
    // 2 and a duration of 10, 1 becomes 2, 12 becomes 10 and 0 stays 0, which GetLoopEndOrDuration
    // reads as the whole sound.
    const double lower = x <= 0 ? 0 : loopStart;
    double c = std::max(x, lower);
    if (c != x) {
        QZAL_LOG(QZAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", x, c,
                 lower);
    } else {
        const AudioAsset* asset = Asset();
        c = std::min(x, asset ? asset->duration : 0.0);
        if (c != x)
            QZAL_LOG(QZAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                     x, c);
    }
    loopEnd = c;
    if (streamed) return AudioEngine_PostDecodeMessage(instanceId, {DECODE_LOOP_END, c});
    qzalSourced(Source(), AL_LOOP_END_SECONDS, c);
    CheckNoiseAL("Setting source loop end", "SetLoopEnd");
}

void AudioNoise::SetLoopState(bool on)
{
    if (!Live()) return;
    loop = on;
    // Decoder messages carry their value as a double, so the flag travels as 1 or 0.
    if (streamed) return AudioEngine_PostDecodeMessage(instanceId, {DECODE_LOOP_STATE, on ? 1.0 : 0.0});
    qzalSourcei(Source(), AL_LOOPING, on);
    CheckNoiseAL("Setting source loop state", "SetLoopState");
}

// Resets gain, offset, pitch and mask to their defaults, so a caller's own values have to be set
// afterwards. Asset and emitter may come out null here; IsInvalid is the check for that.
void PlaybackConfig::SetAsset(int32_t id, int32_t emitterAt, float newPriority, bool newLoop)
{
    assetId = id;
    asset = Audio_ResolveAsset(id);
    emitterIndex = emitterAt;
    emitter = AudioEmitter_At(emitterAt);
    priority = newPriority;
    loop = newLoop;
    gain = 1.0f;
    startOffset = -1.0f;
    pitch = 1.0f;
    listenerMask = emitter ? static_cast<int32_t>(emitter->listenerMask) : 1;
}

PlaybackConfig PlaybackConfig::FromPlayParams(const SoundPlayParams& params)
{
    PlaybackConfig config;
    config.kind = params.target;
    // Comes before the assignments below, which replace the defaults it sets. Later it would put
    // the gain back to 1 and the offset back to -1.
    config.SetAsset(params.sound, params.emitter, static_cast<float>(params.priority), params.loop);
    config.gain = Audio_SafeGain(params.gain);
    config.startOffset = static_cast<float>(params.offset);
    config.pitch = static_cast<float>(params.pitch);
    config.listenerMask = params.listenerMask;
    config.position[0] = params.x;
    config.position[1] = params.y;
    config.position[2] = params.z;
    config.referenceDistance = params.falloffReference;
    config.maxDistance = params.falloffMaximum;
    config.falloffFactor = params.falloffFactor;
    return config;
}

// The gate before AudioNoise::Init. An unknown asset is refused silently, the other cases with a
// logged error. The emitter matters only for kind 2, and the null test has to precede the look at
// its active flag.
bool PlaybackConfig::IsInvalid() const
{
    if (!asset) return true;
    if (!AudioGroupManager::IsLoaded(asset->groupId)) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Audio group for %s (%d) is not loaded\n", asset->name.c_str(), asset->groupId);
        return true;
    }
    if (kind == 2 && !emitter) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: No emitter found for index %d\n", emitterIndex);
        return true;
    }
    if (kind == 2 && !emitter->active) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Emitter %d is inactive\n", emitterIndex);
        return true;
    }
    return false;
}

namespace PlaybackEndTracker {
namespace {

// A record goes from records, one line per source in start order, to output once its source is
// listed in finished. A source appears in finished once for each of its records that has ended, so
// never more often than it has records.
struct Tracker {
    void* mutex = nullptr;
    std::unordered_map<int32_t, std::deque<EndOfPlaybackRecord>> records;
    // Appended to on the mix thread: a vector whose room is kept, so that
    // a sound's end allocates nothing there.
    std::vector<int32_t> finished;
    std::deque<EndOfPlaybackRecord> output;

    // Whether the source has a record not yet queued as finished.
    bool HasUnqueued(int32_t source) const
    {
        const auto it = records.find(source);
        const size_t count = it == records.end() ? 0 : it->second.size();
        // With two records and one entry in finished, 1 < 2 leaves one still to end. After the
        // second entry 2 < 2 is false, and a repeated report of the same end is ignored.
        return static_cast<size_t>(std::count(finished.begin(), finished.end(), source)) < count;
    }
};

// Made after the output device opened, whose mixer thread already asks
// for it: published whole, read once per use. Destroyed after the device
// closed.
std::atomic<Tracker*> g_tracker{nullptr};

// Runs f under the tracker's mutex, or does nothing when there is no tracker, so the functions
// below can be called outside its lifetime.
template <typename F>
void Locked(F&& f)
{
    Tracker* t = g_tracker.load(std::memory_order_acquire);
    if (!t) return;
    HostLock hold(t->mutex);
    f(*t);
}

}  // namespace

void Create()
{
    if (g_tracker.load(std::memory_order_acquire)) return;
    auto* t = new Tracker;
    t->mutex = Host_Mutex().create();
    // Done before the tracker is published, as is the mutex. Collect empties the vector with
    // clear, which keeps this room.
    t->finished.reserve(256);
    g_tracker.store(t, std::memory_order_release);
}

void Destroy()
{
    // Swapped out first, so that later callers find null. One that fetched the pointer earlier
    // would still use it, hence the need for the device to be closed by now.
    Tracker* t = g_tracker.exchange(nullptr, std::memory_order_acq_rel);
    if (!t) return;
    Host_Mutex().destroy(t->mutex);
    delete t;
}

bool Exists() { return g_tracker.load(std::memory_order_acquire) != nullptr; }

void OnStart(int32_t voice, int32_t instanceId, int32_t assetId)
{
    const int32_t source = Audio_SourceName(voice);
    Locked([&](Tracker& t) { t.records[source].push_back({instanceId, assetId, 0}); });
}

void OnStop(int32_t voice)
{
    const int32_t source = Audio_SourceName(voice);
    Locked([&](Tracker& t) {
        // A sound that already ended by itself is queued, and must not be turned into a stopped
        // one.
        if (!t.HasUnqueued(source)) return;
        // The newest record is the one playing. If instance 5 ended and 6 was stopped before a
        // Collect, finished holds the source twice, and 5 is reported as ended, 6 as stopped.
        t.records[source].back().wasStopped = 1;
        t.finished.push_back(source);
    });
}

void OnSourcesFinished(const std::vector<int32_t>& sourceIds, const std::vector<int32_t>& abandoned)
{
    Locked([&](Tracker& t) {
        for (int32_t source : sourceIds)
            if (t.HasUnqueued(source)) t.finished.push_back(source);
        // Abandoned sources end like those of OnStop: reported once, with the stopped mark.
        for (int32_t source : abandoned) {
            if (!t.HasUnqueued(source)) continue;
            t.records[source].back().wasStopped = 1;
            t.finished.push_back(source);
        }
    });
}

void Collect()
{
    Locked([](Tracker& t) {
        for (const int32_t source : t.finished) {
            std::deque<EndOfPlaybackRecord>& list = t.records[source];
            if (list.empty()) continue;
            // The oldest record goes first, so a source listed twice hands over its two oldest
            // records in the order they started.
            t.output.push_back(list.front());
            list.pop_front();
        }
        t.finished.clear();
    });
}

// Reports each record still held as stopped, including those whose end was queued but not yet
// collected. Records of one source keep their order; the order between sources is not fixed, as
// the map is unordered.
void FlushAll()
{
    Locked([](Tracker& t) {
        for (auto& [source, list] : t.records)
            for (EndOfPlaybackRecord record : list) {
                record.wasStopped = 1;
                t.output.push_back(record);
            }
        t.records.clear();
        t.finished.clear();
    });
}

// Gives the oldest collected record, so an end shows up only after Collect or FlushAll has moved
// it. When there is none, or no tracker, it returns false and leaves out as it was.
bool Pop(EndOfPlaybackRecord* out)
{
    bool found = false;
    Locked([&](Tracker& t) {
        if (t.output.empty()) return;
        *out = t.output.front();
        t.output.pop_front();
        found = true;
    });
    return found;
}

}  // namespace PlaybackEndTracker
