// Track paths, the evaluation path stack, and the maps keyed by channel
// number and by path.
#include "sequences/KeyframeStore.h"
#include "sequences/TrackPathMap.h"
#include "sequences/TrackPathSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace track_path_test {

namespace {

const void* P(uintptr_t word) { return reinterpret_cast<const void*>(word); }

TrackPath PathOf(std::vector<uintptr_t> words)
{
    std::vector<const void*> entries;
    for (uintptr_t w : words) entries.push_back(P(w));
    return TrackPath(entries.data(), static_cast<int32_t>(entries.size()));
}

TEST(TrackPath, HashAndEquality)
{
    EXPECT_EQ(0u, TrackPath::Hash(PathOf({})));
    EXPECT_EQ(0x01000000u, TrackPath::Hash(PathOf({1})));
    EXPECT_EQ(0x01800000u, TrackPath::Hash(PathOf({1, 1})));
    EXPECT_EQ(TrackPath::Hash(PathOf({1})), TrackPath::Hash(PathOf({0x80000000u}))) << "not a rotation";
    EXPECT_TRUE(TrackPath::Equals(PathOf({}), PathOf({})));
    EXPECT_TRUE(TrackPath::Equals(PathOf({3, 4}), PathOf({3, 4})));
    EXPECT_FALSE(TrackPath::Equals(PathOf({3, 4}), PathOf({4, 3})));
    EXPECT_FALSE(TrackPath::Equals(PathOf({3}), PathOf({3, 4})));
}

TEST(TrackPath, TheStackGrowsByDoublingAndCopiesOut)
{
    ASSERT_EQ(0, Sequence_TrackPathDepth());
    Sequence_PopTrackPath();
    EXPECT_EQ(0, Sequence_TrackPathDepth()) << "pop on an empty stack";
    EXPECT_EQ(0, Sequence_GetTrackPath().Count());
    // The storage never shrinks (an earlier evaluation may have grown it):
    // pushes up to its capacity keep it, the next one doubles it (0 becomes 1).
    std::vector<uintptr_t> pushed;
    for (int round = 0; round < 2; ++round) {
        const int32_t full = Sequence_TrackPathCapacity();
        while (Sequence_TrackPathDepth() < full) {
            pushed.push_back(5 + pushed.size());
            Sequence_PushTrackPath(P(pushed.back()));
        }
        EXPECT_EQ(full, Sequence_TrackPathCapacity());
        pushed.push_back(5 + pushed.size());
        Sequence_PushTrackPath(P(pushed.back()));
        EXPECT_EQ(full == 0 ? 1 : 2 * full, Sequence_TrackPathCapacity());
    }
    EXPECT_TRUE(TrackPath::Equals(PathOf(pushed), Sequence_GetTrackPath()));
    for (size_t i = 0; i < pushed.size(); ++i) Sequence_PopTrackPath();
    Sequence_PushTrackPath(P(9));
    EXPECT_TRUE(TrackPath::Equals(PathOf({9}), Sequence_GetTrackPath()));
    Sequence_PopTrackPath();
}

TEST(TrackPathMap, ChannelMapGrowthReplacementRemovalAndZeroHashKeys)
{
    KeyframeChannelMap map(1);
    auto* data = new SequenceKeyframeData();
    std::vector<int32_t> capacities;
    for (int32_t key = 0; key < 6; ++key) {
        map.Insert(key, data);
        capacities.push_back(map.Capacity());
    }
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 8, 8, 16}), capacities);
    auto* other = new SequenceKeyframeData();
    map.Insert(3, other);
    EXPECT_EQ(6, map.Count()) << "a replacement keeps the count";
    EXPECT_EQ(other, map.Find(3));
    // These two share the low 31 bits that hash to 0, the empty-slot mark.
    for (int32_t key : {1903481007, -244002641}) map.Insert(key, other);
    EXPECT_EQ(8, map.Count());
    for (int32_t removed : {0, 3, 1903481007, 5}) {
        ASSERT_TRUE(map.Remove(removed));
        for (int32_t key : {0, 1, 2, 3, 4, 5, 1903481007, -244002641})
            EXPECT_EQ(key == removed, map.FindIndex(key) < 0 && map.Find(key) == nullptr)
                << "after removing " << removed << ", key " << key;
        map.Insert(removed, data);
    }
    EXPECT_EQ(nullptr, KeyframeChannelMap(1).Find(3));
}

TEST(TrackPathMap, EqualHashPathsAndTheEmptyPathAreKept)
{
    TrackPathParticleMap map;
    map.Insert(PathOf({1}), {nullptr, 10});
    map.Insert(PathOf({0x80000000u}), {nullptr, 20});
    map.Insert(PathOf({}), {nullptr, 30});
    ASSERT_EQ(3, map.Count());
    EXPECT_EQ(10, map.FindA(PathOf({1}))->value.systemId);
    EXPECT_EQ(20, map.FindA(PathOf({0x80000000u}))->value.systemId);
    EXPECT_EQ(30, map.FindA(PathOf({}))->value.systemId);
    EXPECT_EQ(nullptr, map.FindA(PathOf({1, 1})));
    map.RemoveAt(map.FindB(PathOf({1})));
    EXPECT_EQ(-1, map.FindB(PathOf({1})));
    EXPECT_EQ(20, map.FindA(PathOf({0x80000000u}))->value.systemId);
    EXPECT_EQ(2, map.Count());
}

