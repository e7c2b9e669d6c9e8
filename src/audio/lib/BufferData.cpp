/*
 * Fills in the state of one block as a decoder writes it: bytes are committed, segments noted
 * where the stream jumps, and the format looked up from channel count and sample width.
 */
#include "audio/lib/BufferData.h"

#include "audio/lib/AL.h"
#include "audio/lib/Host.h"

namespace {

// Rows: channel counts that have formats; columns: 1, 2, 4 and 8 bytes.
struct FormatRow {
    int32_t channels;
    int32_t formats[4];
};

// A -1 marks a width without a format: 8-byte samples go with one or two channels only, so 6
// channels of 8 bytes give -1, and so does a count with no row, such as 3.
constexpr FormatRow kFormats[] = {
    {1, {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO_DOUBLE_EXT}},
    {2, {AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO_DOUBLE_EXT}},
    {4, {AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32, -1}},
    {6, {AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32, -1}},
    {7, {AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32, -1}},
    {8, {AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32, -1}},
};

int32_t WidthColumn(int32_t bytesPerSample)
{
    switch (bytesPerSample) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

int32_t FormatOf(int32_t channels, int32_t bytesPerSample)
{
    const int32_t column = WidthColumn(bytesPerSample);
    if (column < 0) return -1;
    for (const FormatRow& row : kFormats)
        if (row.channels == channels) return row.formats[column];
    return -1;
}

}  // namespace

BufferData::BufferData(uint8_t* data, uint64_t capacity, int32_t alBuffer)
    : m_data(data), m_capacity(capacity), m_alBuffer(alBuffer)
{
}

void BufferData::Clear()
{
    // Frequency and format are left as they were, so they hold until the next SetFormat.
    m_segments.clear();
    m_used = 0;
    m_cutFrame = -1;
}

// The caller commits at most FreeSpace() bytes; beyond that the unsigned subtraction there would
// wrap to a huge number.
void BufferData::Commit(uint64_t bytes) { m_used += bytes; }

void BufferData::AddSegment(uint64_t bufferFrame, uint64_t streamFrame)
{
    m_segments.push_back({bufferFrame, streamFrame});
}

void BufferData::SetFormat(int32_t frequency, int32_t channels, int32_t bytesPerSample)
{
    m_frequency = frequency;
    m_format = FormatOf(channels, bytesPerSample);
    if (m_format == -1) QZAL_LOG(QZAL_LOG_ERROR, "Error: Failed to set buffer format\n");
}
