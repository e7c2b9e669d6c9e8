// Buffers of the lower layer: PCM sample data with a format, a rate and
// loop points in frames. A buffer points at memory owned elsewhere unless
// told it owns it.
#pragma once

#include "audio/lib/BufferData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ALbuffer {
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrev = nullptr;
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t length = 0;
    bool ownsData = false;
    int32_t id = 0;
    std::string name;
    // A streamed block's segments (owned by the block): where the stream
    // position jumps inside the data.
    const std::vector<BufferSegment>* segments = nullptr;
};

int32_t FormatChannels(int32_t format);
int32_t FormatBytesPerSample(int32_t format);

void qzalGenBuffers(int32_t n, int32_t* ids);
// Refuses (AL_INVALID_OPERATION, nothing deleted) while a source queues one.
void qzalDeleteBuffers(int32_t n, const int32_t* ids);
bool qzalIsBuffer(int32_t id);
void qzalBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void qzalBufferName(int32_t id, const char* text);
void qzalBufferOwnData(int32_t id);

// Under the context lock; null when no buffer has the id.
ALbuffer* ALbuffer_Find(int32_t id);
int32_t ALbuffer_SetData(ALbuffer* buffer, const void* data, int32_t size, int32_t frequency, int32_t format);
void ALbuffer_SetLoopStart(ALbuffer* buffer, double seconds);
void ALbuffer_SetLoopEnd(ALbuffer* buffer, double seconds);
uint32_t ALbuffer_LoopLength(const ALbuffer* buffer);

// The sample rates a sound may have. Much below the lowest the mixer's
// step (1/16384 frame) rounds to nothing and the sound holds its voice for
// ever; above the highest the header is damaged (an Ogg rate of 2^32 - 1
// read as -1).
constexpr double kLeastSampleRate = 1000;
constexpr double kMostSampleRate = 768000;
inline bool ALbuffer_PlayableRate(double rate) { return rate >= kLeastSampleRate && rate <= kMostSampleRate; }

// A new buffer over the data (not copied); 0 on failure, also at a rate
// that is not playable.
int32_t CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, double rate);
// A buffer over the sample data of an integer-PCM RIFF WAVE image held in
// memory (which must outlive it); 0 when the image is not one.
int32_t CreateBufferFromWavImage(const void* image, size_t imageSize);
