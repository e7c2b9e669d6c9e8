/*
 * Checks script buffers, hands their memory to the library's play queues and turns the library's
 * queue events into script events. Audio_QueueBuffer raises a buffer's use count once the library
 * accepts it, and Audio_GenerateQueueEvents lowers it when an event record names that buffer. The
 * library is given the buffer's index along with its memory, so the record can be matched to the
 * buffer without a table here.
 */
#include "audio/AudioQueue.h"

#include "audio/Audio.h"
#include "audio/lib/QZAL.h"
#include "audio/lib/RuntimeSounds.h"
#include "core/DebugConsole.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "world/AsyncPost.h"

#include <vector>

namespace {

constexpr int32_t kEventQueueBuffer = 74;
constexpr const char* kQueueSound = "audio_queue_sound";

// The events taken from the library: kept between frames so a fed queue
// allocates nothing here once running.
std::vector<QueueEventRecord> g_events;

bool QueueChecksPass(int32_t format, int32_t rate, int32_t channels)
{
    // The cast turns a negative count into a huge one, so one test refuses both ends: -1 becomes
    // 4294967295, while 0, 1 and 2 pass.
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

void PostQueueEvent(const QueueEventRecord& record)
{
    const DSMapPair pairs[] = {{"queue_id", double(record.queueId), nullptr},
                               {"buffer_id", double(record.bufferId), nullptr},
                               {"queue_shutdown", double(record.shutdown), nullptr}};
    Async_PostEvent(DSMap_CreateFromPairs(3, pairs), kEventQueueBuffer);
}

}  // namespace

IBuffer* Audio_SoundBuffer(const char* caller, int32_t index)
{
    // No use is counted here; the caller raises m_refCount after the library has taken the buffer.
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) {
        Audio_ReportError("%s: invalid buffer id: %d\n", caller, index);
        return nullptr;
    }
    if (buffer->m_type == BUFFER_GROW) {
        Audio_ReportError("%s: unsupported buffer type (buffer_grow)\n", caller);
        return nullptr;
    }
    if (buffer->m_usedSize == 0) {
        Audio_ReportError("%s: buffer with index %d is empty\n", caller, index);
        return nullptr;
    }
    return buffer;
}

bool Audio_SoundSpanFits(const char* caller, const IBuffer* buffer, int32_t offset, int32_t length,
                         const char* notEnoughFormat)
{
    if (offset < 0) {
        Audio_ReportError("%s: offset cannot be a negative value\n", caller);
        return false;
    }
    // With 1000 bytes used, offset 600 and length 400 just fit and length 401 fails. A zero or
    // negative length can pass, so callers also need Audio_SoundLengthPositive.
    if (int64_t(buffer->m_usedSize) < int64_t(offset) + length) {
        char text[160];
        // notEnoughFormat must take two integers, the offset first and then the length.
        snprintf(text, sizeof text, notEnoughFormat, offset, length);
        Audio_ReportError("%s: %s", caller, text);
        return false;
    }
    return true;
}

bool Audio_SoundLengthPositive(const char* caller, int32_t length)
{
    if (length > 0) return true;
    Audio_ReportError("%s: length must be greater than zero\n", caller);
    return false;
}

void Audio_ReleaseBufferUse(int32_t index)
{
    // A buffer already gone from the table is passed over.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer && --buffer->m_refCount < 0)
        g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
}

int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool postEvents)
{
    if (!AudioGuard("Audio_QueueCreate") || !QueueChecksPass(format, rate, channels)) return -1;
    int32_t id = -1;
    // QueueChecksPass let only 1 and 4 through, so the library gets 1 for format 1 and 2 for
    // format 4.
    if (Audio_CheckResult(QZAL_QueueCreate(format == 1 ? 1 : 2, rate, channels, postEvents, &id)) != QZAL_OK) return -1;
    return id;
}

bool Audio_QueueFree(int32_t queue)
{
    if (!AudioGuard("Audio_QueueFree")) return false;
    if (Audio_CheckResult(QZAL_QueueFree(queue)) != QZAL_OK) return false;
    // The drain names no queue, so events waiting from other queues go out too.
    Audio_GenerateQueueEvents();
    return true;
}

int32_t Audio_QueueBuffer(int32_t queue, int32_t bufferIndex, int32_t offset, int32_t length)
{
    if (!AudioGuard("Audio_QueueBuffer")) return -1;
    IBuffer* buffer = Audio_SoundBuffer(kQueueSound, bufferIndex);
    if (!buffer ||
        !Audio_SoundSpanFits(kQueueSound, buffer, offset, length,
                             "not enough data in buffer to queue sound with offset %d and length %d\n") ||
        !Audio_SoundLengthPositive(kQueueSound, length))
        return -1;
    int32_t instance = -1;
    Audio_CheckResult(QZAL_QueueBuffer(queue, buffer->m_data, bufferIndex, offset, length, &instance));
    // Acceptance is judged by the instance id, not the result code. A buffer queued twice counts
    // two uses, each given back by its own event.
    if (instance == -1) return -1;
    ++buffer->m_refCount;
    return instance;
}

int32_t Audio_QueueGetNumBuffers(int32_t queue)
{
    int32_t count = 0;
    if (AudioGuard("Audio_QueueGetNumBuffers")) Audio_CheckResult(QZAL_QueueGetNumBuffers(queue, &count));
    return count;
}

void Audio_GenerateQueueEvents()
{
    if (!AudioGuard("Audio_GenerateQueueEvents")) return;
    int32_t count = 0;
    Audio_CheckResult(QZAL_QueueGetEventCount(&count));
    if (count <= 0) return;
    // The pop receives only a pointer, so the vector must have room for count records beforehand.
    g_events.resize(static_cast<size_t>(count));
    Audio_CheckResult(QZAL_QueuePopEvents(g_events.data()));
    for (const QueueEventRecord& record : g_events) {
        // Released first, so the count is already lowered when the event is posted.
        Audio_ReleaseBufferUse(record.bufferId);
        PostQueueEvent(record);
    }
}
