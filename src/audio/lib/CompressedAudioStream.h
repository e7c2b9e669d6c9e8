// A sound decoded while it plays: a streamed Ogg Vorbis or WAV file, or
// Ogg Vorbis held in memory. A stream decodes into blocks, keeps its
// position in frames, loops between two frames when asked and records a
// segment in the block at every jump. Only its decoder task's thread
// touches a stream once it was handed over.
#pragma once

#include <cstdint>
#include <string>

class BufferData;

struct StreamInfo {
    double duration = -1.0;  // seconds; -1 until opened
    int32_t rate = 0;
    int32_t channels = 0;
};

enum CompressedStreamState : int32_t {
    STREAM_CLOSED = 0,
    STREAM_OPENING = 1,
    STREAM_DECODING = 2,
    STREAM_ENDED = 3,
    STREAM_FAILED = 4,
};

class CompressedAudioStream {
public:
    virtual ~CompressedAudioStream() = default;
    CompressedAudioStream(const CompressedAudioStream&) = delete;
    CompressedAudioStream& operator=(const CompressedAudioStream&) = delete;

    // On return the state is 2 (opened) or 4 (failed, with the error text).
    virtual void Open() = 0;
    virtual void Close()
    {
        ReleaseSource();
        m_state = STREAM_CLOSED;
    }
    virtual void Fail(const char* text)
    {
        ReleaseSource();
        m_state = STREAM_FAILED;
        m_errorText = text;
    }
    // Fills the block from its write position until it is full, the stream
    // ends (state 3) or fails (state 4).
    virtual void Decode(BufferData* block) = 0;
    virtual void Seek(double seconds) = 0;

    void UpdateState();
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);
    void SetLoopState(bool on);
    int32_t GetState() const { return m_state; }
    bool IsActive() const { return m_state == STREAM_DECODING || m_state == STREAM_ENDED; }
    bool IsInLoop() const { return m_loopStart <= m_position && m_position < m_loopEnd; }

    const StreamInfo& Info() const { return m_info; }
    const std::string& ErrorText() const { return m_errorText; }
    int64_t TotalFrames() const { return m_totalFrames; }
    int64_t Position() const { return m_position; }
    int64_t LoopStart() const { return m_loopStart; }
    int64_t LoopEnd() const { return m_loopEnd; }
    // A loop end was set behind the decode position; the loop starts with
    // the next block.
    bool LateLoopPending() const { return m_lateLoop; }

protected:
    CompressedAudioStream() = default;
    // Lets go of the decoder or file the stream holds, if any.
    virtual void ReleaseSource() {}
    CompressedAudioStream(const uint8_t* data, uint64_t size) : m_data(data), m_encodedLength(size) {}

    // trunc(rate x seconds), held inside what a frame count can say (a
    // script may pass any double).
    int64_t FramesAt(double seconds) const;
    // Moves the decode position to the frame; false when the stream failed.
    virtual bool JumpTo(int64_t frame) = 0;
    // Run before each read: a loop whose end was set behind the decode
    // position starts a block of its own, marked so the source drops what
    // it holds past the loop end. False when the block must go out first
    // (or the jump failed).
    bool StartLateLoop(BufferData* block);
    void NoteLateLoop();

    const void* m_data = nullptr;  // memory streams: the encoded bytes; file streams: the open file
    uint64_t m_encodedLength = 0;
    int64_t m_totalFrames = 0;
    int64_t m_readPosition = 0;
    int64_t m_position = 0;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = 0;
    bool m_loopOn = false;
    bool m_lateLoop = false;
    StreamInfo m_info;
    int32_t m_state = STREAM_CLOSED;
    std::string m_errorText;
};
