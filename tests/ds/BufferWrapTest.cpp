// Wrap buffers moved, filled, digested and copied into by whole laps: each
// gives the bytes, positions and phases of the byte-at-a-time walk it
// replaced (the walks are kept here as references), and the calls that
// walked for seconds or for ever finish.
#include "BufferFixture.h"

#include "ds/BufferStride.h"

#include <random>

namespace buftest {
namespace buffer_wrap_test {
namespace {

using WrapBuffers = BufferTest;

// The strided copy one byte at a time.
void ReferenceStride(IBuffer* src, int64_t so, int32_t size, int32_t ss, int32_t count, IBuffer* dst, int64_t d0,
                     int32_t ds)
{
    // Turns an unbounded position into an index: inside the buffer it stays, a wrap buffer takes
    // it modulo the size, and otherwise -1 says that there is no such byte.
    auto at = [](const IBuffer* b, int64_t p) -> int64_t {
        if (p >= 0 && p < b->m_size) return p;
        return b->m_type == BUFFER_WRAP && b->m_size > 0 ? Buffer_Mod(p, b->m_size) : -1;
    };
    // Negative starts count from the end whatever the type, so -1 in a buffer of 10 becomes 9.
    // Only the start is treated this way: a later row that runs below 0 ends the copy unless the
    // buffer wraps.
    if (so < 0) so = Buffer_Mod(so, src->m_size);
    if (d0 < 0) d0 = Buffer_Mod(d0, dst->m_size);
    if (dst->m_type == BUFFER_GROW) {
        // The farthest row is the last one for a positive stride and the first one for a negative
        // stride. With start 2, size 3, count 4 and stride 5 that is max(2, 17) + 3 = 20 bytes.
        // The 64-bit product keeps large counts from overflowing.
        const int64_t need = std::max(d0, d0 + int64_t(count - 1) * ds) + size;
        if (need > dst->m_size && need < INT32_MAX - 1024) dst->Resize(int32_t(need));
    }
    for (int32_t i = 0; i < count; ++i, so += ss, d0 += ds) {
        for (int32_t j = 0; j < size; ++j) {
            const int64_t s = at(src, so + j), d = at(dst, d0 + j);
            // This leaves both loops: the first byte outside either side ends the whole copy, not
            // just its row.
            if (s < 0 || d < 0) return;
            dst->m_data[d] = src->m_data[s];
            // The used size follows the index after wrapping, so it cannot pass the size of a wrap
            // buffer.
            dst->m_usedSize = int32_t(std::max<int64_t>(dst->m_usedSize, d + 1));
        }
    }
}

std::unique_ptr<IBuffer> Patterned(int32_t size, int32_t type, uint8_t seed)
{
    auto b = std::make_unique<IBuffer>(size, type, 1);
    // Adding 7 per byte repeats only after 256 bytes, so a byte copied from a wrong place nearby
    // shows up. The two seeds used by the tests keep source and destination distinct.
    for (int32_t i = 0; i < size; ++i) b->m_data[i] = uint8_t(seed + i * 7);
    return b;
}

struct StrideCase {
    int32_t srcSize, srcType, dstSize, dstType;
    int64_t srcOffset, dstOffset;
    int32_t size, srcStride, count, dstStride;
};

std::string Describe(const StrideCase& c)
{
    char text[200];
    snprintf(text, sizeof text, "src %d/%d dst %d/%d offsets %lld %lld size %d strides %d %d count %d", c.srcSize,
             c.srcType, c.dstSize, c.dstType, (long long)c.srcOffset, (long long)c.dstOffset, c.size, c.srcStride,
             c.dstStride, c.count);
    return text;
}

void ExpectStrideLikeReference(const StrideCase& c)
{
    auto src = Patterned(c.srcSize, c.srcType, 1);
    // Both destinations begin with the same pattern, so a byte that only one of the two copies
    // touches makes them differ.
    auto dst = Patterned(c.dstSize, c.dstType, 100);
    auto expected = Patterned(c.dstSize, c.dstType, 100);
    Buffer_CopyStride(src.get(), c.srcOffset, c.size, c.srcStride, c.count, dst.get(), c.dstOffset, c.dstStride);
    ReferenceStride(src.get(), c.srcOffset, c.size, c.srcStride, c.count, expected.get(), c.dstOffset, c.dstStride);
    // Sizes are asserted first, since a grow destination may have been resized and the bytes are
    // compared over the whole size.
    ASSERT_EQ(dst->m_size, expected->m_size) << Describe(c);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst->m_data), size_t(dst->m_size)),
              std::string(reinterpret_cast<char*>(expected->m_data), size_t(expected->m_size)))
        << Describe(c);
    EXPECT_EQ(dst->m_usedSize, expected->m_usedSize) << Describe(c);
}

