/*
 * Turns loop times in seconds into frame numbers inside the stream and decides whether an ended
 * stream has more to decode. Each loop setter stores its value, then calls NoteLateLoop before
 * UpdateState, because UpdateState reads the late-loop flag. StartLateLoop later spends that flag
 * by jumping to the loop start at the head of an empty block.
 */
#include "audio/lib/CompressedAudioStream.h"

#include "audio/lib/BufferData.h"
#include "audio/lib/Host.h"
#include "audio/lib/StreamClasses.h"

#include <algorithm>
#include <cmath>

int64_t CompressedAudioStream::FramesAt(double seconds) const
{
    const double frames = std::trunc(static_cast<double>(m_info.rate) * seconds);
    // std::clamp would hand a NaN through, and converting it to an integer is undefined.
    if (std::isnan(frames)) return 0;
    // 2^62: beyond any stream, and exact as a double.
    constexpr double kLimit = 4611686018427387904.0;
    return static_cast<int64_t>(std::clamp(frames, -kLimit, kLimit));
}

void CompressedAudioStream::UpdateState()
{
    if (m_state != STREAM_ENDED) return;
    if (m_position < m_totalFrames || (m_loopOn && (IsInLoop() || m_lateLoop))) m_state = STREAM_DECODING;
}

bool CompressedAudioStream::StartLateLoop(BufferData* block)
{
    if (!m_lateLoop) return true;
    // The segment is added at offset 0, so a partly filled block has to go out first; the flag
    // stays set for the next one.
    if (block->Used() > 0) return false;
    m_lateLoop = false;
    const int64_t end = m_loopEnd;
    if (!JumpTo(m_loopStart)) return false;
    block->MarkCut(end);
    block->AddSegment(0, static_cast<uint64_t>(m_position));
    return true;
}

// Loop points arrive while the decoder runs ahead of what is heard: an end
// set behind it has to be honoured all the same.
void CompressedAudioStream::NoteLateLoop() { m_lateLoop = m_loopOn && m_position >= m_loopEnd && m_loopEnd > 0; }

void CompressedAudioStream::SetLoopStart(double seconds)
{
    int64_t s = FramesAt(seconds);
    if (s >= m_totalFrames) s = std::max<int64_t>(m_totalFrames - 1, 0);
    if (s < 0) s = 0;
    if (s >= m_loopEnd) s = std::max<int64_t>(m_loopEnd - 1, 0);
    m_loopStart = s;
    NoteLateLoop();
    UpdateState();
}

void CompressedAudioStream::SetLoopEnd(double seconds)
{
    int64_t e = FramesAt(seconds);
    // Zero stands for the end of the stream, and so does a time shorter than one frame, which
    // truncates to 0.
    if (e == 0 || e > m_totalFrames) e = m_totalFrames;
    if (e < 0) e = 1;
    // Keeps at least one frame in the loop: with the start at 100, an end of 40 becomes 101.
    if (e <= m_loopStart) e = std::min(m_totalFrames, m_loopStart + 1);
    m_loopEnd = e;
    NoteLateLoop();
    UpdateState();
}

void CompressedAudioStream::SetLoopState(bool on)
{
    m_loopOn = on;
    NoteLateLoop();
    UpdateState();
}

bool Stream_WithHostFile(const char* path, bool (*body)(FILE* file, void* user), void* user)
{
    struct Call {
        bool (*body)(FILE*, void*);
        void* user;
        bool result;
    } call{body, user, false};
    auto opened = [](FILE* file, void* c) {
        auto* self = static_cast<Call*>(c);
        self->result = self->body(file, self->user);
        return 0;
    };
    auto failed = [](void*) {
        QZAL_LOG(QZAL_LOG_ERROR, "Error: Failed to open file stream\n");
        return 0;
    };
    // The call record lives on this stack and its result is read straight after, so the callbacks
    // must run before open returns.
    Host_Filesystem().open(path ? path : "", &call, opened, failed);
    return call.result;
}
