// Sounds made at run time: buffer sounds (PCM bytes of an engine buffer in
// one AL buffer), play queues (buffers played one after another on one
// voice, each reported once played) and streams (files decoded while they
// play). Main thread only; the mix thread fills the sources' notification
// lists that the queue-event step drains.
#pragma once

#include <cstdint>

struct AudioNoise;

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kQueueBase = 200000;

// One buffer a play queue let go of: the engine buffer whose bytes were
// played (-1 when no buffer sound matched), and whether the queue was
// being freed.
struct QueueEventRecord {
    int32_t queueId;
    int32_t bufferId;
    uint8_t shutdown;
};

// format: 1 unsigned 8-bit, else signed 16-bit; layout: 1 stereo, else mono.
// The library trusts offset and length; the engine checks them.
int32_t QZAL_BufferSoundCreate(const uint8_t* bytes, int32_t engineBuffer, int32_t format, int32_t rate,
                               int32_t offset, int32_t length, int32_t layout, int32_t* outId);
int32_t QZAL_BufferSoundFree(int32_t id, int32_t* outEngineBuffer);

int32_t QZAL_QueueCreate(int32_t format, int32_t rate, int32_t layout, bool queueEvents, int32_t* outId);
// Appends the bytes to the queue's voice (reserved at priority 10 when it
// has none); writes the voice's instance id. Queueing does not play.
int32_t QZAL_QueueBuffer(int32_t queue, const uint8_t* bytes, int32_t engineBuffer, int32_t offset, int32_t length,
                         int32_t* outInstance);
// Releases every queued buffer (reported with the shutdown flag) and the queue.
int32_t QZAL_QueueFree(int32_t queue);
int32_t QZAL_QueueGetNumBuffers(int32_t queue, int32_t* out);
int32_t QZAL_QueueGetEventCount(int32_t* out);
// Copies every pending event into out (sized from the count) and empties the list.
int32_t QZAL_QueuePopEvents(QueueEventRecord* out);

int32_t QZAL_StreamCreate(const char* path, bool compressed, int32_t* outId);
int32_t QZAL_StreamFree(int32_t id);

// Takes every buffer off the voice's source, also from a source that never
// played (the play makes it stoppable), for the queue-event step to find.
void Audio_UnqueueAll(AudioNoise* voice, const char* function);
// Frees the buffer sounds whose AL buffers the voice's source let go of
// and records an event for each when its queue reports them.
void Audio_QueueEventStep(AudioNoise* voice, int32_t queue, bool shutdown);
// The tick's queue step: every queue's voice, shutdown off.
void Audio_TickQueues();
// Drops pending events (shutdown).
void Audio_ClearQueueEvents();
