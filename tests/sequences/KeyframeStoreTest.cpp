// Keyframe stores: insertion order, refused duplicates, the pointer array's
// growth, and a store's change id following its keyframes' data.
#include "sequences/KeyframeStore.h"

#include "support/MainThread.h"

#include <gtest/gtest.h>

namespace keyframe_store_test {

namespace {

// The map is returned in a unique_ptr because AddKeyframe takes it by reference and empties it
// only when the keyframe is accepted.
std::unique_ptr<KeyframeChannelMap> OneChannel(SequenceKeyframeData* data, int32_t channel = 0)
{
    auto map = std::make_unique<KeyframeChannelMap>(1);
    map->Insert(channel, data);
    return map;
}

TEST(KeyframeStore, InsertsInFrameOrderAndRefusesADuplicateFrame)
{
    auto* store = new SequenceKeyframeStore();
    std::vector<int32_t> capacities;
    // The frames arrive out of order, so the sorted result further down must come from the
    // insertion itself.
    for (float frame : {10.0f, 0.0f, 5.0f, 20.0f, 15.0f}) {
        auto map = OneChannel(new SequenceKeyframeData());
        EXPECT_TRUE(store->AddKeyframe(frame, 1, false, map));
        EXPECT_EQ(nullptr, map) << "the keyframe owns the map";
        capacities.push_back(store->Capacity());
    }
    // Capacity starts at 1 and doubles when full: the third insert goes from 2 to 4, the fourth
    // still fits, and the fifth needs 8.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 4, 8}), capacities);
    auto again = OneChannel(new SequenceKeyframeData());
    EXPECT_FALSE(store->AddKeyframe(5, 3, true, again));
    ASSERT_NE(nullptr, again) << "a refused map stays the caller's";
    std::vector<float> frames;
    for (int32_t i = 0; i < store->GetCount(); ++i) frames.push_back(store->At(i)->frame);
    EXPECT_EQ((std::vector<float>{0, 5, 10, 15, 20}), frames);
    // The refused add carried length 3; a length of 1 shows that the keyframe already there was
    // not altered.
    EXPECT_FLOAT_EQ(1, store->At(1)->length);
}

TEST(KeyframeStore, FirstChannelAndChangeIds)
{
    auto* store = new SequenceKeyframeStore();
    auto* data = new SequenceKeyframeData();
    auto map = OneChannel(data, 3);
    ASSERT_TRUE(store->AddKeyframe(0, 10, false, map));
    SequenceKeyframe* k = store->At(0);
    EXPECT_EQ(data, k->GetFirstChannel());
    EXPECT_EQ(nullptr, (new SequenceKeyframe())->GetFirstChannel());
    const int32_t seen = store->changeId;
    EXPECT_FALSE(store->RefreshIfStale(seen));
    // Only the data is marked. The store learns of it when RefreshIfStale compares ids, and
    // afterwards the data, keyframe and store all carry the same one.
    data->MarkChanged();
    // The data's change reaches the store through its keyframe.
    EXPECT_TRUE(store->RefreshIfStale(seen));
    EXPECT_EQ(data->changeId, store->changeId);
    EXPECT_EQ(data->changeId, k->changeId);
}

}  // namespace

}  // namespace keyframe_store_test
