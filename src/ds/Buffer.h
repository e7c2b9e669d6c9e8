// The binary buffer: a block of bytes with a cursor, an alignment, a
// high-water mark of written bytes and an end behaviour chosen by its type
// (stop, grow or wrap). Main thread, except where the table says.
#pragma once

#include "core/BlockPool.h"
#include "core/RValue.h"

#include <algorithm>
#include <cstdint>
#include <vector>

enum BufferType : int32_t {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
    BUFFER_VBUFFER = 4,
};

enum BufferDataType : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

// Bytes of a data type; 0 for the two text types and unknown types.
int32_t BufferDataType_Size(int32_t type);
uint16_t Half_FromFloat(double value);
float Half_ToFloat(uint16_t bits);

// Freed buffer records kept for reuse, at most this many: every network
// packet comes with a buffer that its event frees the frame after.
constexpr size_t kBufferRecordPoolKeep = 4096;
BlockPool& Buffer_RecordPool();

class IBuffer {
public:
    BLOCK_POOL_ALLOCATION(Buffer_RecordPool())

    // Own, zero-filled block; the alignment rounds up to a power of two
    // (at most 1024).
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // A buffer over caller memory (data is the pointer as given).
    void InitOverMemory(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);

    // 0, -1 (unknown type), -2 (does not fit).
    virtual int32_t WriteTyped(int32_t type, const RValue* value);
    // 0 or -1; a read past the end of a buffer that does not wrap leaves -3.
    virtual int32_t ReadTyped(int32_t type, RValue* out);
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);
    int32_t WriteBlock(int32_t type, const void* bytes, int32_t n);
    int32_t Seek(int32_t base, int32_t offset);
    // The used size; a negative size is refused and changes nothing.
    // Refused (nothing changes) while m_refCount is above 0.
    int32_t Resize(int32_t newSize);
    void Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset, bool checkUsed);
    void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps);

    int32_t WriteString(const char* text);
    char* ReadString();  // Mem_Free the result
    int32_t ReadS32();
    int32_t Write(const void* bytes, int32_t elementSize, int32_t count);
    int32_t Read(void* destination, int32_t n);

    // Files, digests, base64 and compression.
    bool Save(const char* name, int32_t offset, int32_t size);
    bool Load(const char* name, int32_t srcOffset, int32_t size, int32_t dstOffset);
    void Base64Encode(RValue* out, int32_t offset, int32_t size);
    bool Base64Decode(const char* text, int32_t dstOffset, int32_t size);
    void MD5(RValue* out, int32_t offset, int32_t size);
    void SHA1(RValue* out, int32_t offset, int32_t size);
    void CRC32(RValue* out, int32_t offset, int32_t size);
    uint8_t* Compress(int32_t offset, int32_t size, int32_t* outSize);
    uint8_t* Decompress(int32_t* outSize);

    // Surfaces (through Buffer_SurfaceHooks): the pixels or depth values
    // written at the position, or uploaded from the offset when they fit.
    void GetSurface(int32_t surface);
    bool GetSurfaceDepth(int32_t surface);
    bool SetSurface(int32_t surface, int32_t offset);
    bool SetSurfaceDepth(int32_t surface, int32_t offset);

    // Calls visit on each piece of the range over the size (wrapping).
    template <class Visit>
    void ForEachPiece(int32_t offset, int32_t size, Visit visit) const;
    // The range over the used part: false when it is empty.
    bool UsedRange(int32_t& offset, int32_t& size) const;
    void NoteUsed(int64_t end);

    uint8_t* m_raw = nullptr;
    int32_t m_allocated = 0;
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_type = BUFFER_FIXED;
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_wrapPhase = 0;
    RValue m_scratch = {{0.0}, 0, RV_NUMBER};
    bool m_ownsMemory = true;
    // The size class the own memory came from; -1: the allocator's.
    int8_t m_blockClass = -1;
    int32_t m_refCount = 0;

protected:
    IBuffer() = default;
    void Align();
    void WrapAround();
    // Sets the wrap phase for a move of the position to p and returns p
    // wrapped into [0, size); the size must be above 0.
    int32_t WrapPosition(int64_t p);
    int64_t LastLapStart(int64_t offset, int64_t end, int32_t n, int32_t stride) const;
    bool GrowFor(int64_t end);
};

using CBuffer = IBuffer;

// Byte-only buffer: no type dispatch, no alignment, no growth.
class CBufferFast : public IBuffer {
public:
    CBufferFast(int32_t size, int32_t alignment) : IBuffer(size, BUFFER_FAST, alignment) {}
    int32_t WriteTyped(int32_t type, const RValue* value) override;
    int32_t ReadTyped(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// Non-negative remainder; 0 for a divisor of 0.
inline int32_t Buffer_Mod(int64_t value, int64_t divisor)
{
    if (divisor <= 0) return 0;
    const int64_t r = value % divisor;
    return static_cast<int32_t>(r < 0 ? r + divisor : r);
}

// The bytes of the run that ForEachPiece makes of a small wrap buffer.
constexpr int32_t kWrapRunBytes = 1 << 16;

template <class Visit>
void IBuffer::ForEachPiece(int32_t offset, int32_t size, Visit visit) const
{
    if (m_size <= 0) return;
    int64_t left = size < 0 ? m_size : size;
    if (m_type == BUFFER_WRAP) {
        int32_t at = Buffer_Mod(offset, m_size);
        // Whole laps of a small buffer go out many at a time, from a run of
        // copies of it, rather than a few bytes per visit.
        std::vector<uint8_t> run;
        while (left > 0) {
            if (at == 0 && left >= 2 * int64_t(m_size) && m_size < kWrapRunBytes / 2) {
                if (run.empty()) {
                    for (int32_t k = 0; k < kWrapRunBytes / m_size; ++k) run.insert(run.end(), m_data, m_data + m_size);
                }
                const int64_t laps = std::min<int64_t>(left, int64_t(run.size())) / m_size * m_size;
                visit(run.data(), static_cast<int32_t>(laps));
                left -= laps;
                continue;
            }
            const int32_t n = static_cast<int32_t>(left < m_size - at ? left : m_size - at);
            visit(m_data + at, n);
            left -= n;
            at = 0;
        }
        return;
    }
    const int32_t at = offset < 0 ? 0 : (offset >= m_size ? m_size - 1 : offset);
    if (left > m_size - at) left = m_size - at;
    if (left > 0) visit(m_data + at, static_cast<int32_t>(left));
}

int32_t Buffer_CopyFromMemory(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t count, int32_t destOffset, bool growAllowed, bool destWraps, bool sourceWraps);
int32_t Buffer_CopyToMemory(uint8_t* destination, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                            int32_t sourceOffset, int32_t count, bool sourceWraps);
