// Buffers through the registered built-ins: the end behaviour of the five
// types, the table, the messages, and the half-precision conversion.
#include "BufferFixture.h"

#include "stdlib/ResourceTables.h"

#include <random>
#include <sstream>

namespace buftest {
namespace buffer_test {
namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned here, or one above 0x7F would give a negative index. Byte 0xAB
    // becomes digits[10] and digits[11], "ab". Digits follow memory order, so a little-endian
    // 0x01020304 reads "04030201".
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

struct WriteRow {
    const char* what;
    int32_t type, size, alignment, seek;
    std::vector<std::pair<int32_t, double>> writes;  // the last one is checked
    int32_t code;
    const char* bytes;  // hex of the whole block after the writes
    int32_t position, used;
};

TEST_F(BufferTest, TypedWritesFollowEachTypesEndRule)
{
    // In the phase row, 4 and then 2 bytes fill all 6, and the position returns to 0 with phase 6
    // mod 4 = 2. The next multiple of 4 is two bytes on, so the 7 lands at index 2 and the
    // position ends at 3. In the f64 row, position 1 is rounded up to 8, and 8 more bytes need
    // size 16. For f16, 1 + 1/2048 lies halfway between 0x3C00 and 0x3C01 and goes to the larger,
    // while 70000 is above the largest half, 65504, and becomes infinity, 0x7C00.
    const WriteRow rows[] = {
        {"fixed refuses what does not fit", BUFFER_FIXED, 4, 1, 2, {{eBuffer_U32, 0x01020304}}, -2, "00000000", 2, 0},
        {"grow from 0 to 4", BUFFER_GROW, 0, 1, 0, {{eBuffer_U32, 0x01020304}}, 0, "04030201", 4, 4},
        {"grow doubles to 8", BUFFER_GROW, 0, 1, 0, {{eBuffer_U32, 1}, {eBuffer_U8, 9}}, 0, "0100000009000000", 5, 5},
        {"wrap splits a value", BUFFER_WRAP, 6, 1, 4, {{eBuffer_U32, 0x04030201}}, 0, "030400000102", 2, 2},
        {"wrap phase keeps alignment", BUFFER_WRAP, 6, 4, 0, {{eBuffer_U32, 0}, {eBuffer_U16, 0}, {eBuffer_U8, 7}},
         0, "000007000000", 3, 4},
        {"aligned f64 grows", BUFFER_GROW, 8, 8, 1, {{eBuffer_F64, 1.0}}, 0, "0000000000000000000000000000f03f", 16, 16},
        {"fast takes bytes only", BUFFER_FAST, 2, 1, 0, {{eBuffer_U16, 1}}, -4, "0000", 0, 0},
        {"fast stops at its end", BUFFER_FAST, 1, 1, 0, {{eBuffer_U8, 5}, {eBuffer_U8, 6}}, -2, "05", 1, 1},
        {"vbuffer is fixed", BUFFER_VBUFFER, 2, 1, 1, {{eBuffer_U16, 1}}, -2, "0000", 1, 0},
        {"unknown data type", BUFFER_GROW, 4, 1, 0, {{14, 1}}, -1, "00000000", 0, 0},
        {"f16 ties away from zero", BUFFER_FIXED, 2, 1, 0, {{eBuffer_F16, 1.0 + 1.0 / 2048}}, 0, "013c", 2, 2},
        {"f16 tiny positive", BUFFER_FIXED, 2, 1, 0, {{eBuffer_F16, 1e-15}}, 0, "0000", 2, 2},
        {"f16 tiny negative", BUFFER_FIXED, 2, 1, 0, {{eBuffer_F16, -1e-15}}, 0, "0080", 2, 2},
        {"f16 overflow", BUFFER_FIXED, 2, 1, 0, {{eBuffer_F16, 70000}}, 0, "007c", 2, 2},
    };
    for (const WriteRow& r : rows) {
        SCOPED_TRACE(r.what);
        RValue b = Create(r.size, r.type, r.alignment);
        // The seek goes straight to the object, so a row can start at a position that is not
        // aligned.
        Buf(b)->Seek(0, r.seek);
        double code = 0;
        // Only the code of the last write is kept. Earlier writes of a row merely prepare the
        // state for it.
        for (const auto& [type, value] : r.writes) code = Real("buffer_write", {b, Num(type), Num(value)});
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.bytes, Hex(Bytes(b)));
        // A refused write must leave the position and the used size alone, which the rows with
        // negative codes check here.
        EXPECT_EQ(r.position, Buf(b)->m_position);
        EXPECT_EQ(r.used, Buf(b)->m_usedSize);
    }
}

TEST_F(BufferTest, ReadsPeeksSeeksAndFills)
{
    RValue fixed = FromBytes(std::string("\x02\xff\x01\x00", 4), BUFFER_FIXED);
    // A bool is read as its raw byte, so 2 stays 2 and is not turned into 1.
    RValue v = Call("buffer_read", {fixed, Num(eBuffer_Bool)});
    EXPECT_EQ(RV_INT32, RValue_GetKind(&v));
    EXPECT_EQ(2, v.i32);
    v = Call("buffer_read", {fixed, Num(eBuffer_S8)});
    EXPECT_EQ(RV_INT32, RValue_GetKind(&v));
    EXPECT_EQ(-1, v.i32);
    v = Call("buffer_peek", {fixed, Num(2), Num(eBuffer_U16)});
    EXPECT_EQ(1, v.i32);
    // A 16-bit value at offset 3 would need byte 4, which a fixed buffer of 4 does not have, so
    // the result is undefined.
    v = Call("buffer_peek", {fixed, Num(3), Num(eBuffer_U16)});
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&v));
    // Text without a NUL: the rest, and the position one past the size.
    RValue text = FromBytes("abc", BUFFER_FIXED);
    v = Call("buffer_read", {text, Num(eBuffer_String)});
    EXPECT_EQ(std::string("abc"), v.str->text);
    RValue_Free(&v);
    EXPECT_EQ(4, Buf(text)->m_position);
    // With the position past the end the typed read returns -1 and also leaves -3 in the result,
    // so both are checked.
    EXPECT_EQ(-1, Buf(text)->ReadTyped(eBuffer_U8, &v));
    EXPECT_EQ(-3, v.real);

    RValue wrap = Create(10, BUFFER_WRAP, 1);
    // Base 1 counts from the current position. One step back from 0 wraps to 9 here, while the
    // fixed buffer below stops at 0.
    EXPECT_EQ(9, Real("buffer_seek", {wrap, Num(1), Num(-1)}));
    EXPECT_EQ(0, Real("buffer_seek", {fixed, Num(1), Num(-100)}));
    // Base 2 counts from the end, and 20 bytes are two whole laps of 10, which leads to position
    // 0.
    EXPECT_EQ(0, Real("buffer_seek", {wrap, Num(2), Num(20)}));
    // The low byte 01 goes to index 9 and the high byte 02 wraps to index 0. The same kind of poke
    // across the end of the fixed buffer writes nothing at all, not even the one byte that would
    // fit.
    Call("buffer_poke", {wrap, Num(9), Num(eBuffer_U16), Num(0x0201)});
    EXPECT_EQ("02000000000000000001", Hex(Bytes(wrap)));
    Call("buffer_poke", {fixed, Num(3), Num(eBuffer_U16), Num(0x0201)});
    EXPECT_EQ("02ff0100", Hex(Bytes(fixed)));

    RValue fill = Create(16, BUFFER_FIXED, 4);
    memset(Buf(fill)->m_data, 0xEE, 16);
    // Offset 2 is not a multiple of 4, so bytes 2 and 3 are zeroed, and values go to 4, 8 and 12
    // with zeroed gaps between them. The range ends at 15: after the value at 12 only byte 14 is
    // left, too little for another value, so the fill stops and byte 14 keeps its ee.
    Call("buffer_fill", {fill, Num(2), Num(eBuffer_U16), Num(0x0101), Num(13)});
    EXPECT_EQ("eeee0000010100000101000001010000", Hex(Bytes(fill)).substr(0, 28) + "0000");
    EXPECT_EQ("ee", Hex(Bytes(fill)).substr(28, 2));
    // One byte more makes the range end at 16. Two bytes remain at 14, enough for a value, so the
    // gap there is zeroed as well.
    Call("buffer_fill", {fill, Num(2), Num(eBuffer_U16), Num(0x0101), Num(14)});
    EXPECT_EQ("eeee0000010100000101000001010000", Hex(Bytes(fill)));
}