TEST_F(WrapBuffers, StrideCopiesMatchTheByteWalkForEveryKindOfSide)
{
    std::mt19937 random(41);
    // Both ends are included: pick(0, 2) gives 0, 1 or 2. The ranges below therefore reach empty
    // buffers, zero rows and negative strides.
    auto pick = [&](int lo, int hi) { return int32_t(lo + int(random() % uint32_t(hi - lo + 1))); };
    const int32_t types[] = {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP};
    for (int k = 0; k < 3000; ++k) {
        // Small buffers and many rows, so that most copies write several laps.
        const StrideCase c = {pick(0, 40), types[pick(0, 2)], pick(0, 12), types[pick(0, 2)], pick(-20, 20),
                              pick(-20, 20), pick(1, 60), pick(-3, 3), pick(0, 300), pick(-15, 15)};
        ExpectStrideLikeReference(c);
        // An ASSERT in the helper leaves only the helper, so the loop has to stop itself after the
        // first bad case.
        if (HasFailure()) return;
    }
}

TEST_F(WrapBuffers, StrideCopyOfTwoBillionRowsBetweenWrapBuffersEnds)
{
    // Rows 4096 apart repeat every position on both sides, so the last
    // rows of a copy with the same count modulo 4096 write the same bytes.
    const StrideCase huge = {4096, BUFFER_WRAP, 4096, BUFFER_WRAP, 5, 9, 1000, 3, 2147483647, 7};
    auto src = Patterned(4096, BUFFER_WRAP, 1);
    auto dst = Patterned(4096, BUFFER_WRAP, 100);
    auto expected = Patterned(4096, BUFFER_WRAP, 100);
    Buffer_CopyStride(src.get(), huge.srcOffset, huge.size, huge.srcStride, huge.count, dst.get(), huge.dstOffset,
                      huge.dstStride);
    // This is 524286 * 4096 = 2147475456 rows, which leaves 8191 for the slow walk. Both start
    // offsets move on by a multiple of 4096, so each remaining row meets the same indices as in
    // the full copy. The stride 7 is odd, so 4096 rows in a row start at every index and overwrite
    // whatever the skipped rows wrote.
    const int32_t skipped = (huge.count - 4096) / 4096 * 4096;
    ReferenceStride(src.get(), huge.srcOffset + int64_t(skipped) * huge.srcStride, huge.size, huge.srcStride,
                    huge.count - skipped, expected.get(), huge.dstOffset + int64_t(skipped) * huge.dstStride,
                    huge.dstStride);
    EXPECT_EQ(0, memcmp(dst->m_data, expected->m_data, 4096));
    EXPECT_EQ(4096, dst->m_usedSize);

    // A one-byte wrap destination fed from a fixed source that never runs out.
    auto one = Patterned(1, BUFFER_WRAP, 0);
    auto fixed = Patterned(8, BUFFER_FIXED, 50);
    Buffer_CopyStride(fixed.get(), 2, 3, 0, 2147483647, one.get(), 0, 1);
    // With source stride 0 each row reads bytes 2, 3 and 4 again, and they all land on the single
    // byte. The last one, byte 4, remains.
    EXPECT_EQ(fixed->m_data[4], one->m_data[0]);
}

