// The byte ring between a capture device's producer (its audio thread) and
// the reader on the main thread. It moves whole 16-bit samples only, so a
// read never starts in the middle of one; one sample's room always stays
// free to tell a full ring from an empty one. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class CaptureRingBuffer {
public:
    static constexpr size_t kSampleBytes = 2;

    // Capacity in bytes, rounded down to whole samples.
    explicit CaptureRingBuffer(size_t capacity);

    size_t Capacity() const { return m_capacity; }
    // Bytes waiting to be read.
    size_t Readable() const;
    // Copies up to n bytes (whole samples) into the ring; what does not fit
    // is dropped. Returns the bytes taken.
    size_t Write(const void* source, size_t n);
    // Stores n bytes of silence the same way.
    size_t WriteZeros(size_t n);
    // Copies up to n bytes (whole samples) out, oldest first.
    size_t Read(void* destination, size_t n);

private:
    // Bytes stored and bytes of room; the caller holds the lock.
    size_t Waiting() const;
    size_t Free() const;
    // Copies k bytes at the write index (source null: zeros), wrapping.
    void Put(const uint8_t* source, size_t k);

    mutable std::mutex m_lock;
    size_t m_capacity;
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_read = 0;
    size_t m_write = 0;
};