TEST_F(BufferTest, ResizeRefusesNegativeSizesAndResetsThePosition)
{
    RValue b = FromBytes("abcdef", BUFFER_FIXED);
    Buf(b)->m_position = 5;
    // A negative size is ignored, and the contents stay whole.
    Call("buffer_resize", {b, Num(-4)});
    EXPECT_EQ("abcdef", Bytes(b));
    Call("buffer_resize", {b, Num(3)});
    EXPECT_EQ(0, Buf(b)->m_position);
    // Growing back must not bring "de" back: bytes cut off by the smaller size return as zeros.
    Call("buffer_resize", {b, Num(5)});
    EXPECT_EQ(std::string("abc\0\0", 5), Bytes(b));
    // A wrap buffer of size 0 neither loops nor divides.
    RValue empty = Create(0, BUFFER_WRAP, 4);
    EXPECT_EQ(-2, Real("buffer_write", {empty, Num(eBuffer_U8), Num(1)}));
    Call("buffer_fill", {empty, Num(-3), Num(eBuffer_U8), Num(1), Num(-1)});
    EXPECT_EQ(0, Real("buffer_seek", {empty, Num(1), Num(-7)}));
}

// Buffer memory is reused once freed: a new buffer, or the part a resize
// adds, reads as zeros whatever the freed one held, across the sizes of
// the reuse classes and past them.
TEST_F(BufferTest, MemoryOfFreedBuffersComesBackZeroed)
{
    const int32_t sizes[] = {0, 1, 63, 64, 65, 1400, 4095, 4096, 5000};
    for (int32_t size : sizes) {
        for (int32_t alignment : {1, 8, 64}) {
            SCOPED_TRACE(std::to_string(size) + " bytes aligned to " + std::to_string(alignment));
            // The first round fills its block with 0xAB and frees it, so the second round can be
            // handed that same dirty block and shows whether it was cleared.
            for (int round = 0; round < 2; ++round) {
                RValue b = Create(size, BUFFER_FIXED, alignment);
                EXPECT_EQ(std::string(size_t(size), '\0'), Bytes(b));
                memset(Buf(b)->m_data, 0xAB, size_t(size));
                Call("buffer_delete", {b});
            }
            RValue small = Create(1, BUFFER_GROW, alignment);
            memset(Buf(small)->m_data, 0xCD, 1);
            // The one byte in use must survive the resize, while the bytes added behind it must
            // read as zero whatever block they come from.
            Call("buffer_resize", {small, Num(size + 1)});
            EXPECT_EQ("\xcd" + std::string(size_t(size), '\0'), Bytes(small));
            Call("buffer_delete", {small});
        }
    }
}

