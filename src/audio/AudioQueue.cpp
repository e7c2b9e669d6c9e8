#include "audio/AudioQueue.h"

#include "audio/Audio.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<int32_t> g_queues;  // live ids
int32_t g_nextQueue = kQueueIdBase;

bool Live(int32_t queue) { return std::find(g_queues.begin(), g_queues.end(), queue) != g_queues.end(); }

bool ChecksPass(int32_t format, int32_t rate, int32_t channels)
{
    if (static_cast<uint32_t>(channels) >= 3) {
        Audio_ReportError("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return false;
    }
    if (rate < 8000 || rate > 48000) {
        Audio_ReportError("audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return false;
    }
    if (format != 1 && format != 4) {
        Audio_ReportError("audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)\n");
        return false;
    }
    return true;
}

}  // namespace

int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool)
{
    if (!AudioGuard("Audio_QueueCreate") || !ChecksPass(format, rate, channels)) return -1;
    g_queues.push_back(g_nextQueue);
    return g_nextQueue++;
}

bool Audio_QueueFree(int32_t queue)
{
    if (!AudioGuard("Audio_QueueFree") || !Live(queue)) return false;
    g_queues.erase(std::find(g_queues.begin(), g_queues.end(), queue));
    return true;
}

int32_t Audio_QueueBuffer(int32_t queue, int32_t bufferIndex, int32_t, int32_t length)
{
    if (!AudioGuard("Audio_QueueBuffer")) return -1;
    if (length <= 0) {
        Audio_ReportError("audio_queue_sound: length must be greater than zero\n");
        return -1;
    }
    return Live(queue) ? bufferIndex : -1;
}

int32_t Audio_QueueGetNumBuffers(int32_t)
{
    AudioGuard("Audio_QueueGetNumBuffers");
    return 0;  // every buffer is released as it arrives
}
