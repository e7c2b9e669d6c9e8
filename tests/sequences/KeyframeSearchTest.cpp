// Keyframe searches: the keyframe under the head, keyframe lengths and the
// keyframes passed in one step, by hand and against a linear-scan oracle.
#include "sequences/KeyframeStore.h"

#include "support/KeyframeOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

namespace keyframe_search_test {

namespace {

using keyframe_oracle::Key;

// Builds a store through AddKeyframe, so keyframes end up sorted by frame whatever order they are
// given in. The maps hold no channels, since searches look only at frame, length and stretch.
SequenceKeyframeStore* StoreOf(const std::vector<Key>& keys)
{
    auto* store = new SequenceKeyframeStore();
    for (const Key& k : keys) {
        // A new map for each keyframe, because a successful add takes it over and leaves the
        // pointer null.
        auto map = std::make_unique<KeyframeChannelMap>(1);
        // The result is ignored on purpose: a second keyframe at the same frame is refused, so the
        // store can hold fewer keyframes than the list. Callers that need the real contents must
        // read them back.
        store->AddKeyframe(k.frame, k.length, k.stretch, map);
    }
    return store;
}

TEST(KeyframeSearch, AnEmptyStoreFindsNothingAndWritesNoRun)
{
    auto* store = new SequenceKeyframeStore();
    EXPECT_EQ(-1, store->FindIndexAt(0, 10));
    EXPECT_EQ(nullptr, store->FindKeyframeAt(0, 10));
    // The sevens are markers. GetKeyframeSpan leaves both outputs alone when it finds nothing,
    // whereas GetKeyframesInRange below overwrites all four of its outputs with -1.
    int32_t first = 7, last = 7;
    EXPECT_FALSE(store->GetKeyframeSpan(0, 10, first, last, 1, true, 10));
    EXPECT_EQ(7, first);
    EXPECT_EQ(7, last);
    int32_t firsts[2] = {5, 5}, lasts[2] = {5, 5};
    EXPECT_FALSE(store->GetKeyframesInRange(1, 1, 10, 8, 2, 1, firsts, lasts, true, true));
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1, -1}), (std::vector<int32_t>{firsts[0], firsts[1], lasts[0], lasts[1]}));
}

TEST(KeyframeSearch, TheKeyframeCoveringATime)
{
    struct Case {
        const char* what;
        std::vector<Key> keys;
        // Affects the answer at the last instant: with the same two keyframes, time 25 finds
        // nothing in a sequence of 30 but finds index 1 in a sequence of 25.
        float sequenceLength;
        std::vector<std::pair<float, int32_t>> timeToIndex;
    };
    // A keyframe covers start <= time < start + length, so {0, 10} holds 9.5 but not 10. When
    // stretching, its own length is ignored and the next start is the limit: {5, 1} followed by 20
    // still holds 19.9. A length of 0 leaves an empty span, which only the end-of-sequence rule
    // can match.
    const Case cases[] = {
        {"spans are half-open",
         {{0, 10, false}, {20, 5, false}},
         30,
         {{0, 0}, {9.5f, 0}, {10, -1}, {15, -1}, {19.9f, -1}, {20, 1}, {24.9f, 1}, {25, -1}, {-1, -1}}},
        {"the sequence's end belongs to a keyframe ending there",
         {{0, 10, false}, {20, 5, false}},
         25,
         {{25, 1}, {10, -1}}},
        {"a stretching keyframe lasts until the next",
         {{5, 1, true}, {20, 5, false}},
         30,
         {{4.9f, -1}, {5, 0}, {19.9f, 0}, {20, 1}, {24.9f, 1}, {25, -1}}},
        {"a stretching last keyframe never ends",
         {{0, 2, false}, {5, 1, true}},
         30,
         {{2, -1}, {5, 1}, {30, 1}, {1e30f, 1}}},
        {"length 0 is found only at the sequence's end",
         {{0, 5, false}, {10, 0, false}},
         10,
         {{10, 1}, {9.99f, -1}}},
        {"length 0 not at the end is never found",
         {{0, 5, false}, {8, 0, false}},
         10,
         {{8, -1}, {10, -1}}},
    };
    for (const Case& c : cases) {
        SequenceKeyframeStore* store = StoreOf(c.keys);
        for (auto [time, index] : c.timeToIndex) {
            EXPECT_EQ(index, store->FindIndexAt(time, c.sequenceLength)) << c.what << " at " << time;
            // Both lookups must agree: the pointer version gives null exactly where the index
            // version gives -1.
            EXPECT_EQ(index < 0 ? nullptr : store->At(index), store->FindKeyframeAt(time, c.sequenceLength));
        }
    }
}