// The relative seek's laps one at a time.
void ReferenceSeek(IBuffer* b, int64_t offset)
{
    int64_t p = b->m_position + offset;
    while (p < 0) {
        // One lap back takes the size off the phase, modulo the alignment. Adding the alignment
        // first keeps the sum from going negative. With size 6 and alignment 4, phase 2 becomes (4
        // + 2 - 2) mod 4 = 0.
        b->m_wrapPhase = Buffer_Mod(int64_t(b->m_alignment) + b->m_wrapPhase - Buffer_Mod(b->m_size, b->m_alignment),
                                    b->m_alignment);
        p += b->m_size;
    }
    while (p >= b->m_size) {
        // One lap forward adds the size to the phase: with size 6 and alignment 4 it goes from 0
        // to 2 and back to 0.
        b->m_wrapPhase = Buffer_Mod(int64_t(b->m_wrapPhase) + b->m_size, b->m_alignment);
        p -= b->m_size;
    }
    b->m_position = int32_t(p);
}

TEST_F(WrapBuffers, RelativeSeeksWrapPositionAndPhaseByWholeLaps)
{
    // For size 10 and alignment 4, an offset of 25 from 0 is two laps: position 5, phase 20 mod 4
    // = 0. From position 3 and phase 2, an offset of -25 gives -22, which takes three laps back to
    // position 8, with phase (2 - 30) mod 4 = 0.
    const struct {
        int32_t size, alignment, start, phase;
        int64_t offset;
    } cases[] = {
        {10, 4, 0, 0, 25},   {10, 4, 3, 2, -25},    {6, 4, 5, 2, 1},          {6, 4, 0, 2, -1},
        {7, 8, 2, 5, -700},  {1, 1, 0, 0, 1000},    {3, 1024, 1, 1000, -999}, {1000, 16, 999, 7, 3001},
        {6, 4, 0, 0, 12345}, {5, 2, 4, 1, -12345},
    };
    for (const auto& c : cases) {
        IBuffer fast(c.size, BUFFER_WRAP, c.alignment), walked(c.size, BUFFER_WRAP, c.alignment);
        // Position and phase are set directly, so a case can begin in the middle of a run without
        // the writes that lead there.
        fast.m_position = walked.m_position = c.start;
        fast.m_wrapPhase = walked.m_wrapPhase = c.phase;
        fast.Seek(1, int32_t(c.offset));
        ReferenceSeek(&walked, c.offset);
        EXPECT_EQ(walked.m_position, fast.m_position) << c.size << " " << c.offset;
        EXPECT_EQ(walked.m_wrapPhase, fast.m_wrapPhase) << c.size << " " << c.offset;
    }
    // 2^31-1 bytes on a one-byte buffer, and on one of 10 with alignment 4:
    // 214748364 laps of 10 bytes, a multiple of 4.
    IBuffer one(1, BUFFER_WRAP, 1), ten(10, BUFFER_WRAP, 4);
    EXPECT_EQ(0, one.Seek(1, INT32_MAX));
    // The expected numbers are worked out by hand here, since the reference would step through
    // hundreds of millions of laps.
    EXPECT_EQ(7, ten.Seek(1, INT32_MAX));
    EXPECT_EQ(0, ten.m_wrapPhase);
}