TEST_F(BufferTest, TableIdsGrowAndReuse)
{
    std::vector<RValue> made;
    for (int i = 0; i < 33; ++i) made.push_back(Create(1, BUFFER_FIXED, 1));
    EXPECT_EQ(0, Id(made[0]));
    // g_BufferCount counts the slots of the table, not the live buffers: 33 buffers do not fit in
    // 32 slots, and there are 64.
    EXPECT_EQ(64, g_BufferCount);
    Call("buffer_delete", {made[3]});
    EXPECT_FALSE(Real("buffer_exists", {Num(3)}));
    // The freed slot is taken before any slot that was never used, so an old id can come to name a
    // new buffer.
    EXPECT_EQ(3, Id(Create(1, BUFFER_FIXED, 1)));
    EXPECT_TRUE(Real("buffer_exists", {Str("0")}));
    // Index 0 is a live buffer, but a reference of another kind is refused even when its index
    // fits.
    EXPECT_FALSE(Real("buffer_exists", {Ref(REFKIND_DS_MAP, 0)}));
    EXPECT_FALSE(Real("buffer_exists", {Undef()}));
    EXPECT_EQ(33, Resource_Counts(RESOURCE_BUFFER).live);
    // Validity here asks only whether the index lies in the table: 63 is an empty slot and passes,
    // 64 is past the end.
    EXPECT_TRUE(Reference_IsValid(REFKIND_BUFFER, 63));
    EXPECT_FALSE(Reference_IsValid(REFKIND_BUFFER, 64));
}

