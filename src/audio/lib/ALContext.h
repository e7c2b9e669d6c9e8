// Output devices and the context of the lower layer. One output device at
// a time renders all sound; the context holds the sources, the buffers and
// the listener, and outlives every device it is given.
#pragma once

#include "audio/lib/AL.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

struct ALsource;
struct ALbuffer;

constexpr int kPanningRows = 512;
constexpr int kMaxOutputChannels = 9;

// Base of every device; the base operations do nothing.
struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct() = default;
    virtual void SetChannelRoles();
    virtual void OpenPlayback(const char*) {}
    virtual void ClosePlayback() {}
    virtual void ResetPlayback() {}
    virtual void StartPlayback() {}
    virtual void StopPlayback() {}
    virtual void OpenCapture(int32_t, int32_t) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    // Bytes read.
    virtual int32_t CaptureSamples(void*, int32_t) { return 0; }
    virtual int32_t AvailableSamples() { return 0; }

    // A device made after a device change first skips the sound that would
    // have played while there was none.
    void CatchUp(uint32_t frames);

    int32_t format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;
    uint32_t listenerMask = 1;
    int32_t channelCount = 2;
    int32_t channelRoles[kMaxOutputChannels] = {};
    float panningTable[kPanningRows][kMaxOutputChannels] = {};
    uint8_t catchingUp = 0;
};

// Fills the channel count, the panning table and the roles for the
// device's format, then calls its SetChannelRoles.
void Device_SetupChannelLayout(ALCdevice_struct* device);

// The SDL output, else the null device; never null.
ALCdevice_struct* Device_OpenOutput();
void Device_CloseOutput(ALCdevice_struct* device);

struct QZOpenALContext {
    int32_t error = AL_NO_ERROR;
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t listenerMask = 1;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    void* lock = nullptr;
    std::vector<ALsource*> sources;   // creation order
    std::vector<ALsource*> freeSources;  // the last deleted at the back
    std::vector<ALsource*> playing;   // what the mixer mixes
    std::vector<int32_t> ended;
    // Streamed sources that stopped because their decoder gave up before
    // the stream's end: their instances did not play to the end.
    std::vector<int32_t> abandoned;
    // The two lists as the mix thread hands them on after a block: they
    // trade places with the ones above, so no end allocates there.
    std::vector<int32_t> endedOut;
    std::vector<int32_t> abandonedOut;
    // What went wrong on the mix thread, which never logs: the library's
    // tick reports it (blocks whose upload failed with the last error, and
    // blocks of sources with no mixing function).
    std::atomic<int32_t> failedUploads{0};
    std::atomic<int32_t> failedUploadError{0};
    std::atomic<int32_t> unmixableBlocks{0};
    std::unordered_map<int32_t, std::deque<int32_t>> notifications;
    int32_t nextSourceId = 1;
    std::vector<ALbuffer*> buffers;   // creation order
    int32_t nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
};

QZOpenALContext* QZOpenAL_CreateContext(ALCdevice_struct* device);
void QZOpenAL_DestroyContext(QZOpenALContext* context);
bool QZOpenAL_MakeContextCurrent(QZOpenALContext* context);
QZOpenALContext* QZOpenAL_GetCurrentContext();
ALCdevice_struct* QZOpenAL_GetContextDevice(QZOpenALContext* context);
void QZOpenAL_SetContextDevice(QZOpenALContext* context, ALCdevice_struct* device);
void QZOpenAL_SetListenerMask(uint32_t mask);
// Drops a source's entries from the ended lists: a stop its owner already
// accounted for is not an end of playback.
void QZOpenAL_ForgetEnded(int32_t sourceId);
// The stop operation; the caller holds the context lock.
void QZOpenAL_StopSource(QZOpenALContext* context, ALsource* source);

void qzalcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out);
const char* qzalcGetString(ALCdevice_struct* device, int32_t parameter);

// The current context's lock, held for a scope; nothing without a context.
class ContextLock {
public:
    ContextLock();
    explicit ContextLock(QZOpenALContext* context);
    ~ContextLock();
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    QZOpenALContext* context() const { return m_context; }

private:
    QZOpenALContext* m_context;
};