// The fill with zeroed gaps one byte at a time, over the laps.
void ReferenceFill(IBuffer* b, int64_t offset, int64_t length, const std::string& value)
{
    offset = Buffer_Mod(offset, b->m_size);
    const int64_t end = offset + length, n = int64_t(value.size()), a = b->m_alignment;
    // p runs on without wrapping and only the index is reduced, so alignment is judged by the
    // distance walked and not by the index. Take size 5, alignment 4, offset 3, length 6 and a
    // 2-byte value: index 3 is zeroed, the value goes to indices 4 and 0, then 1 and 2 are zeroed.
    // At p = 8 one byte is left before the end at 9, so the walk stops.
    for (int64_t p = offset; end - p >= n;) {
        if (p % a == 0) {
            for (int64_t i = 0; i < n; ++i) b->m_data[Buffer_Mod(p + i, b->m_size)] = uint8_t(value[size_t(i)]);
            p += n;
        } else {
            // The gap reaches to the next multiple of the alignment, but not past the end of the
            // range.
            const int64_t to = std::min((p / a + 1) * a, end);
            for (; p < to; ++p) b->m_data[Buffer_Mod(p, b->m_size)] = 0;
        }
        // p can be many laps on, so the used size is held to the size of the buffer.
        b->m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(b->m_usedSize, p), b->m_size));
    }
}

TEST_F(WrapBuffers, FillsOfManyLapsLeaveTheBytesOfTheByteWalk)
{
    // u16 0x0201 and u32 0x06050403 as their little-endian bytes.
    const struct {
        int32_t type;
        double value;
        std::string bytes;
    } values[] = {{eBuffer_U8, 9, "\x09"}, {eBuffer_U16, 0x0201, "\x01\x02"}, {eBuffer_U32, 0x06050403, "\x03\x04\x05\x06"}};
    std::mt19937 random(7);
    for (int k = 0; k < 2000; ++k) {
        const auto& v = values[random() % 3];
        // Sizes of 1 to 11 bytes against lengths up to 89 give many laps, and sizes that are not a
        // multiple of the alignment make the values shift from lap to lap.
        const int32_t size = int32_t(1 + random() % 11), alignment = int32_t(1u << (random() % 4));
        const int32_t offset = int32_t(random() % 41) - 20, length = int32_t(random() % 90);
        IBuffer fast(size, BUFFER_WRAP, alignment), walked(size, BUFFER_WRAP, alignment);
        for (int32_t i = 0; i < size; ++i) fast.m_data[i] = walked.m_data[i] = uint8_t(0xA0 + i);
        RValue value = Num(v.value);
        fast.Fill(offset, length, v.type, &value, -1, true);
        ReferenceFill(&walked, offset, length, v.bytes);
        ASSERT_EQ(0, memcmp(fast.m_data, walked.m_data, size_t(size)))
            << "size " << size << " alignment " << alignment << " offset " << offset << " length " << length;
        ASSERT_EQ(walked.m_usedSize, fast.m_usedSize);
    }
    RValue b = Create(1, BUFFER_WRAP, 1);
    // Filling 2147483647 bytes one at a time would take long. One byte is enough to show the
    // result, since each value lands on it.
    Call("buffer_fill", {Ref(REFKIND_BUFFER, Id(b)), Num(0), Num(eBuffer_U8), Num(7), Num(INT32_MAX)});
    EXPECT_EQ(7, Buf(b)->m_data[0]);
    EXPECT_EQ(1, Buf(b)->m_usedSize);
}

// A digest's text, or a CRC's number as text.
std::string Shown(const RValue& v)
{
    // The string still belongs to the value, so the caller frees it after comparing.
    return RValue_GetKind(&v) == RV_STRING ? v.str->text : std::to_string(v.real);
}