// A stretching keyframe reports one less than the distance to what follows it: 20 - 5 - 1 = 14
// before another keyframe, and 30 - 20 - 1 = 9 before the sequence's end. Others report their own
// length, and an index outside the store gives 0.
TEST(KeyframeSearch, KeyframeLengths)
{
    SequenceKeyframeStore* store = StoreOf({{0, 3, false}, {5, 1, true}, {20, 2, true}});
    EXPECT_FLOAT_EQ(3, store->GetKeyframeLength(0, 30));
    EXPECT_FLOAT_EQ(14, store->GetKeyframeLength(1, 30));
    EXPECT_FLOAT_EQ(9, store->GetKeyframeLength(2, 30));
    EXPECT_EQ(0, store->GetKeyframeLength(3, 30));
    EXPECT_EQ(0, store->GetKeyframeLength(-1, 30));
    EXPECT_FLOAT_EQ(24, StoreOf({{5, 1, true}})->GetKeyframeLength(0, 30));
}

// One playback step and the keyframes it should pass. A step may break into two runs, for instance
// at a loop's edge; -1 marks a run that found nothing, and a run going backwards has first greater
// than last.
struct Step {
    const char* what;
    int32_t mode;
    float inverseStep, from, to, direction;
    bool inclusive, wrapped;
    std::vector<int32_t> runs;  // first[0], last[0], first[1], last[1]
};

TEST(KeyframeSearch, KeyframesPassedInOneStep)
{
    // Keyframes of length 2 at 0, 4, ..., 28 in a sequence of length 30.
    std::vector<Key> keys;
    // Keyframe i covers 4i to 4i + 2, with gaps of 2 between them, and the last one, 28 to 30,
    // ends together with the sequence.
    for (int i = 0; i < 8; ++i) keys.push_back({4.0f * i, 2, false});
    SequenceKeyframeStore* store = StoreOf(keys);
    // Looping from 28 to 2 splits into 28 to 30, which meets keyframe 7, and 0 to 2, which meets
    // keyframe 0. In ping-pong the direction given is the one after a turn: 8.5 to 9.4 moves 0.9,
    // short of 0.99, so the head went down to 0 (keyframes 2 to 0) and back up (0 to 2). Moving
    // backwards from 25 to 24.5 likewise means a bounce off the end at 30.
    const Step steps[] = {
        {"loop forwards past the end", 1, 1, 28, 2, 1, false, false, {7, 7, 0, 0}},
        {"loop wrapped within one step", 1, 1, 10, 12, 1, false, true, {2, 7, 0, 2}},
        {"loop backwards past the start", 1, 1, 1, 23, -1, false, false, {0, 0, 7, 6}},
        {"one-shot backwards", 0, 1, 10, 4, -1, false, false, {2, 1, -1, -1}},
        {"one-shot forwards: an end at the start counts", 0, 1, 2, 5, 1, false, false, {0, 1, -1, -1}},
        {"one-shot forwards: a start at the far end does not", 0, 1, 2, 4, 1, false, false, {0, 0, -1, -1}},
        {"ping-pong forwards by a whole advance", 2, 1, 8, 9, 1, false, false, {2, 2, -1, -1}},
        {"ping-pong forwards short of 0.99 advance turned", 2, 1, 8.5f, 9.4f, 1, false, false, {2, 0, 0, 2}},
        {"ping-pong backwards by a whole advance", 2, 1, 9, 8, -1, false, false, {2, 2, -1, -1}},
        {"ping-pong backwards short of 0.99 advance turned", 2, 1, 25, 24.5f, -1, false, false, {6, 7, 7, 6}},
        {"an unknown mode", 3, 1, 0, 30, 1, false, false, {-1, -1, -1, -1}},
    };
    for (const Step& s : steps) {
        // Left without values because GetKeyframesInRange fills all four on every call, with -1
        // where nothing was found, even for an unknown mode.
        int32_t first[2], last[2];
        const bool found =
            store->GetKeyframesInRange(s.mode, s.inverseStep, 30, s.from, s.to, s.direction, first, last, s.inclusive, s.wrapped);
        EXPECT_EQ(s.runs, (std::vector<int32_t>{first[0], last[0], first[1], last[1]})) << s.what;
        // Success means that at least one of the two runs holds a keyframe.
        EXPECT_EQ(s.runs[0] >= 0 || s.runs[2] >= 0, found) << s.what;
    }
}

