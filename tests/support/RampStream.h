// A stream for decoder tests and benchmarks: 16-bit (mono at 48 kHz unless
// told otherwise) whose sample at stream frame f is f & 0x7FFF on every
// channel, so any decoded sample tells where it came from.
// It can be slow to open, fail at open, and loops and records segments the
// way the real decoders do.
#pragma once

#include "audio/lib/BufferData.h"
#include "audio/lib/CompressedAudioStream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

class RampStream : public CompressedAudioStream {
public:
    static constexpr int32_t kRate = 48000;

    struct Options {
        int64_t frames = kRate;
        bool slowOpen = false;  // stays opening until FinishOpen
        bool failOpen = false;
        int32_t rate = kRate;
        int32_t channels = 1;
        bool loop = false;  // the whole stream
        // Called as each block starts: what another thread does meanwhile.
        std::function<void()> onDecode = {};
    };

    explicit RampStream(Options options) : m_options(options) {}
    ~RampStream() override
    {
        if (m_destroyed) m_destroyed->store(true);
    }

    static int16_t SampleAt(int64_t frame) { return static_cast<int16_t>(frame & 0x7FFF); }

    void Open() override
    {
        m_state = STREAM_OPENING;
        if (m_options.failOpen) return Fail("Failed to open file stream\n");
        if (!m_options.slowOpen) FinishOpen();
    }
    // Any thread that owns the stream: what a background open would do.
    void FinishOpen()
    {
        m_info = {static_cast<double>(m_options.frames) / m_options.rate, m_options.rate, m_options.channels};
        m_totalFrames = m_loopEnd = m_options.frames;
        m_loopOn = m_options.loop;
        m_state = STREAM_DECODING;
    }
    void Close() override { m_state = STREAM_CLOSED; }
    void Fail(const char* text) override
    {
        m_state = STREAM_FAILED;
        m_errorText = text;
    }
    void Decode(BufferData* block) override
    {
        if (m_options.onDecode) m_options.onDecode();
        const int32_t channels = m_options.channels;
        const uint64_t frameBytes = 2u * static_cast<uint32_t>(channels);
        block->SetFormat(m_options.rate, channels, 2);
        block->AddSegment(block->Used() / frameBytes, static_cast<uint64_t>(m_position));
        for (;;) {
            if (!StartLateLoop(block)) return;
            int64_t want = static_cast<int64_t>(block->FreeSpace() / frameBytes);
            if (want <= 0) return;
            if (m_loopOn && IsInLoop()) want = std::min(want, m_loopEnd - m_position);
            const int64_t n = std::min(want, m_totalFrames - m_position);
            if (n <= 0) {
                m_state = STREAM_ENDED;
                return;
            }
            auto* out = reinterpret_cast<int16_t*>(block->WritePosition());
            for (int64_t i = 0; i < n * channels; ++i) out[i] = SampleAt(m_position + i / channels);
            block->Commit(static_cast<uint64_t>(n) * frameBytes);
            const int64_t previous = m_position;
            m_position += n;
            if (m_loopOn && previous < m_loopEnd && m_position >= m_loopEnd) {
                m_position = m_loopStart;
                block->AddSegment(block->Used() / frameBytes, static_cast<uint64_t>(m_position));
            }
        }
    }
    bool JumpTo(int64_t frame) override
    {
        m_position = std::clamp<int64_t>(frame, 0, m_totalFrames);
        return true;
    }
    void Seek(double seconds) override
    {
        const auto target = static_cast<int64_t>(std::trunc(m_options.rate * seconds));
        if (target == m_position) return;
        m_position = std::clamp<int64_t>(target, 0, m_totalFrames);
        UpdateState();
    }

    // Set when the stream is destroyed (with its task).
    void WatchDestruction(std::atomic<bool>* flag) { m_destroyed = flag; }

private:
    Options m_options;
    std::atomic<bool>* m_destroyed = nullptr;
};