TEST_F(WrapBuffers, DigestsOfManyLapsHashTheRepeatedBytes)
{
    const struct {
        const char* bytes;
        int32_t offset, size;
    } cases[] = {{"abc", 1, 100000}, {"x", 0, 70000}, {"0123456789", 13, 200003}, {"ab", -1, 5}};
    for (const auto& c : cases) {
        const std::string pattern = c.bytes;
        std::string laps;
        const int32_t start = Buffer_Mod(c.offset, int64_t(pattern.size()));
        // Writes the wrapped range out flat: "ab" from offset -1 starts at index 1, and 5 bytes
        // give "babab".
        for (int32_t i = 0; i < c.size; ++i) laps += pattern[size_t(start + i) % pattern.size()];
        RValue wrap = FromBytes(pattern, BUFFER_WRAP);
        RValue flat = FromBytes(laps, BUFFER_FIXED);
        for (const char* digest : {"buffer_md5", "buffer_sha1", "buffer_crc32"}) {
            RValue a = Call(digest, {Ref(REFKIND_BUFFER, Id(wrap)), Num(c.offset), Num(c.size)});
            // The flat copy is hashed from 0 without any wrapping, so it is the reference for the
            // wrapped range, whatever the digest.
            RValue b = Call(digest, {Ref(REFKIND_BUFFER, Id(flat)), Num(0), Num(c.size)});
            EXPECT_EQ(Shown(b), Shown(a)) << digest << " of " << c.bytes << " x" << c.size;
            RValue_Free(&a);
            RValue_Free(&b);
        }
    }
}

// Copies and writes of more bytes than a wrap buffer holds: byte k of the
// source lands at (start + k) modulo the size, the last landing wins.
TEST_F(WrapBuffers, LongCopiesAndWritesKeepTheLastLapOfEachByte)
{
    std::mt19937 random(19);
    for (int k = 0; k < 2000; ++k) {
        const int32_t size = int32_t(1 + random() % 9), sourceLength = int32_t(1 + random() % 23);
        const bool sourceWraps = random() % 2;
        const int32_t sourceOffset = int32_t(random() % uint32_t(sourceLength));
        // A source that does not wrap can give only the bytes after its offset, while a wrapping
        // one may go round several times.
        const int32_t most = sourceWraps ? 60 : sourceLength - sourceOffset;
        const int32_t count = std::min(most, size + 1 + int32_t(random() % 40));
        // Only copies longer than the destination are wanted. Rounds whose source is too short for
        // that are skipped.
        if (count <= size) continue;
        const int32_t destOffset = int32_t(random() % 30) - 10;
        std::string source;
        for (int32_t i = 0; i < sourceLength; ++i) source += char('a' + i);
        IBuffer copied(size, BUFFER_WRAP, 1), written(size, BUFFER_WRAP, 1);
        std::string expected(size_t(size), '\0'), laps;
        const int32_t start = Buffer_Mod(destOffset, size);
        for (int32_t i = 0; i < count; ++i) {
            laps += source[size_t((sourceOffset + i) % sourceLength)];
            // Later bytes overwrite earlier ones. With size 3, start 1 and the bytes "abcde", a
            // and b are replaced by d and e, the result is "cde", and the end is (1 + 5) mod 3 =
            // 0.
            expected[size_t((start + i) % size)] = laps.back();
        }
        // The function returns the wrapped position after the last byte, which is compared with
        // the reference below.
        const int32_t end = Buffer_CopyFromMemory(&copied, reinterpret_cast<const uint8_t*>(source.data()), sourceLength,
                                                  sourceOffset, count, destOffset, false, true, sourceWraps);
        const std::string trace = "size " + std::to_string(size) + " count " + std::to_string(count);
        ASSERT_EQ(expected, std::string(reinterpret_cast<char*>(copied.m_data), size_t(size))) << trace;
        EXPECT_EQ((start + count) % size, end) << trace;
        EXPECT_EQ(size, copied.m_usedSize) << trace;

        // The position is set without reducing it, so it can be negative or past the size, and the
        // write has to wrap it before the first byte.
        written.m_position = destOffset;
        // The full count is reported, including the bytes that later laps overwrite.
        EXPECT_EQ(count, written.Write(laps.data(), 1, count));
        ASSERT_EQ(expected, std::string(reinterpret_cast<char*>(written.m_data), size_t(size))) << trace;
        EXPECT_EQ((start + count) % size, written.m_position) << trace;
        EXPECT_EQ(size, written.m_usedSize) << trace;
    }
}

}  // namespace
}  // namespace buffer_wrap_test
}  // namespace buftest
