// The library's life: start-up, the per-frame step, shutdown, and what its
// parts share (device-change flags, the mix clock, the error check).
#include "audio/lib/QZAL.h"

#include "audio/lib/ALContext.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioAsset.h"
#include "audio/lib/AudioDebugCapture.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/AudioGroup.h"
#include "audio/lib/AudioInput.h"
#include "audio/lib/AudioListener.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/BufferQueue.h"
#include "audio/lib/DecodeTask.h"
#include "audio/lib/GainRamp.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"
#include "audio/lib/RuntimeSounds.h"
#include "audio/lib/SyncGroup.h"
#include "os/Clock.h"

#include <atomic>
#include <cmath>

namespace {

// The engine object: what the library needs besides its lower layer. The
// decoders go before the pool whose queues their tasks hold.
struct AudioEngine {
    explicit AudioEngine(bool threaded)
        : decoder(threaded ? DecodeTaskManager::THREADED : DecodeTaskManager::MAIN_THREAD)
    {
    }

    // QZAL_Init starts this many voices. A count set through AudioEngine_SetVoiceCount before then
    // is kept, because AudioEngine_Create leaves an existing engine alone.
    int64_t voiceCount = 128;
    BufferQueuePool pool;
    DecodeTaskManager decoder;
    // While this is 0, QZAL_Tick and QZAL_SubTick do nothing and still return QZAL_OK.
    int32_t active = 1;
    AudioDebugCapture debugCapture;
    // Read by the mix thread.
    std::atomic<bool> debugMode{false};
    // Last: a group still sounding stops before the decoders go.
    std::vector<std::unique_ptr<SyncGroup>> syncGroups;
};

// Pool size for a voice count: streamed voices are a share of all voices.
size_t PoolSizeFor(int32_t voices)
{
    // 128 voices give 64 queues, 48 give 32 and 20 give 20. Both rules meet at 32 for 64 voices,
    // so more voices never mean a smaller pool.
    if (voices >= 64) return static_cast<size_t>(voices / 2);
    return static_cast<size_t>(voices <= 32 ? voices : 32);
}

// Null before AudioEngine_Create and after AudioEngine_Destroy. The accessors below pass that on
// as a null pointer or do nothing, so callers have to check what they get.
AudioEngine* g_engine = nullptr;

// 1 while the open device is up to date, 0 from a change notice until the next tick takes it.
std::atomic<int32_t> g_deviceCurrent{1};
// Stays 1 until the first change notice and then 0 until the flags are reset;
// QZAL_DeviceShouldCatchUp reads it.
std::atomic<uint8_t> g_firstDevice{1};

std::atomic<int64_t> g_tickTime{0};
// 0 means not set yet; QZAL_Tick then fills in its own time.
std::atomic<int64_t> g_lastMix{0};
// Touched by the mix thread of the one open device only.
int64_t g_clockReference = 0;
// The fraction of a frame left from the last wait, added to the next one so that rounding does not
// build up into drift.
double g_clockCarry = 0.0;


void OpenOutput()
{
    ALCdevice_struct* device = Device_OpenOutput();
    QZOpenAL_MakeContextCurrent(QZOpenAL_CreateContext(device));
}

void ReplaceDeviceIfChanged()
{
    // Taking the flag also sets it back to 1. A notice that arrives during the replacement sets it
    // to 0 again and is handled on the next tick.
    if (QZAL_TakeDeviceCurrent() != 0) return;
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    if (!context || !context->device) return;
    // The old device is closed before the new one is opened, and the context itself stays in use.
    // The effects are updated last because they need the new device's parameters.
    Device_CloseOutput(context->device);
    QZOpenAL_SetContextDevice(context, Device_OpenOutput());
    if (AudioMixer* mixer = AudioMixer_Get()) mixer->UpdateEffectsForDevice(AudioMixer_DeviceParameters());
}

// What the mix thread met since the last tick: it never logs itself.
void ReportMixFailures()
{
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    if (!context) return;
    // exchange reads and clears in one step, so a block that the mix thread counts in between is
    // reported on the next tick and not lost.
    if (const int32_t blocks = context->failedUploads.exchange(0))
        QZAL_LOG(QZAL_LOG_ERROR, "Error: %d streamed blocks could not be played (%s)\n", blocks,
                 qzalErrorName(context->failedUploadError.load()));
    if (const int32_t blocks = context->unmixableBlocks.exchange(0))
        QZAL_LOG(QZAL_LOG_ERROR, "Error: %d blocks of sources in a format the mixer cannot mix\n", blocks);
}

// Failed decodes end their voices; finished tasks are destroyed.
void CollectDecodeResults()
{
    for (const auto& task : g_engine->decoder.CollectFinished()) {
        if (task->State() != TASK_FAILED) continue;
        QZAL_LOG(QZAL_LOG_ERROR, "Error: %s", task->ErrorText().c_str());
        Audio_HandleFailedDecodingTask(task->InstanceId());
    }
}

}  // namespace

