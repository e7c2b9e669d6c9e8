/*
 * Checks that skeleton data finds its records by name and gives back all its memory. One test
 * builds a small skeleton by hand, looks records up and disposes of it, comparing the heap's byte
 * count with the one taken before the build. The other adds bones between lookups, so an answer
 * remembered from a shorter list would show. In both, disposing of the data is the one release of
 * everything hung on it.
 */
#include "skeleton/runtime/SkeletonData.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace skeleton_data_test {

namespace {

// Fills a list field from records made one by one.
template <class T>
T** ListOf(std::initializer_list<T*> records, int32_t* count)
{
    *count = static_cast<int32_t>(records.size());
    // The initializer list's own storage ends with the call, so the pointers are copied into a
    // hook-allocated array that the skeleton data can keep and free.
    T** list = SK_NEW_ARRAY(T*, records.size());
    int32_t i = 0;
    for (T* record : records) list[i++] = record;
    return list;
}

// Two bones of one name, a slot with a dark colour, one record of every
// other kind, a skin holding an attachment and an animation with a timeline.
SkeletonData* SmallSkeleton()
{
    SkeletonData* data = SkeletonData_Create();
    // Strings are duplicated through the runtime's allocator because disposal has to free them,
    // which a literal would not survive.
    data->version = SK_STRDUP("4.0");
    BoneData* root = BoneData_Create(0, "root", nullptr);
    BoneData* hip = BoneData_Create(1, "hip", root);
    data->bones = ListOf({root, hip, BoneData_Create(2, "hip", hip)}, &data->bonesCount);
    SlotData* slot = SlotData_Create(0, "body", hip);
    slot->attachmentName = SK_STRDUP("torso");
    slot->darkColor = SK_NEW(Color);
    data->slots = ListOf({slot}, &data->slotsCount);
    Skin* skin = Skin_Create("default");
    // Slot index 0 and the name match the slot "body" and its attachmentName above.
    Skin_SetAttachment(skin, 0, "torso", &RegionAttachment_Create("torso")->super);
    data->skins = ListOf({Skin_Create("other"), skin}, &data->skinsCount);
    // The default skin is also in the skins list, so one record is reachable twice and must be
    // released once.
    data->defaultSkin = skin;
    EventData* event = EventData_Create("step");
    event->audioPath = SK_STRDUP("step.wav");
    data->events = ListOf({event}, &data->eventsCount);
    auto* timelines = SkeletonArray_Create<Timeline*>(1);
    Timeline* timeline = SK_NEW(Timeline);
    *timeline = {nullptr, {0x100000001ULL, 0x200000001ULL, 0}, 2, SkeletonArray_Create<float>(4), 2, 2, 13};
    SkeletonArray_Add(timelines, timeline);
    data->animations = ListOf({Animation_Create("walk", timelines, 1.5f)}, &data->animationsCount);
    IkConstraintData* ik = IkConstraintData_Create("reach");
    // The constraint's array is its own, but hip still belongs to data->bones.
    ik->head.bones = ListOf({hip}, &ik->head.bonesCount);
    data->ikConstraints = ListOf({ik}, &data->ikConstraintsCount);
    data->transformConstraints = ListOf({TransformConstraintData_Create("follow")}, &data->transformConstraintsCount);
    data->pathConstraints = ListOf({PathConstraintData_Create("rail")}, &data->pathConstraintsCount);
    return data;
}

TEST(SkeletonData, DefaultsFindsAndDispose)
{
    // The hooks are global state: they are copied before the engine's replace them, so that the
    // last line can put them back for later tests.
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    // Taken after the hooks are switched and before the first allocation, so the later comparisons
    // count exactly what the skeleton data used.
    const int64_t baseline = MemoryManager::BytesInUse();
    SkeletonData* data = SmallSkeleton();
    EXPECT_EQ(data->fps, 30.0f);

    const BoneData* hip = SkeletonData_FindBone(data, "hip");
    ASSERT_NE(hip, nullptr);
    EXPECT_EQ(hip->index, 1);  // the first of two
    EXPECT_EQ((std::vector<float>{hip->scaleX, hip->scaleY, hip->color.a}), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(SkeletonData_FindBone(data, "Hip"), nullptr);
    EXPECT_EQ(SkeletonData_FindBone(data, nullptr), nullptr);
    const SlotData* slot = SkeletonData_FindSlot(data, "body");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ((std::vector<float>{slot->color.r, slot->color.a}), (std::vector<float>{1, 1}));
    EXPECT_EQ(SkeletonData_FindSkin(data, "default"), data->defaultSkin);
    EXPECT_NE(SkeletonData_FindSkin(data, "other"), nullptr);
    const Animation* walk = SkeletonData_FindAnimation(data, "walk");
    ASSERT_NE(walk, nullptr);
    // The timeline was given the ids 0x100000001, 0x200000001 and a trailing 0; the animation must
    // list the first two in order and leave the 0 out.
    EXPECT_EQ(std::vector<uint64_t>(walk->timelineIds->items, walk->timelineIds->items + walk->timelineIds->size),
              (std::vector<uint64_t>{0x100000001ULL, 0x200000001ULL}));
    const IkConstraintData* ik = SkeletonData_FindIkConstraint(data, "reach");
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->bendDirection, 1);
    EXPECT_EQ(ik->mix, 1.0f);
    EXPECT_NE(SkeletonData_FindTransformConstraint(data, "follow"), nullptr);
    EXPECT_NE(SkeletonData_FindPathConstraint(data, "rail"), nullptr);
    // "follow" exists, but as a transform constraint: each kind is searched in its own list.
    EXPECT_EQ(SkeletonData_FindPathConstraint(data, "follow"), nullptr);

    SkeletonData_Dispose(data);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);

    // With no lists filled in, lookups must return null and disposal must still free the record
    // itself.
    SkeletonData* empty = SkeletonData_Create();
    EXPECT_EQ(SkeletonData_FindBone(empty, "root"), nullptr);
    EXPECT_EQ(SkeletonData_FindAnimation(empty, "walk"), nullptr);
    SkeletonData_Dispose(empty);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    SkeletonRuntime_MemoryHooks = cHeap;
}

}  // namespace

namespace {

// Readers look names up while the lists grow: a name added after a lookup
// is found, and a later twin never replaces the first.
TEST(SkeletonData, LookupsFollowTheListsAsTheyGrow)
{
    SkeletonData* data = SkeletonData_Create();
    // Room for three bones is reserved at once while bonesCount starts at 0, so the array never
    // moves and the count alone decides what a lookup may see.
    data->bones = SK_NEW_ARRAY(BoneData*, 3);
    data->bones[data->bonesCount++] = BoneData_Create(0, "root", nullptr);
    // This miss comes first on purpose: a name index built here would hold just "root" and fail
    // the next lookup unless refreshed.
    EXPECT_EQ(SkeletonData_FindBone(data, "arm"), nullptr);
    data->bones[data->bonesCount++] = BoneData_Create(1, "arm", data->bones[0]);
    EXPECT_EQ(SkeletonData_FindBone(data, "arm"), data->bones[1]);
    data->bones[data->bonesCount++] = BoneData_Create(2, "arm", data->bones[1]);
    EXPECT_EQ(SkeletonData_FindBone(data, "arm"), data->bones[1]);
    EXPECT_EQ(SkeletonData_FindBone(data, "root"), data->bones[0]);
    SkeletonData_Dispose(data);
}

}  // namespace

}  // namespace skeleton_data_test