TEST_F(BufferTest, EveryMessageIsRaisedExactly)
{
    RValue b = Create(4, BUFFER_FIXED, 1);
    // Index 1000 lies past the table and index 5 is an empty slot inside it, and the two have
    // different messages. The slot count in the first is read while the rows are built, after b
    // was created. In the read row the seek puts the position at the end, so even one byte is too
    // much.
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[] { Call("buffer_create", {Num(-1), Num(0), Num(1)}); }, "buffer_create: Illegal size -1"},
        {[] { Call("buffer_create", {Num(1), Num(0), Num(1025)}); }, "buffer_create: Illegal alignment size 1025"},
        {[] { Call("buffer_create", {Num(16), Num(7), Num(1)}); },
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
        {[&] { Buf(b)->Seek(0, 4), Call("buffer_read", {b, Num(eBuffer_U8)}); },
         "Attempting to read from outside the buffer, returning 0"},
        {[&] { Call("buffer_copy", {b, Num(0), Num(1), b, Num(2)}); }, "Source and Destination buffers can't be the same"},
        {[&] { Call("buffer_write", {b, Num(1), Undef()}); },
         "buffer_write: argument 3 incorrect type (undefined) expecting a Number (QZGR)"},
        {[&] { Call("buffer_set_used_size", {b, Num(-1)}); }, "Illegal size passed to buffer_set_used_size -1"},
        {[] { Call("buffer_get_size", {Num(1000)}); },
         "buffer_get_size argument 1 invalid reference to (buffer) - requested 1000 max is " +
             std::to_string(g_BufferCount)},
        {[] { Call("buffer_get_size", {Num(5)}); }, "Illegal Buffer Index 5"},
        {[&] { Call("buffer_copy_stride", {b, Num(0), Num(-1), Num(1), Num(1), b, Num(0), Num(1)}); },
         "Size cannot be a negative number"},
        {[&] { Call("buffer_copy_stride", {b, Num(0), Num(1), Num(1), Num(-1), b, Num(0), Num(1)}); },
         "Count cannot be a negative number"},
        {[&] { Call("buffer_copy", {b, Num(0), Num(1), Num(9), Num(0)}); }, "Illegal Destination Buffer Index 9"},
        // Without the graphics layer no surface exists.
        {[&] { Call("buffer_set_surface", {b, Num(0), Num(0)}); }, "surface does not exist 0"},
    };
    for (const auto& [code, message] : rows) EXPECT_EQ(message, Raised(code));
}

TEST_F(BufferTest, CopiesKeepToUsedSizeAndStrideStopsAtAFixedEnd)
{
    RValue src = FromBytes("0123456789", BUFFER_FIXED);
    RValue dst = Create(4, BUFFER_FIXED, 1);
    // Offset -1 counts back from the end and names byte 9, which lands at index 2.
    Call("buffer_copy_stride", {src, Num(-1), Num(3), Num(1), Num(1), dst, Num(2), Num(1)});
    // The source's byte 10 is outside it: the copy ends there.
    EXPECT_EQ(std::string("\0\0" "9\0", 4), Bytes(dst));
    RValue unused = Create(8, BUFFER_FIXED, 1);
    // Nothing was ever written to this source, so its used size is 0 and a copy of 8 bytes moves
    // none.
    Call("buffer_copy", {unused, Num(0), Num(8), dst, Num(0)});
    EXPECT_EQ(std::string("\0\0" "9\0", 4), Bytes(dst));
}

TEST_F(BufferTest, AGrowBufferCopiedIntoItselfPastItsEndKeepsItsBytes)
{
    RValue b = FromBytes("abcd");
    // The copy ends at 6 + 4 = 10, so the buffer must grow while it is its own source. Its memory
    // may move, and a source pointer taken before the growth would then be stale. The gap at 4 and
    // 5 reads as zeros.
    Buf(b)->Copy(0, 4, Buf(b), 6, false);
    EXPECT_EQ(std::string("abcd\0\0abcd", 10), Bytes(b));
}

TEST_F(BufferTest, HalfPrecisionAgreesWithPythonOnNonTies)
{
    std::mt19937 random(7);
    std::ostringstream input;
    int32_t written = 0;
    for (int i = 0; written < 100000 && i < 400000; ++i) {
        // The exponents -14 to 15 are those of normal halves, and the sign alternates with i.
        const float f = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random),
                                   std::uniform_int_distribution<int>(-14, 15)(random)) *
                        (i & 1 ? -1.0f : 1.0f);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        // Going from 23 to 10 fraction bits drops the low 13, and a remainder of 0x1000 is exactly
        // half a step. Python rounds such ties to even while Half_FromFloat rounds them away from
        // zero, so they cannot be compared.
        if ((bits & 0x1FFF) == 0x1000 || std::fabs(f) >= 65504.0f) continue;  // ties, and past the largest half
        const uint16_t h = Half_FromFloat(f);
        // Hexadecimal floats carry the exact value, so no rounding in the text can hide or cause a
        // difference.
        input << std::hexfloat << double(f) << ' ' << h << ' ' << std::hexfloat << double(Half_ToFloat(h)) << '\n';
        ++written;
    }
    const std::string out = Python(
        "import struct, sys\nbad = 0\n"
        "for line in sys.stdin:\n"
        "    x, h, back = line.split()\n"
        "    x = float.fromhex(x); h = int(h)\n"
        "    if struct.unpack('<H', struct.pack('<e', x))[0] != h: bad += 1\n"
        "    if struct.unpack('<e', struct.pack('<H', h))[0] != float.fromhex(back): bad += 1\n"
        "print(bad)\n",
        input.str());
    // The loop also stops after 400000 tries. This check shows that it ended with the full number
    // of samples.
    EXPECT_EQ(100000, written);
    EXPECT_EQ("0\n", out);
}

}  // namespace
}  // namespace buffer_test
}  // namespace buftest
