/*
 * Checks that TextBuffer keeps its text, length and capacity consistent while integers are
 * appended, room is reserved and the storage is freed.
 */
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace text_buffer_test {

namespace {

TEST(TextBuffer, AppendIntWritesDecimalText)
{
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates would
    // overflow.
    const int32_t values[] = {0, 7, -7, 10, 123456, -1000000, INT32_MAX, INT32_MIN};
    TextBuffer buffer;
    std::string expected;
    for (int32_t value : values) {
        // The extra 1 must overwrite the previous terminator: 0 then 7 gives "0171".
        buffer.AppendInt(value).AppendInt(1);
        expected += std::to_string(value) + "1";
        // The terminator follows the digits but is not counted.
        ASSERT_EQ(buffer.length, static_cast<int32_t>(expected.size()));
        EXPECT_STREQ(buffer.data, expected.c_str());
    }
    // Growing many times keeps everything written so far.
    for (int i = 0; i < 1000; ++i) {
        buffer.AppendInt(i);
        expected += std::to_string(i);
    }
    EXPECT_EQ(buffer.length, static_cast<int32_t>(expected.size()));
    EXPECT_STREQ(buffer.data, expected.c_str());
    EXPECT_GE(buffer.capacity, buffer.length + 1);
}

TEST(TextBuffer, ReserveAndFree)
{
    TextBuffer buffer;
    char* at = buffer.Reserve(5);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, buffer.data);
    EXPECT_GE(buffer.capacity, 5);
    memcpy(at, "abc", 3);
    // Bytes written through the reserved pointer are counted by the caller, here by setting the
    // length.
    buffer.length = 3;
    // Room that is already there gives the position at the length.
    EXPECT_EQ(buffer.Reserve(2), buffer.data + 3);
    char* more = buffer.Reserve(1000);
    // Growth may move the storage, so the position is checked against the current data, not the
    // older pointer.
    EXPECT_EQ(more, buffer.data + 3);
    // Room is counted from the length: 3 + 1000.
    EXPECT_GE(buffer.capacity, 1003);
    EXPECT_EQ(std::string(buffer.data, 3), "abc");

    buffer.Free();
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.length, 0);
    // A freed buffer can be appended to again and starts from empty.
    buffer.AppendInt(-42);
    EXPECT_STREQ(buffer.data, "-42");
}

}  // namespace

}  // namespace text_buffer_test
