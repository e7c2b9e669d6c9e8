/*
 * Registers run-time sounds as assets in per-kind tables, gives out ids computed from table slots,
 * and frees them again by those ids. Queued bytes first become a buffer sound of their own, whose
 * AL buffer is appended to the queue's voice. When the source lets go of that buffer, the
 * queue-event step finds the sound by its AL buffer, frees it and may add a record to the shared
 * event list, where it waits until it is popped or cleared. Freeing follows one order throughout:
 * voices let go first, then the asset is deleted.
 */
#include "audio/lib/RuntimeSounds.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALBuffer.h"
#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/StreamClasses.h"

#include <cstdio>
#include <vector>

namespace {

constexpr float kQueuePriority = 10.0f;

// Oldest first. Audio_QueueEventStep appends, and QZAL_QueuePopEvents hands over the whole list at
// once.
std::vector<QueueEventRecord> g_queueEvents;

// Returns the AL error so that buffer creation can back out; the queue calls ignore the result and
// only have it reported.
int32_t Check(const char* action, const char* function) { return CheckALError(action, kAudioMainUnit, function, __LINE__); }

int32_t NoQueue() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio queue\n"); }

// The asset of an id of one run-time table, or null.
AudioAsset* Find(AudioTableKind kind, int32_t id)
{
    // Widened to 64 bits so that the subtraction cannot overflow for an extreme id. An id below
    // the table's first one gives a negative slot and is rejected by the range check, and a freed
    // slot yields its null.
    const int64_t slot = int64_t(id) - int64_t(kind) * kAudioTableSpan;
    const std::vector<AudioAsset*>& slots = Audio_RuntimeTable(kind);
    return slot >= 0 && slot < int64_t(slots.size()) ? slots[size_t(slot)] : nullptr;
}

// Called before an asset is deleted, so that its voices are stopped while the asset still exists.
void StopVoicesOf(int32_t id)
{
    for (AudioNoise* voice : Audio_Voices())
        if (voice->assetId == id) Audio_StopSoundNoise(voice, true);
}

// The first voice playing the asset that is not fading out, or null.
AudioNoise* VoiceOf(int32_t id)
{
    for (AudioNoise* voice : Audio_Voices())
        if (voice->assetId == id && !voice->stopping) return voice;
    return nullptr;
}

// Only the value 1 selects 8-bit or stereo. Other values fall through to 16-bit and mono, and
// Describe must apply the same rule or the duration would not fit the data.
int32_t FormatOf(int32_t format, int32_t layout)
{
    const bool eightBit = format == 1;
    if (layout == 1) return eightBit ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return eightBit ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

// Takes the half-made sound back out of the table, so it may be called only after
// Audio_StoreRuntime has given the id.
int32_t FailCreate(int32_t id, const char* message)
{
    Audio_DeleteRuntime(id);
    return QZAL_Fail(QZAL_FAILED, "%s", message);
}

void Describe(AudioAsset* sound, int32_t id, int32_t format, int32_t rate, int32_t length, int32_t layout,
              int32_t engineBuffer)
{
    sound->channels = layout == 1 ? 2 : 1;
    const int32_t frameBytes = (format == 1 ? 1 : 2) * sound->channels;
    // The integer division drops a trailing partial frame. For 16-bit stereo a frame is 4 bytes,
    // so 176400 bytes at 44100 Hz are 44100 frames and last 1.0 second.
    sound->duration = static_cast<double>(static_cast<float>(length / frameBytes) / static_cast<float>(rate));
    sound->sourceBuffer = engineBuffer;
    char name[64];
    snprintf(name, sizeof name, "buffer sound: %d", id);
    sound->name = name;
}

// The queue's voice, reserved when it has none or its voice fades out;
// null when no voice could be had.
AudioNoise* QueueVoice(AudioAsset* queue, int32_t id)
{
    // A voice that is fading out is on its way to being stopped, so new buffers go to a fresh one.
    // When none can be had, queueVoice keeps its old value.
    if (queue->queueVoice && !queue->queueVoice->stopping) return queue->queueVoice;
    PlaybackConfig config;
    config.SetAsset(id, -1, kQueuePriority, false);
    AudioNoise* voice = Audio_GetSoundSourceToPlay(id, kQueuePriority);
    if (!voice) return nullptr;
    voice->Init(config);
    queue->queueVoice = voice;
    return voice;
}

// The engine buffer behind the buffer sound whose AL buffer this is, after
// freeing it; -1 when none is.
int32_t ReleaseBufferSound(int32_t alBuffer)
{
    // Searches by AL buffer because that is all the source's notification list holds. Empty slots
    // are skipped.
    const std::vector<AudioAsset*>& sounds = Audio_RuntimeTable(AUDIO_TABLE_BUFFER_SOUNDS);
    for (size_t slot = 0; slot < sounds.size(); ++slot) {
        if (!sounds[slot] || sounds[slot]->alBuffer != alBuffer) continue;
        int32_t engineBuffer = -1;
        // The id must be built from the same base that Find subtracts, or the wrong sound would be
        // freed. The function returns at once, so the loop does not go on over a table that has
        // just changed.
        QZAL_BufferSoundFree(kBufferSoundBase + static_cast<int32_t>(slot), &engineBuffer);
        return engineBuffer;
    }
    return -1;
}

}  // namespace

int32_t QZAL_BufferSoundCreate(const uint8_t* bytes, int32_t engineBuffer, int32_t format, int32_t rate,
                               int32_t offset, int32_t length, int32_t layout, int32_t* outId)
{
    if (!outId || !bytes) return Audio_NullArgument();
    auto* sound = new AudioAsset;
    // Stored before any AL call, since the failure paths delete by id. The caller's outId is
    // written only once everything has succeeded.
    const int32_t id = Audio_StoreRuntime(AUDIO_TABLE_BUFFER_SOUNDS, sound);
    qzalGenBuffers(1, &sound->alBuffer);
    if (Check("Generating buffer", "QZAL_BufferSoundCreate") != AL_NO_ERROR)
        return FailCreate(id, "Failed to generate an audio buffer for a buffer sound\n");
    qzalBufferData(sound->alBuffer, FormatOf(format, layout), bytes + offset, length, rate);
    if (Check("Buffering data", "QZAL_BufferSoundCreate") != AL_NO_ERROR)
        return FailCreate(id, "Failed to buffer the given data\n");
    Describe(sound, id, format, rate, length, layout, engineBuffer);
    *outId = id;
    return QZAL_OK;
}

int32_t QZAL_BufferSoundFree(int32_t id, int32_t* outEngineBuffer)
{
    if (!outEngineBuffer) return Audio_NullArgument();
    // This pointer is dead after Audio_DeleteRuntime, which is why the engine buffer is copied out
    // before the delete.
    const AudioAsset* sound = Find(AUDIO_TABLE_BUFFER_SOUNDS, id);
    if (!sound) return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing buffer sound\n");
    StopVoicesOf(id);
    *outEngineBuffer = sound->sourceBuffer;
    Audio_DeleteRuntime(id);
    return QZAL_OK;
}

// Only records the format; no voice is taken until the first QZAL_QueueBuffer.
int32_t QZAL_QueueCreate(int32_t format, int32_t rate, int32_t layout, bool queueEvents, int32_t* outId)
{
    if (!outId) return Audio_NullArgument();
    auto* queue = new AudioAsset;
    queue->isQueue = true;
    queue->sampleRate = rate;
    queue->queueFormat = format;
    // Holds the layout code, not a channel count: 1 means stereo and anything else mono. It is
    // passed on unchanged as the layout of each buffer sound.
    queue->queueChannels = layout;
    queue->queueEvents = queueEvents;
    const int32_t id = Audio_StoreRuntime(AUDIO_TABLE_QUEUES, queue);
    QZAL_LOG(QZAL_LOG_TRACE, "create queue %d\n", id);
    *outId = id;
    return QZAL_OK;
}

int32_t QZAL_QueueBuffer(int32_t queueId, const uint8_t* bytes, int32_t engineBuffer, int32_t offset, int32_t length,
                         int32_t* outInstance)
{
    if (!outInstance) return Audio_NullArgument();
    AudioAsset* queue = Find(AUDIO_TABLE_QUEUES, queueId);
    if (!queue) return NoQueue();
    // Creation writes this only on success, so after a failure the lookup below is given -1. The
    // return code is not looked at.
    int32_t soundId = -1;
    QZAL_BufferSoundCreate(bytes, engineBuffer, queue->queueFormat, queue->sampleRate, offset, length,
                           queue->queueChannels, &soundId);
    const AudioAsset* sound = Audio_ResolveAsset(soundId);
    if (!sound) return QZAL_Fail(QZAL_FAILED, "Failed to create a buffer sound from a given buffer\n");
    AudioNoise* voice = QueueVoice(queue, queueId);
    if (!voice) {
        // Never queued, nothing would free it until shutdown.
        Audio_DeleteRuntime(soundId);
        return QZAL_Fail(QZAL_FAILED, "Failed to reserve a voice for an audio queue\n");
    }
    qzalSourceQueueBuffers(voice->Source(), 1, &sound->alBuffer);
    Check("Queueing source buffer", "QZAL_QueueBuffer");
    // In OpenAL a looping source repeats its whole queue and does not mark buffers as processed,
    // so a queue's source must not loop if its buffers are to be released and reported.
    qzalSourcei(voice->Source(), AL_LOOPING, 0);
    Check("Setting source loop state", "QZAL_QueueBuffer");
    *outInstance = voice->instanceId;
    return QZAL_OK;
}

int32_t QZAL_QueueFree(int32_t queueId)
{
    AudioAsset* queue = Find(AUDIO_TABLE_QUEUES, queueId);
    if (!queue) return NoQueue();
    // The order matters. Unqueueing makes the source let go of its buffers, the event step then
    // frees and reports them while the queue asset can still be asked whether it wants events, and
    // only then do the voice and the asset go.
    if (AudioNoise* voice = queue->queueVoice) {
        Audio_UnqueueAll(voice, "QZAL_QueueFree");
        Audio_QueueEventStep(voice, queueId, true);
        Audio_StopSoundNoise(voice, true);
    }
    Audio_DeleteRuntime(queueId);
    return QZAL_OK;
}

int32_t QZAL_QueueGetNumBuffers(int32_t queueId, int32_t* out)
{
    if (!out) return Audio_NullArgument();
    if (!Audio_IsQueueId(queueId) || !Audio_ResolveAsset(queueId)) return NoQueue();
    *out = 0;
    if (const AudioNoise* voice = VoiceOf(queueId)) {
        qzalGetSourcei(voice->Source(), AL_BUFFERS_QUEUED, out);
        Check("Getting source buffers queued", "QZAL_QueueGetNumBuffers");
    }
    return QZAL_OK;
}

int32_t QZAL_QueueGetEventCount(int32_t* out)
{
    if (!out) return Audio_NullArgument();
    *out = static_cast<int32_t>(g_queueEvents.size());
    return QZAL_OK;
}

// Writes as many records as QZAL_QueueGetEventCount reports, so out must have room for that count,
// and no queue step may run between the two calls.
int32_t QZAL_QueuePopEvents(QueueEventRecord* out)
{
    if (!out) return Audio_NullArgument();
    std::copy(g_queueEvents.begin(), g_queueEvents.end(), out);
    g_queueEvents.clear();
    return QZAL_OK;
}

void Audio_UnqueueAll(AudioNoise* voice, const char* function)
{
    const int32_t source = voice->Source();
    // In OpenAL, stopping a source that was never started has no effect, while stopping a playing
    // one marks its whole queue as processed.
    qzalSourcePlay(source);
    Check("Playing source", function);
    qzalSourceStop(source);
    Check("Stopping source", function);
    // Not an end of playback: queues have none.
    QZOpenAL_ForgetEnded(source);
}

void Audio_QueueEventStep(AudioNoise* voice, int32_t queueId, bool shutdown)
{
    if (!voice) return;
    const AudioAsset* owner = voice->Asset();
    // Decides only whether records are written; the buffer sounds are freed either way.
    const bool report = owner && owner->queueEvents && Audio_IsQueueId(voice->assetId);
    // Held until the function returns, because the mix thread appends to the same lists.
    // ReleaseBufferSound therefore runs under this lock too.
    ContextLock hold;
    if (!hold.context()) return;
    auto& lists = hold.context()->notifications;
    const auto it = lists.find(voice->Source());
    if (it == lists.end()) return;
    // Drained in place: the list keeps its room, so a fed queue allocates
    // nothing here once running.
    for (std::deque<int32_t>& released = it->second; !released.empty(); released.pop_front()) {
        const int32_t engineBuffer = ReleaseBufferSound(released.front());
        // If slot 3's queue lets go of a sound made from engine buffer 7 during a tick, the record
        // is {200003, 7, 0}.
        if (report) g_queueEvents.push_back({queueId, engineBuffer, static_cast<uint8_t>(shutdown)});
    }
}

void Audio_TickQueues()
{
    const std::vector<AudioAsset*>& queues = Audio_RuntimeTable(AUDIO_TABLE_QUEUES);
    for (size_t slot = 0; slot < queues.size(); ++slot) {
        if (!queues[slot]) continue;
        const int32_t id = kQueueBase + static_cast<int32_t>(slot);
        // VoiceOf gives null for an idle queue, which the step accepts. The step frees buffer
        // sounds and not queues, so the table walked here stays as it is.
        Audio_QueueEventStep(VoiceOf(id), id, false);
    }
}

void Audio_ClearQueueEvents() { g_queueEvents = {}; }

namespace {

// Gives -1.0 when the probe fails. QZAL_StreamCreate stores that value and still succeeds, so an
// unreadable file is not reported as an error at creation.
double StreamDuration(const char* path, bool compressed)
{
    StreamInfo info;
    const bool read = compressed ? Vorbis_ProbeFile(path, &info) : Wav_ProbeFile(path, &info);
    return read ? info.duration : -1.0;
}

}  // namespace

int32_t QZAL_StreamCreate(const char* path, bool compressed, int32_t* outId)
{
    if (!path || !outId) return Audio_NullArgument();
    auto* stream = new AudioAsset;
    stream->fromFile = true;
    // A RIFF WAVE file streams as WAV whatever the caller asked for.
    stream->compressed = compressed && !Wav_IsWaveFile(path);
    stream->name = stream->path = path;
    // Zero is OpenAL's null buffer: a stream has no single buffer holding its sound.
    stream->alBuffer = 0;
    stream->duration = StreamDuration(path, stream->compressed);
    *outId = Audio_StoreRuntime(AUDIO_TABLE_STREAMS, stream);
    return QZAL_OK;
}

int32_t QZAL_StreamFree(int32_t id)
{
    if (!Find(AUDIO_TABLE_STREAMS, id))
        return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio stream\n");
    // Stops the stream's voices while the asset they play still exists.
    StopVoicesOf(id);
    Audio_DeleteRuntime(id);
    return QZAL_OK;
}
