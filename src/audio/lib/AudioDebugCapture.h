// The debug copy of the final mix: two float buffers, one written by the
// mixer thread while the other is handed to development tools on the main
// thread. While a reader holds its buffer the mixer keeps overwriting the
// other one and does not swap, so the held block stays intact.
#pragma once

#include "audio/lib/AudioMixer.h"

#include <cstdint>
#include <mutex>

class AudioDebugCapture {
public:
    // Mixer thread: copies one mixed block (interleaved) and, with no
    // reader, makes it the one handed out. Allocates only when it grows.
    void Write(const float* block, int32_t channels, int32_t frames);
    // Main thread: the last complete block; the same one until Release.
    AudioBuffer& Acquire();
    void Release();

private:
    AudioBuffer m_buffers[2];
    std::mutex m_lock;
    int32_t m_reader = -1;
    int32_t m_write = 0;
};
