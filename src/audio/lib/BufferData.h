// One block of decoded sound on its way from a decoder to a source: memory
// owned elsewhere, the bytes written so far, the AL buffer it is paired
// with, its format, and the segments where the stream position jumps
// inside the block (a loop, a seek).
#pragma once

#include <cstdint>
#include <vector>

struct BufferSegment {
    uint64_t bufferFrame;  // frame inside the block
    uint64_t streamFrame;  // stream frame it came from
};

class BufferData {
public:
    BufferData(uint8_t* data, uint64_t capacity, int32_t alBuffer);

    void Clear();  // segments emptied, nothing used
    void Commit(uint64_t bytes);
    void AddSegment(uint64_t bufferFrame, uint64_t streamFrame);
    // Logs "Error: Failed to set buffer format\n" (level 2) when no AL
    // format has these channels and sample width; the format is then -1.
    void SetFormat(int32_t frequency, int32_t channels, int32_t bytesPerSample);

    uint8_t* WritePosition() const { return m_data + m_used; }
    uint64_t FreeSpace() const { return m_capacity - m_used; }
    uint8_t* Data() const { return m_data; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t Used() const { return m_used; }
    int32_t ALBuffer() const { return m_alBuffer; }
    int32_t Frequency() const { return m_frequency; }
    int32_t Format() const { return m_format; }
    const std::vector<BufferSegment>& Segments() const { return m_segments; }
    // The block begins a loop whose end the decoder had already passed: what
    // earlier blocks hold from this stream frame on is not to be heard.
    void MarkCut(int64_t streamFrame) { m_cutFrame = streamFrame; }
    int64_t CutFrame() const { return m_cutFrame; }

private:
    uint8_t* m_data;
    uint64_t m_capacity;
    uint64_t m_used = 0;
    std::vector<BufferSegment> m_segments;  // capacity kept across Clear
    int32_t m_alBuffer;
    int32_t m_frequency = 0;
    int32_t m_format = -1;
    int64_t m_cutFrame = -1;
};