void AudioEngine_Create(bool threadedDecoding)
{
    if (!g_engine) g_engine = new AudioEngine(threadedDecoding);
}

void AudioEngine_Destroy()
{
    // The members are destroyed in reverse order of declaration: sync groups, then decoders, then
    // the pool. g_engine is cleared only afterwards, so the accessors still work while the
    // destructors run.
    delete g_engine;
    g_engine = nullptr;
}

BufferQueuePool* AudioEngine_Pool() { return g_engine ? &g_engine->pool : nullptr; }
DecodeTaskManager* AudioEngine_Decoder() { return g_engine ? &g_engine->decoder : nullptr; }
std::vector<std::unique_ptr<SyncGroup>>* AudioEngine_SyncGroups() { return g_engine ? &g_engine->syncGroups : nullptr; }

void AudioEngine_SetVoiceCount(int32_t n)
{
    if (!g_engine) return;
    // The workers are stopped around the resize so that none of them uses the pool while it
    // changes. The order of these three calls has to stay.
    g_engine->decoder.StopWorkers();
    g_engine->pool.Resize(PoolSizeFor(n));
    g_engine->decoder.StartWorkers();
    g_engine->voiceCount = n;
}

bool AudioEngine_SetDebugMode(bool on)
{
    if (!g_engine) return false;
    g_engine->debugMode.store(on);
    return true;
}

bool AudioEngine_DebugMode() { return g_engine && g_engine->debugMode.load(); }

AudioDebugCapture* AudioEngine_DebugCapture() { return g_engine ? &g_engine->debugCapture : nullptr; }

void AudioEngine_AddDecodeTask(std::unique_ptr<DecodeTask> task)
{
    if (g_engine) g_engine->decoder.AddTask(std::move(task));
}

void AudioEngine_PostDecodeMessage(int32_t instanceId, const DecodeMessage& message)
{
    if (g_engine) g_engine->decoder.PostMessage(instanceId, message);
}

int32_t QZAL_NotifyDeviceChanged()
{
    g_firstDevice.store(0);
    // Returns the earlier state: 1 for the first notice since the last take, 0 if a change was
    // already pending.
    return g_deviceCurrent.exchange(0);
}

bool QZAL_DeviceShouldCatchUp() { return g_firstDevice.load() == 0; }
int32_t QZAL_TakeDeviceCurrent() { return g_deviceCurrent.exchange(1); }

void QZAL_ResetDeviceFlags()
{
    g_deviceCurrent.store(1);
    g_firstDevice.store(1);
}

int64_t Audio_Now() { return os::Clock_Nanos(); }
int64_t Audio_TickTime() { return g_tickTime.load(); }
void Audio_SetTickTime(int64_t nanos) { g_tickTime.store(nanos); }
int64_t MixClock_LastMix() { return g_lastMix.load(); }
void MixClock_SetLastMix(int64_t nanos) { g_lastMix.store(nanos); }

void MixClock_Mixed(int64_t now, uint32_t frames, uint32_t rate)
{
    g_clockReference = now + static_cast<int64_t>(rate ? frames / rate : 0) * 1000000000;
}

int64_t MixClock_ElapsedBeyond(uint32_t frames, uint32_t rate)
{
    // Waits until at least the given number of frames has passed since g_clockReference, then
    // returns the whole frames beyond it. With 480 frames at 48000 Hz, no carry and 12.01 ms
    // elapsed, x is 576.48: the call returns 96 and carries 0.48. The rate has to be above zero
    // for the count to grow.
    for (;;) {
        const double x = static_cast<double>(Audio_Now() - g_clockReference) / 1e9 * rate + g_clockCarry;
        const auto c = static_cast<int64_t>(x);
        if (c >= static_cast<int64_t>(frames)) {
            g_clockCarry = x - static_cast<double>(c);
            return c - frames;
        }
        Host_Thread().sleep(1);
    }
}

// Puts back the starting values, so the next tick sets the last mix time anew and no carry from an
// earlier device remains.
void MixClock_Reset()
{
    g_lastMix.store(0);
    g_clockReference = 0;
    g_clockCarry = 0.0;
}

int32_t CheckALError(const char* action, const char* unit, const char* function, int32_t line)
{
    // The unit, function and line come from the caller, so the log points at the call that was
    // checked and not at this helper.
    const int32_t error = qzalGetError();
    if (error != AL_NO_ERROR)
        QZAL_LOG(QZAL_LOG_ERROR,
                 "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n",
                 error, qzalErrorName(error), action, unit, function, line);
    return error;
}

