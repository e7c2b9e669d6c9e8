// The update cache's order, skin activation, skin switches and the slot
// attachment rules.
#include "PoseFixture.h"

#include "skeleton/runtime/IkConstraint.h"
#include "skeleton/runtime/TransformConstraint.h"

#include <string>

namespace skeleton_order_test {

namespace {

using namespace pose_test;

// The cache as names: bones by name, constraints by their data's name.
std::string Order(const Skeleton* skeleton)
{
    // Builds the names in cache order, separated by spaces. An entry that occurs twice is listed
    // twice, which is how the cases see repeated updates. Path constraints are written as the
    // plain word "path".
    std::string order;
    for (int32_t i = 0; i < skeleton->updateCacheCount; ++i) {
        const UpdateEntry& e = skeleton->updateCache[i];
        const char* name = "";
        switch (e.kind) {
        case UPDATE_BONE: name = static_cast<Bone*>(e.object)->data->name; break;
        case UPDATE_IK: name = static_cast<IkConstraint*>(e.object)->data->head.name; break;
        case UPDATE_TRANSFORM: name = static_cast<TransformConstraint*>(e.object)->data->head.name; break;
        default: name = "path"; break;
        }
        order += (order.empty() ? "" : " ") + std::string(name);
    }
    return order;
}

// Makes a file with the chain root, a, b, c and a side bone t under the root. The argument is
// spliced in as further members of the top-level object, so it must be valid JSON members without
// a trailing comma.
std::string Rig(const std::string& constraints)
{
    return R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root"}, {"name": "b", "parent": "a"},
        {"name": "c", "parent": "b"}, {"name": "t", "parent": "root"}], )" + constraints + "}";
}

TEST(SkeletonUpdateOrder, ConstraintsAndBonesInCacheOrder)
{
    struct Case {
        const char* constraints;
        const char* order;
    };
    // In the second case k1 stands first in the file but k0 runs first, because the order value
    // decides. The last c is there because k1 changes b, so its child has to be computed again
    // after it.
    const Case cases[] = {
        // Orders are searched below the constraint count: order 2 of two is never placed.
        {R"("ik": [{"name": "k0", "order": 0, "bones": ["c"], "target": "t"},
                   {"name": "k2", "order": 2, "bones": ["b"], "target": "t"}])",
         "root t a b c k0"},
        {R"("ik": [{"name": "k1", "order": 1, "bones": ["b"], "target": "t"},
                   {"name": "k0", "order": 0, "bones": ["c"], "target": "t"}])",
         "root t a b c k0 k1 c"},
        // Two bones: after the target, the parent and the child; descendants after.
        {R"("ik": [{"name": "k", "bones": ["a", "b"], "target": "t"}])", "root t a b k c"},
        // A local constraint on the root sorts the root alone (and resets its children).
        {R"("transform": [{"name": "x", "bones": ["root"], "target": "t", "local": true}])", "root t x a b c t"},
        // c is reset by the second constraint and appended again: updated twice.
        {R"("ik": [{"name": "k", "order": 0, "bones": ["c"], "target": "root"}],
            "transform": [{"name": "x", "order": 1, "bones": ["a"], "target": "root"}])",
         "root a b c k x b c t"},
    };
    for (const Case& c : cases) {
        SkeletonFile file(Rig(c.constraints));
        SkeletonPtr skeleton(file.data);
        EXPECT_EQ(Order(skeleton.skeleton), c.order) << c.constraints;
        // No values are compared here; the call just walks each of these caches once.
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
    }
}

// Both skins have a "shape" for slot s, so a switch is visible in the slot. The skin "big" names
// only the bone hand, although its parent arm is also marked as needing a skin.
constexpr char kSkinned[] = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "skin": true},
            {"name": "hand", "parent": "arm", "skin": true}, {"name": "free", "parent": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "shape"}, {"name": "p", "bone": "root"}],
  "skins": [
    {"name": "default", "attachments": {"s": {"shape": {"type": "boundingbox", "vertexCount": 2, "vertices": [0, 0, 1, 1]}}}},
    {"name": "big", "bones": ["hand"],
     "attachments": {"s": {"shape": {"type": "boundingbox", "vertexCount": 2, "vertices": [0, 0, 9, 9]}}}}]})";