TEST(TrackPathMap, RandomOperationsMatchAnOrderedMap)
{
    std::mt19937 rng(166);
    TrackPathInstanceMap map;
    std::map<std::vector<uintptr_t>, int32_t> oracle;
    const auto randomPath = [&rng]() {
        std::vector<uintptr_t> words(1 + rng() % 4);
        for (uintptr_t& w : words) w = 0x1000 + 64 * (rng() % 6);
        return words;
    };
    for (int op = 0; op < 20000; ++op) {
        const std::vector<uintptr_t> words = randomPath();
        const TrackPath path = PathOf(words);
        if (rng() % 3) {
            const auto id = static_cast<int32_t>(op);
            map.Insert(path, {nullptr, -1, id, false, {}});
            oracle[words] = id;
        } else {
            map.RemoveAt(map.FindB(path));
            oracle.erase(words);
        }
        ASSERT_EQ(static_cast<int32_t>(oracle.size()), map.Count());
        if (op % 100 != 0) continue;
        for (const auto& [key, id] : oracle) {
            const auto* entry = map.FindA(PathOf(key));
            ASSERT_NE(nullptr, entry);
            ASSERT_EQ(id, entry->value.instanceId);
        }
    }
}

// An occurrence's remembered slots against a fresh search, pass after pass,
// while entries come and go (moving others, growing the table), the path
// above the occurrence changes, a keyframe is swapped, and an entry is
// inserted in the middle of a pass.
TEST(TrackPathSlots, RememberedSlotsAreWhatASearchFinds)
{
    std::mt19937 rng(104);
    TrackPathEmitterMap map;
    TrackPathSlots slots;
    const auto word = [&rng](uintptr_t base) { return P(base + 64 * (rng() % 5)); };
    for (int pass = 0; pass < 3000; ++pass) {
        const void* prefix[] = {P(0x100), word(0x1000)};
        for (const void* entry : prefix) Sequence_PushTrackPath(entry);
        const int step = static_cast<int>(rng() % 4);
        if (step == 0) map.Insert(Sequence_GetTrackPath(), {});  // a path the passes never ask for
        if (step == 1) {
            const void* extra[] = {prefix[0], prefix[1], word(0x2000), word(0x3000)};
            map.Insert(TrackPath(extra, 4), {pass, 1, -1});
        }
        if (step == 2 && map.Count() > 0) map.RemoveAt(static_cast<int32_t>(rng() % static_cast<uint32_t>(map.Capacity())));
        slots.Begin(map);
        for (int k = 0; k < 6; ++k) {
            const void* keyframe = k == 3 ? word(0x2000) : P(0x2000 + 64 * static_cast<uintptr_t>(k % 5));
            const void* data = P(0x3000 + 64 * static_cast<uintptr_t>(k % 5));
            if (k == 2 && step == 3) {
                const void* middle[] = {prefix[0], prefix[1], word(0x2000), data};
                map.Insert(TrackPath(middle, 4), {pass, -1, -1});
            }
            const int32_t remembered = slots.Find(map, keyframe, data);
            Sequence_PushTrackPath(keyframe);
            Sequence_PushTrackPath(data);
            ASSERT_EQ(map.FindCurrentSlot(), remembered) << "pass " << pass << ", keyframe " << k;
            Sequence_PopTrackPath();
            Sequence_PopTrackPath();
        }
        ASSERT_EQ(2, Sequence_TrackPathDepth());
        Sequence_PopTrackPath();
        Sequence_PopTrackPath();
    }
}

// The occurrences of one element's instance tracks, as the walk keys them:
// (sequence, track, keyframe, keyframe data), the keyframes and their data
// allocated side by side at the stride of the case. Every path keeps its
// own hash in the maps, so a lookup never walks a run of equal hashes.
TEST(TrackPathMap, PathsOfNeighbouringObjectsHashApart)
{
    constexpr uintptr_t kBase = 0x7f3a12345000;
    for (uintptr_t stride : {16u, 48u, 64u, 96u, 112u, 128u, 256u, 4096u}) {
        std::set<int32_t> hashes;
        int32_t paths = 0;
        for (uintptr_t track = 0; track < 50; ++track)
            for (uintptr_t k = 0; k < 20; ++k, ++paths) {
                const uintptr_t keyframe = kBase + 0x100000 + (track * 20 + k) * 2 * stride;
                const TrackPath path = PathOf({kBase, kBase + 0x1000 + track * stride, keyframe, keyframe + stride});
                hashes.insert(TrackPathOps<int>::Hash({path.Entries(), path.Count()}));
            }
        EXPECT_EQ(paths, static_cast<int32_t>(hashes.size())) << "stride " << stride;
    }
}

}  // namespace

}  // namespace track_path_test
