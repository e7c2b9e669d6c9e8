// Sources of the lower layer: the playback objects the mixer reads. Every
// operation takes the current context's lock and reports failures through
// the error word only.
#pragma once

#include "audio/lib/AL.h"

#include <cstdint>
#include <set>

struct ALbuffer;
struct AudioMixerBus;
class BufferQueue;
struct QZOpenALContext;

struct SourceGains {
    float channel[9] = {};
    float pitchRatio = 1.0f;
};

struct ALsource {
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    BufferQueue* bufferQueue = nullptr;
    int32_t queued = 0;
    int32_t processed = 0;
    bool notifications = false;
    uint32_t listenerMask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    int32_t savedState = 0;
    bool firstMixPending = false;
    bool noSpatialisation = false;
    SourceGains previousGains;
    int64_t startTime = 0;
    int32_t framesMixedThisBlock = 0;
    float pitch = 1.0f;
    float currentGain = 1.0f;
    float targetGain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    bool sourceRelative = false;
    bool looping = false;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t sampleOffset = 0;
    uint32_t fraction = 0;  // 14 bits: 16384 is one frame
    float dopplerFactor = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    int32_t sourceType = AL_UNDETERMINED;
    float effectivePitchRatio = 0.0f;
    AudioMixerBus* bus = nullptr;
    ALsource* master = nullptr;
    // Stream frame past which taken blocks are cut, until the block that
    // starts a late loop arrives; -1: none.
    int64_t cutFrame = -1;
    std::set<ALsource*> linked;
};

void qzalGenSources(int32_t n, int32_t* ids);
void qzalDeleteSources(int32_t n, const int32_t* ids);
void qzalSourcePlay(int32_t id);
void qzalSourcePlayv(int32_t n, const int32_t* ids);
void qzalSourcePause(int32_t id);
void qzalSourcePausev(int32_t n, const int32_t* ids);
void qzalSourceStop(int32_t id);
void qzalSourceStopv(int32_t n, const int32_t* ids);
void qzalSourceFadeOut(int32_t id, uint8_t* done);
void qzalSourceFadeOutv(int32_t n, const int32_t* ids, uint8_t* done);
void qzalSourceFlush(int32_t id);
void qzalSourceQueueBuffers(int32_t id, int32_t n, const int32_t* bufferIds);
void qzalSourcef(int32_t id, int32_t param, float value);
void qzalSourcei(int32_t id, int32_t param, uint32_t value);
void qzalSource3f(int32_t id, int32_t param, float x, float y, float z);
void qzalSourcePointer(int32_t id, int32_t param, void* pointer);
void qzalSourced(int32_t id, int32_t param, double seconds);
void qzalSourceListenerMask(int32_t id, uint32_t mask);
void qzalGetSourcef(int32_t id, int32_t param, float* out);
void qzalGetSourcei(int32_t id, int32_t param, int32_t* out);
void qzalDistanceModel(int32_t model);

// The first source with the id in the context's list, or null.
ALsource* ALsource_Find(QZOpenALContext* context, int32_t id);
// Data arrival, run by the mixer under the context lock.
void QZOpenAL_BufferNewData(ALsource* source);
void ALsource_UnqueueProcessed(QZOpenALContext* context, ALsource* source);
void ALsource_EnterWaiting(QZOpenALContext* context, ALsource* source);
void ALsource_LeavePlaying(QZOpenALContext* context, ALsource* source);
void ALsource_JoinPlaying(QZOpenALContext* context, ALsource* source);
