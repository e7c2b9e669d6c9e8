/*
 * A byte ring shared by a writer and a reader under one mutex, with sizes cut to whole samples so
 * that none is split. One sample's room always stays empty, so equal positions mean an empty ring,
 * not a full one.
 */
#include "audio/lib/CaptureRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

size_t WholeSamples(size_t n) { return n - n % CaptureRingBuffer::kSampleBytes; }

}  // namespace

CaptureRingBuffer::CaptureRingBuffer(size_t capacity)
    : m_capacity(WholeSamples(capacity)), m_data(new uint8_t[std::max<size_t>(m_capacity, 1)])
{
}

size_t CaptureRingBuffer::Readable() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return Waiting();
}

// Called with the lock held, as is Free. Adding the capacity first avoids a wrap below zero:
// capacity 8, write 2, read 6 gives 4 bytes.
size_t CaptureRingBuffer::Waiting() const { return m_capacity ? (m_capacity + m_write - m_read) % m_capacity : 0; }

size_t CaptureRingBuffer::Free() const
{
    // With room for one sample or none, the reserved slot leaves nothing to write; this also
    // avoids a modulo by zero.
    if (m_capacity < 2 * kSampleBytes) return 0;
    return (m_capacity + m_read - m_write - kSampleBytes) % m_capacity;
}

void CaptureRingBuffer::Put(const uint8_t* source, size_t k)
{
    // Splits at the end of the memory: capacity 8, write 6, k 4 puts 2 bytes at the end and 2 at
    // the start, leaving m_write at 2.
    const size_t first = std::min(k, m_capacity - m_write);
    uint8_t* at = m_data.get() + m_write;
    if (source) {
        memcpy(at, source, first);
        memcpy(m_data.get(), source + first, k - first);
    } else {
        memset(at, 0, first);
        memset(m_data.get(), 0, k - first);
    }
    m_write = (m_write + k) % m_capacity;
}

size_t CaptureRingBuffer::Write(const void* source, size_t n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // When the ring is full the newest samples are dropped, and unread ones are not overwritten.
    const size_t k = std::min(Free(), WholeSamples(n));
    if (k) Put(static_cast<const uint8_t*>(source), k);
    return k;
}

size_t CaptureRingBuffer::WriteZeros(size_t n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t k = std::min(Free(), WholeSamples(n));
    if (k) Put(nullptr, k);
    return k;
}

size_t CaptureRingBuffer::Read(void* destination, size_t n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t k = std::min(Waiting(), WholeSamples(n));
    if (!k) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    const size_t first = std::min(k, m_capacity - m_read);
    memcpy(out, m_data.get() + m_read, first);
    memcpy(out + first, m_data.get(), k - first);
    m_read = (m_read + k) % m_capacity;
    return k;
}
