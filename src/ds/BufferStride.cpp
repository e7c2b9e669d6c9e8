// The strided copy, with work bounded by the destination: rows past the
// ends of a side that does not wrap are never reached, and when the rows
// write more bytes than the destination holds, only the last write of each
// destination byte is made (found from the last row back), since the
// source does not change during the copy.
#include "ds/BufferStride.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <numeric>

namespace {

// One side of the copy: its buffer, the offset of row 0 and the stride.
struct Side {
    IBuffer* buffer;
    int64_t offset;
    int64_t stride;

    bool Wraps() const { return buffer->m_type == BUFFER_WRAP && buffer->m_size > 0; }
    int64_t Row(int64_t i) const { return offset + i * stride; }
    // Where position p lies in the buffer: -1 outside a side that does not wrap.
    int64_t Position(int64_t p) const
    {
        if (p >= 0 && p < buffer->m_size) return p;
        return Wraps() ? Buffer_Mod(p, buffer->m_size) : -1;
    }
};

// A place in the copy's order: row, then byte.
struct Stop {
    int64_t row;
    int64_t byte;
    bool operator<(const Stop& o) const { return row != o.row ? row < o.row : byte < o.byte; }
};

// Where the copy first leaves the side: {count, 0} when it never does.
Stop FirstOutside(const Side& s, int64_t size, int64_t count)
{
    if (s.Wraps()) return {count, 0};
    const int64_t m = s.buffer->m_size;
    if (m <= 0) return {0, 0};
    // A row leaves the side when it starts below 0 or ends past m.
    const int64_t last = m - size;  // the last start of a row that fits
    int64_t row = count;
    const int64_t p0 = s.Row(0);
    if (p0 < 0 || p0 > last) {
        row = 0;
    } else if (s.stride > 0) {
        row = (last - p0) / s.stride + 1;
    } else if (s.stride < 0) {
        row = p0 / -s.stride + 1;
    }
    if (row >= count) return {count, 0};
    const int64_t p = s.Row(row);
    return {row, p < 0 || p >= m ? 0 : m - p};
}

void CopyByte(const Side& src, const Side& dst, int64_t row, int64_t byte, int64_t d)
{
    dst.buffer->m_data[d] = src.buffer->m_data[src.Position(src.Row(row) + byte)];
    dst.buffer->m_usedSize = int32_t(std::max<int64_t>(dst.buffer->m_usedSize, d + 1));
}

// The plain walk, for copies that write no more than a few laps.
void CopyInOrder(const Side& src, const Side& dst, int64_t size, Stop end)
{
    for (int64_t i = 0; i <= end.row; ++i) {
        const int64_t bytes = i < end.row ? size : end.byte;
        for (int64_t j = 0; j < bytes; ++j) CopyByte(src, dst, i, j, dst.Position(dst.Row(i) + j));
    }
}

// Destination bytes already given their final value; Next(x) is the first
// one at or after x that is still open. Without memory for its links (4
// bytes a destination byte) the allocation failure is raised and Ready
// is false.
class OpenBytes {
public:
    explicit OpenBytes(int64_t n)
        : m_next(static_cast<int32_t*>(MemoryManager::AllocOrRaise(sizeof(int32_t) * size_t(n + 1), __FILE__, __LINE__, false)))
    {
        for (int64_t i = 0; m_next && i <= n; ++i) m_next[i] = int32_t(i);
    }
    ~OpenBytes() { MemoryManager::Free(m_next); }
    OpenBytes(const OpenBytes&) = delete;
    OpenBytes& operator=(const OpenBytes&) = delete;

    bool Ready() const { return m_next != nullptr; }
    int64_t Next(int64_t x)
    {
        while (m_next[x] != x) {
            m_next[x] = m_next[m_next[x]];
            x = m_next[x];
        }
        return x;
    }
    void Close(int64_t x) { m_next[x] = int32_t(x + 1); }

private:
    int32_t* m_next;
};

// Copies the open bytes of one row, [first, first + bytes) of it, whose
// destination positions do not repeat; returns how many it closed.
int64_t CopyRowBackward(const Side& src, const Side& dst, int64_t row, int64_t first, int64_t bytes, OpenBytes& open)
{
    const int64_t m = dst.buffer->m_size;
    const int64_t start = dst.Position(dst.Row(row) + first);
    int64_t closed = 0;
    // The row's positions as at most two runs inside [0, m).
    const int64_t runs[2][2] = {{start, std::min(m, start + bytes)}, {0, start + bytes - m}};
    for (const auto& run : runs) {
        const int64_t byteOfRunStart = first + (run[0] == start ? 0 : m - start);
        for (int64_t d = open.Next(run[0]); d < run[1]; d = open.Next(d + 1)) {
            CopyByte(src, dst, row, byteOfRunStart + (d - run[0]), d);
            open.Close(d);
            ++closed;
        }
    }
    return closed;
}

// Rows apart by this many start at the same destination position, so the
// later one overwrites all of the earlier.
int64_t DestinationPeriod(const Side& dst, int64_t rows)
{
    if (dst.stride == 0) return 1;
    if (!dst.Wraps()) return rows;
    const int64_t m = dst.buffer->m_size;
    return m / std::gcd(Buffer_Mod(dst.stride, m), m);
}

// From the last write back: each destination byte takes the first value
// found, and rows a destination period before a full row add nothing.
void CopyLastWrites(const Side& src, const Side& dst, int64_t size, Stop end)
{
    const int64_t m = dst.buffer->m_size;
    OpenBytes open(m);
    if (!open.Ready()) return;
    int64_t left = m;
    auto row = [&](int64_t i, int64_t bytes) {
        const int64_t kept = std::min(bytes, m);  // a row longer than m writes over its own start
        left -= CopyRowBackward(src, dst, i, bytes - kept, kept, open);
    };
    if (end.byte > 0) row(end.row, end.byte);
    const int64_t lowest = std::max<int64_t>(0, end.row - DestinationPeriod(dst, end.row));
    for (int64_t i = end.row - 1; i >= lowest && left > 0; --i) row(i, size);
}

}  // namespace

void Buffer_CopyStride(IBuffer* src, int64_t srcOffset, int32_t size, int32_t srcStride, int32_t count, IBuffer* dst,
                       int64_t dstOffset, int32_t dstStride)
{
    if (srcOffset < 0) srcOffset = Buffer_Mod(srcOffset, src->m_size);
    if (dstOffset < 0) dstOffset = Buffer_Mod(dstOffset, dst->m_size);
    if (dst->m_type == BUFFER_GROW) {
        const int64_t need = std::max(dstOffset, dstOffset + int64_t(count - 1) * dstStride) + size;
        if (need > dst->m_size && need < INT32_MAX - 1024) dst->Resize(int32_t(need));
    }
    const Side from = {src, srcOffset, srcStride};
    const Side to = {dst, dstOffset, dstStride};
    const Stop end = std::min(FirstOutside(from, size, count), FirstOutside(to, size, count));
    const int64_t writes = end.row * int64_t(size) + end.byte;
    if (writes <= 2 * int64_t(dst->m_size) + 256) {
        CopyInOrder(from, to, size, end);
    } else {
        CopyLastWrites(from, to, size, end);
    }
}
