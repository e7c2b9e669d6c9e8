// The head's wrap at the ends of the timeline for the three playback types,
// including lengths of 0 and less, which must neither divide by zero nor
// leave the head undefined.
#include "sequences/Sequence.h"

#include "support/MainThread.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sequence_head_test {

namespace {

TEST(SequenceHead, WrapsByPlaybackType)
{
    struct Case {
        int32_t type;
        float length, head, direction;
        float wantHead, wantDirection;
        bool finished, wrapped;
    } cases[] = {
        {SEQUENCE_ONE_SHOT, 10, 0, -1, 0, -1, true, true},
        {SEQUENCE_ONE_SHOT, 10, 0, 1, 0, 1, false, false},
        {SEQUENCE_ONE_SHOT, 10, 12, 0, 10, 0, false, false},
        {SEQUENCE_ONE_SHOT, 10, 12, 1, 10, 1, true, true},
        {SEQUENCE_ONE_SHOT, 10, 5, 1, 5, 1, false, false},
        {SEQUENCE_LOOP, 10, -0.5f, 1, 9.5f, 1, false, true},
        {SEQUENCE_LOOP, 10, 23, 1, 3, 1, false, true},
        {SEQUENCE_LOOP, 10, 4, 1, 4, 1, false, false},
        {SEQUENCE_PING_PONG, 10, 12, 1, 8, -1, false, true},
        {SEQUENCE_PING_PONG, 10, -3, -1, 3, 1, false, true},
        {SEQUENCE_PING_PONG, 10, 25, 1, 5, 1, false, true},
        // No length: a loop keeps its head, a ping-pong goes to 0.
        {SEQUENCE_LOOP, 0, 3, 1, 3, 1, false, true},
        {SEQUENCE_LOOP, -5, -2, 1, -2, 1, false, true},
        {SEQUENCE_PING_PONG, 0, 3, 1, 0, 1, false, true},
        {SEQUENCE_PING_PONG, -5, -2, -1, 0, -1, false, true},
        {7, 10, 30, 1, 30, 1, false, false},
    };
    for (const Case& k : cases) {
        Sequence& s = *new Sequence();  // left to the collector
        s.length = k.length;
        s.playbackType = k.type;
        float head = k.head, direction = k.direction;
        bool finished = true, wrapped = false;
        Sequence_WrapHeadPosition(s, &head, &direction, &finished, &wrapped);
        const std::string what = std::to_string(k.type) + " " + std::to_string(k.length) + " " + std::to_string(k.head);
        EXPECT_TRUE(std::isfinite(head)) << what;
        EXPECT_FLOAT_EQ(k.wantHead, head) << what;
        EXPECT_FLOAT_EQ(k.wantDirection, direction) << what;
        EXPECT_EQ(k.finished, finished) << what;
        EXPECT_EQ(k.wrapped, wrapped) << what;
    }
}

}  // namespace

}  // namespace sequence_head_test