// The inclusive switch matters only for a keyframe that touches the sequence's edge: one starting
// at the end when moving forwards, or one ending at 0 when moving backwards. Each pair of calls
// below repeats a span with the switch on and off.
TEST(KeyframeSearch, EndInclusiveClosesTheSequenceEdges)
{
    SequenceKeyframeStore* store = StoreOf({{0, 2, false}, {10, 20, false}, {30, 1, false}});
    int32_t first = -1, last = -1;
    // The outputs are reused from call to call and stay unchanged on failure, so checking the
    // result matters: without it a stale index could pass for an answer.
    EXPECT_TRUE(store->GetKeyframeSpan(20, 30, first, last, 1, true, 30));
    EXPECT_EQ(2, last) << "a keyframe starting exactly at the end counts";
    EXPECT_TRUE(store->GetKeyframeSpan(20, 30, first, last, 1, false, 30));
    EXPECT_EQ(1, last);
    EXPECT_TRUE(store->GetKeyframeSpan(5, 0, first, last, -1, true, 30));
    EXPECT_EQ(0, last) << "a keyframe ending exactly at 0 counts backwards";
    // Keyframe 0 runs from -2 to 0 and touches the edge only at its end. Going from 2 down to 0
    // reaches it when the edge counts, and otherwise stops at keyframe 1, which runs from 1 to 3.
    SequenceKeyframeStore* late = StoreOf({{-2, 2, false}, {1, 2, false}});
    EXPECT_TRUE(late->GetKeyframeSpan(2, 0, first, last, -1, true, 30));
    EXPECT_EQ(0, last);
    EXPECT_TRUE(late->GetKeyframeSpan(2, 0, first, last, -1, false, 30));
    EXPECT_EQ(1, last);
}