int32_t QZAL_Init()
{
    OpenOutput();
    AudioEngine_Create();
    // A mixer that was set before start-up is kept.
    if (!AudioMixer_Get()) AudioMixer_Set(new AudioMixer);
    AudioListener_Create();
    // Reads the voice count from the engine object, so it has to come after AudioEngine_Create.
    Audio_VoicesStart(static_cast<int32_t>(g_engine->voiceCount));
    qzalDistanceModel(AL_INVERSE_DISTANCE);
    CheckALError("Setting distance model", kAudioMainUnit, "QZAL_Init", __LINE__);
    AudioListener* listener = AudioListener_Get();
    listener->SetPosition(0, 0, 0);
    listener->SetOrientation(0, 0, 1, 0, 1, 0);
    // The mix thread may render a sound started before the first tick:
    // it must already hear through the listener set here.
    listener->Update();
    // Group 0 is prepared here and marked as loaded at once, without going through a loader.
    // Having no such group is not an error.
    if (AudioGroup* group = AudioGroupManager::Find(0)) {
        Audio_PrepareGroupAssets(0);
        group->SetState(AudioGroupLoaded);
    }
    return QZAL_OK;
}

int32_t QZAL_Quit()
{
    // Loaders end first, since the groups and assets they work on are freed further down.
    AudioGroupManager::EndLoaders();
    // Groups hold voices, which go before the engine object does.
    SyncGroup_DestroyAll();
    QZAL_AudioStopAll(true);
    AudioInput_StopAll();
    QZOpenALContext* context = QZOpenAL_GetCurrentContext();
    if (context && context->device) {
        Device_CloseOutput(context->device);
        // Cleared so that no later step reaches the closed device through the context.
        context->device = nullptr;
    }
    Audio_VoicesShutdown();
    AudioEngine_Destroy();
    if (context) {
        // The context stops being current before it is destroyed, so QZOpenAL_GetCurrentContext
        // cannot return a dead one.
        QZOpenAL_MakeContextCurrent(nullptr);
        QZOpenAL_DestroyContext(context);
    }
    AudioListener_Delete();
    AudioGroupManager::DestroyAll();
    AudioEmitter_DeleteAll();
    Audio_FreeAssets();
    Audio_ClearQueueEvents();
    delete AudioMixer_Get();
    AudioMixer_Set(nullptr);
    return QZAL_OK;
}

int32_t QZAL_FreeRegistered()
{
    AudioGroupManager::DestroyAll();
    Audio_FreeAssets();
    return QZAL_OK;
}

int32_t QZAL_Tick()
{
    if (!g_engine || !g_engine->active) return QZAL_OK;
    // The device is replaced first, so the rest of the tick already works with the new one.
    ReplaceDeviceIfChanged();
    PlaybackEndTracker::Collect();
    Audio_SweepVoices();
    SyncGroup_TickAll();
    const int64_t now = Audio_Now();
    int64_t expected = 0;
    // Stores the time only while the last mix is still 0, so a time that is already set is not
    // overwritten.
    g_lastMix.compare_exchange_strong(expected, now);
    Audio_SetTickTime(now);
    AudioGroupManager::Tick();
    if (AudioListener* listener = AudioListener_Get()) listener->Update();
    CollectDecodeResults();
    ReportMixFailures();
    GainRamp_UpdateAll();
    Audio_UpdateVoiceGains();
    AudioEmitter_UpdateSources();
    Audio_TickQueues();
    return QZAL_OK;
}

int32_t QZAL_SubTick()
{
    if (g_engine && g_engine->active) g_engine->decoder.MainThreadStep();
    return QZAL_OK;
}

// Answers true without looking at g_engine, so it does not tell whether QZAL_Init has run.
int32_t QZAL_EngineIsAvailable(bool* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    *out = true;
    return QZAL_OK;
}

int32_t QZAL_DeviceGetSampleRate(int32_t* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    const ALCdevice_struct* device = QZOpenAL_GetContextDevice(QZOpenAL_GetCurrentContext());
    // On failure the out-parameter is left untouched.
    if (!device) return QZAL_Fail(QZAL_NOT_INITIALISED, "Audio output device has not been initialised\n");
    *out = static_cast<int32_t>(device->frequency);
    return QZAL_OK;
}

// Uses the amplitude scale, where 20 dB is a factor of ten: 0 dB gives 1, 20 dB gives 10 and -6 dB
// about 0.501.
int32_t QZAL_DbToLin(double decibels, double* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    *out = std::pow(10.0, decibels / 20.0);
    return QZAL_OK;
}

// The inverse of QZAL_DbToLin: 0.5 gives about -6.02 dB. Zero gives minus infinity and a negative
// value gives NaN, both with QZAL_OK.
int32_t QZAL_LinToDb(double linear, double* out)
{
    if (!out) return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
    *out = 20.0 * std::log10(linear);
    return QZAL_OK;
}
