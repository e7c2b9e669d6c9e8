/*
 * Copies each mixed block outside the lock and takes the lock only to read or flip the slot index,
 * so neither thread waits for a copy.
 */
#include "audio/lib/AudioDebugCapture.h"

#include <cstring>

void AudioDebugCapture::Write(const float* block, int32_t channels, int32_t frames)
{
    int32_t target;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        target = m_write;
    }
    // Only this thread changes the write index, and never to a held buffer.
    AudioBuffer& buffer = m_buffers[target];
    buffer.Resize(channels, frames);
    if (buffer.Data()) memcpy(buffer.Data(), block, sizeof(float) * static_cast<size_t>(channels) * frames);
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_reader == -1) m_write ^= 1;
}

AudioBuffer& AudioDebugCapture::Acquire()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // With m_write at 0 the reader gets buffer 1, which Write leaves alone until Release.
    m_reader = m_write ^ 1;
    return m_buffers[m_reader];
}

void AudioDebugCapture::Release()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_reader = -1;
}
