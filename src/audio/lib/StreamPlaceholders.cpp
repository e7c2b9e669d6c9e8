// Loop and state operations of streams, and stream factories that open
// nothing: enough for decoder tasks to link before the decoders exist.
#include "audio/lib/StreamClasses.h"

#include <algorithm>
#include <cmath>

// Wakes only an ended stream, after a loop change has given it frames to play again; other states
// are kept.
void CompressedAudioStream::UpdateState()
{
    if (m_state != STREAM_ENDED) return;
    if (m_position < m_totalFrames || (m_loopOn && IsInLoop())) m_state = STREAM_DECODING;
}

void CompressedAudioStream::SetLoopStart(double seconds)
{
    auto s = static_cast<int64_t>(std::trunc(m_info.rate * seconds));
    if (s >= m_totalFrames) s = std::max<int64_t>(m_totalFrames - 1, 0);
    if (s < 0) s = 0;
    // Keeps at least one frame in the loop: with the end at 22050, a start of 33075 becomes 22049.
    // To move a loop later, set its end first.
    if (s >= m_loopEnd) s = std::max<int64_t>(m_loopEnd - 1, 0);
    m_loopStart = s;
    UpdateState();
}

void CompressedAudioStream::SetLoopEnd(double seconds)
{
    auto e = static_cast<int64_t>(std::trunc(m_info.rate * seconds));
    // The end is exclusive, and 0 stands for the end of the stream.
    if (e == 0 || e > m_totalFrames) e = m_totalFrames;
    if (e < 0) e = 1;
    // With the start at 22050, an end of 11025 becomes 22051.
    if (e <= m_loopStart) e = std::min(m_totalFrames, m_loopStart + 1);
    m_loopEnd = e;
    UpdateState();
}

void CompressedAudioStream::SetLoopState(bool on)
{
    m_loopOn = on;
    UpdateState();
}

namespace {

// Failure shows when Open is called, not at creation: the factories below ignore their arguments
// and return a valid object.
class UnopenableStream : public CompressedAudioStream {
public:
    void Open() override { Fail("Failed to open file stream\n"); }
    void Close() override { m_state = STREAM_CLOSED; }
    void Fail(const char* text) override
    {
        m_state = STREAM_FAILED;
        m_errorText = text;
    }
    void Decode(BufferData*) override {}
    void Seek(double) override {}
};

}  // namespace

std::unique_ptr<CompressedAudioStream> VorbisMemoryStream_Create(const uint8_t*, uint64_t)
{
    return std::make_unique<UnopenableStream>();
}
std::unique_ptr<CompressedAudioStream> VorbisFileStream_Create(const char*)
{
    return std::make_unique<UnopenableStream>();
}
std::unique_ptr<CompressedAudioStream> WavFileStream_Create(const char*)
{
    return std::make_unique<UnopenableStream>();
}
