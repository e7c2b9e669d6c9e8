// Sounds that scripts and the video player make from buffers: the checks a
// buffer passes before the library takes its bytes, play queues, and the
// queue events (74) the frame posts for buffers a queue let go of. A
// buffer handed to the library counts one more use until it comes back.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// The checks a buffer passes before the library takes bytes of it; each
// failure goes through Audio_ReportError, prefixed with the caller's name.
// The buffer at index, when it exists, is not a grow buffer and is not empty.
IBuffer* Audio_SoundBuffer(const char* caller, int32_t index);
// offset is not negative and offset + length lies within the used size
// (summed in 64 bits: a huge offset must not wrap into range).
bool Audio_SoundSpanFits(const char* caller, const IBuffer* buffer, int32_t offset, int32_t length,
                         const char* notEnoughFormat);
bool Audio_SoundLengthPositive(const char* caller, int32_t length);
// One use of the buffer fewer (a library hand-back); reports a count gone
// below zero.
void Audio_ReleaseBufferUse(int32_t index);

// The new queue id, or -1 (audio off, library not running, or a check
// failed, reported through Audio_ReportError). format: 1 buffer_u8, 4 buffer_s16;
// channels: 0 mono, 1 stereo, 2 three-dimensional.
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool postEvents);
// Whether the queue existed and is now gone; its buffers' events are
// posted before it returns.
bool Audio_QueueFree(int32_t queue);
// Queues length bytes of buffer `bufferIndex` from offset; the queue
// voice's instance id, or -1.
int32_t Audio_QueueBuffer(int32_t queue, int32_t bufferIndex, int32_t offset, int32_t length);
// Buffers queued on the queue's voice and not yet released.
int32_t Audio_QueueGetNumBuffers(int32_t queue);
// One event 74 per buffer a queue released since the last call.
void Audio_GenerateQueueEvents();