TEST(KeyframeSearch, RandomStoresAndStepsMatchTheOracle)
{
    // The fixed seed repeats the same generator output on each run, so a reported mismatch can be
    // reproduced.
    std::mt19937 rng(66);
    // Draws multiples of one half: grid(0, 8) picks an integer from 0 to 16 and halves it. Floats
    // hold these exactly, so starts, ends and head positions often coincide, which is where the
    // edge rules decide the answer.
    const auto grid = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 2, hi * 2)(rng) / 2.0f; };
    const auto coin = [&rng]() { return (rng() & 1) != 0; };
    const float inverseSteps[] = {0, 0.5f, 1, 2};
    const float directions[] = {1, -1, 0};
    int compared = 0;
    for (int s = 0; s < 2000; ++s) {
        std::vector<Key> keys;
        const int count = static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) keys.push_back({grid(-2, 32), grid(0, 8), rng() % 4 == 0});
        SequenceKeyframeStore* store = StoreOf(keys);
        std::vector<Key> sorted;
        // The oracle gets what the store really holds, not the list drawn above: adding sorts the
        // keyframes and refuses equal frames, and the indices can only be compared over the same
        // array.
        for (int32_t i = 0; i < store->GetCount(); ++i) sorted.push_back({store->At(i)->frame, store->At(i)->length, store->At(i)->stretch});
        // Half the stores use length 30; the others use 0 to 32, so keyframes can lie past the
        // sequence's end and a sequence may have no length at all.
        const float length = coin() ? 30 : grid(0, 32);
        for (int q = 0; q < 100; ++q, ++compared) {
            // Modes 0 to 3, where 3 is the unknown one that must find nothing.
            const int32_t mode = static_cast<int32_t>(rng() % 4);
            const float inverseStep = inverseSteps[rng() % 4], direction = directions[rng() % 3];
            const float from = grid(-2, 33), to = grid(-2, 33);
            const bool inclusive = coin(), wrapped = coin();
            int32_t first[2], last[2];
            const bool found = store->GetKeyframesInRange(mode, inverseStep, length, from, to, direction, first, last, inclusive, wrapped);
            const auto want = keyframe_oracle::InRange(sorted, mode, inverseStep, length, from, to, direction, inclusive, wrapped);
            const std::vector<int32_t> got{first[0], last[0], first[1], last[1]};
            const std::vector<int32_t> expected{want.first[0], want.last[0], want.first[1], want.last[1]};
            // Stops at the first mismatch, and the message carries the inputs that varied for this
            // query.
            ASSERT_EQ(expected, got) << "store " << s << " mode " << mode << " " << from << " -> " << to << " dir "
                                     << direction << " inclusive " << inclusive << " wrapped " << wrapped;
            ASSERT_EQ(want.found, found);
        }
    }
    // 2000 stores times 100 queries. An ASSERT above leaves the test early, so reaching this count
    // shows that no query was skipped.
    EXPECT_EQ(200000, compared);
}

}  // namespace

namespace {

// Keyframes a script set out of order, equal, NaN or negative: searches run
// as they stand, but every answer stays inside the store.
TEST(KeyframeSearch, HostileKeyframeArraysGiveAnswersInsideTheStore)
{
    std::mt19937 rng(1066);
    // NaN compares false with everything, -0.0 equals 0, and 1e30 is so large that adding a small
    // length leaves it unchanged. These are the values that can mislead a search relying on order.
    const float values[] = {0, 1, -1, 5, 30, -0.0f, NAN, INFINITY, -INFINITY, 1e30f, 3.5f};
    const auto pick = [&]() { return values[rng() % std::size(values)]; };
    for (int s = 0; s < 300; ++s) {
        auto* store = new SequenceKeyframeStore();
        std::vector<SequenceKeyframe*> keyframes;
        for (uint32_t i = 0, n = rng() % 8; i < n; ++i) {
            auto* k = new SequenceKeyframe();
            k->frame = pick();
            k->length = pick();
            k->stretch = rng() & 1;
            keyframes.push_back(k);
        }
        // Setting the whole array bypasses AddKeyframe's sorting and its refusal of equal frames,
        // so the keyframes stay in the order drawn.
        store->SetKeyframes(keyframes);
        // -1 is allowed because it means nothing was found. The count is captured once, after
        // SetKeyframes, and the store does not change during the queries.
        const auto inside = [n = store->GetCount()](int32_t i) { return i >= -1 && i < n; };
        for (int q = 0; q < 100; ++q) {
            const float length = pick(), from = pick(), to = pick();
            ASSERT_TRUE(inside(store->FindIndexAt(from, length)));
            int32_t first[2], last[2];
            store->GetKeyframesInRange(static_cast<int32_t>(rng() % 3), pick(), length, from, to, pick(), first, last,
                                       rng() & 1, rng() & 1);
            for (int32_t i : {first[0], last[0], first[1], last[1]}) ASSERT_TRUE(inside(i));
            // A run is either complete or absent, so code that has checked first may use last as
            // an index too.
            ASSERT_EQ(first[0] < 0, last[0] < 0);
            ASSERT_EQ(first[1] < 0, last[1] < 0);
        }
    }
}

}  // namespace

}  // namespace keyframe_search_test
