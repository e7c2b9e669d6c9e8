// Audio play queues as far as the video player needs them today: ids from
// 200000 with the creation checks, and buffers handed over are accepted and
// dropped (nothing plays them yet). Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kQueueIdBase = 200000;

// The new queue id, or -1 (audio off, library not running, or a check
// failed, reported through Audio_ReportError). format: 1 buffer_u8, 4 buffer_s16;
// channels: 0 mono, 1 stereo, 2 three-dimensional.
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool postEvents);
// Whether the queue existed and is now gone.
bool Audio_QueueFree(int32_t queue);
// Takes length bytes of buffer `bufferIndex` from offset; the index given to
// the queue, or -1 for an unknown queue or a length of 0 or less.
int32_t Audio_QueueBuffer(int32_t queue, int32_t bufferIndex, int32_t offset, int32_t length);
// Buffers handed to the queue and not yet released (0 when none is held).
int32_t Audio_QueueGetNumBuffers(int32_t queue);