TEST(SkeletonUpdateOrder, SkinBonesBecomeActiveWithTheirAncestors)
{
    SkeletonFile file(kSkinned);
    SkeletonPtr skeleton(file.data);
    // Without a skin the two marked bones are left out of the cache altogether.
    EXPECT_EQ(Order(skeleton.skeleton), "root free");
    EXPECT_FALSE(skeleton->bones[1]->active);
    Skin* big = SkeletonData_FindSkin(file.data, "big");
    Skeleton_SetSkin(skeleton.skeleton, big);
    // Arm appears although the skin lists only hand: a bone needs its parent's transform, so
    // activation goes up the chain.
    EXPECT_EQ(Order(skeleton.skeleton), "root arm hand free");
    EXPECT_TRUE(skeleton->bones[1]->active);
    EXPECT_EQ(skeleton->slots[0]->attachment, Skin_GetAttachment(big, 0, "shape"));

    // The same skin again leaves the slots and the cache alone.
    const UpdateEntry* cache = skeleton->updateCache;
    // The slot is emptied by hand, so that a second attach by the repeated call would show.
    Slot_SetAttachment(skeleton->slots[0], nullptr);
    Skeleton_SetSkin(skeleton.skeleton, big);
    EXPECT_EQ(skeleton->updateCache, cache);
    EXPECT_EQ(skeleton->slots[0]->attachment, nullptr);

    // A negative slot index is answered with null rather than looked up.
    EXPECT_EQ(Skeleton_GetAttachmentForSlotIndex(skeleton.skeleton, -1, "shape"), nullptr);
    EXPECT_EQ(Skeleton_GetAttachmentForSlotIndex(skeleton.skeleton, 0, "shape"), Skin_GetAttachment(big, 0, "shape"));
}

TEST(SkeletonUpdateOrder, SkinSwitchMovesOnlySlotsShowingTheOldSkin)
{
    SkeletonFile file(kSkinned);
    SkeletonPtr skeleton(file.data);
    Skin* big = SkeletonData_FindSkin(file.data, "big");
    Skin* small = file.data->defaultSkin;
    // Sets the default skin explicitly, which gives the next call an old skin to switch from.
    Skeleton_SetSkin(skeleton.skeleton, small);
    Slot* s = skeleton->slots[0];
    Slot* p = skeleton->slots[1];
    // The shape is filed under slot 0, while p is slot 1.
    Slot_SetAttachment(p, Skin_GetAttachment(small, 0, "shape"));  // not the old skin's entry for p
    Skeleton_SetSkin(skeleton.skeleton, big);
    EXPECT_EQ(s->attachment, Skin_GetAttachment(big, 0, "shape"));
    // A slot showing something the old skin does not hold for it keeps what it shows.
    EXPECT_EQ(p->attachment, Skin_GetAttachment(small, 0, "shape"));
}

TEST(SkeletonUpdateOrder, DeformValuesSurviveOnlyASwitchWithinOneDeformAttachment)
{
    SkeletonFile file(kSkinned);
    SkeletonPtr skeleton(file.data);
    auto* first = reinterpret_cast<VertexAttachment*>(Skin_GetAttachment(file.data->defaultSkin, 0, "shape"));
    auto* second = reinterpret_cast<VertexAttachment*>(
        Skin_GetAttachment(SkeletonData_FindSkin(file.data, "big"), 0, "shape"));
    PointAttachment* point = PointAttachment_Create("point");
    Slot* slot = skeleton->slots[0];
    // Kept because the cases overwrite this field in the shared data; it is put back before the
    // file is released.
    const VertexAttachment* ownDeform = second->deformAttachment;

    struct Case {
        Attachment* to;
        VertexAttachment* deformOfSecond;
        int32_t deformCount;
    };
    const Case cases[] = {
        {&second->super, first, 4},     // same deform attachment: kept
        {&second->super, second, 0},    // another one: reset
        {&point->super, second, 0},     // not a vertex attachment
        {nullptr, second, 0},
    };
    // Each round starts from the first shape. The count is set after that attach, which could
    // itself reset it, to the four coordinates of the shape's two vertices. Time goes back to 0 at
    // the end, so a stamp of 2.5 can come only from the switch being tested.
    for (const Case& c : cases) {
        Slot_SetAttachment(slot, &first->super);
        second->deformAttachment = c.deformOfSecond;
        slot->deformCount = 4;
        skeleton->time = 2.5f;
        Slot_SetAttachment(slot, c.to);
        EXPECT_EQ(slot->deformCount, c.deformCount);
        EXPECT_EQ(slot->attachmentTime, 2.5f);
        skeleton->time = 0;
    }
    second->deformAttachment = const_cast<VertexAttachment*>(ownDeform);
    // The last case has emptied the slot, so it no longer shows the point when the test gives up
    // its reference.
    Attachment_Release(&point->super);
}

// An empty object is a valid file. Updating must then cope with a null root and no cache entries.
TEST(SkeletonUpdateOrder, SkeletonWithoutBonesHasNoRoot)
{
    SkeletonFile file("{}");
    SkeletonPtr skeleton(file.data);
    EXPECT_EQ(skeleton->root, nullptr);
    EXPECT_EQ(skeleton->updateCacheCount, 0);
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
}

}  // namespace

}  // namespace skeleton_order_test
