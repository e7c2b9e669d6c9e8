// The flexpanel node table: ids, growth, freeing and owners.
#include "flex/FlexPanelNodes.h"

#include "core/VariableNames.h"
#include "flex/UILayerNode.h"
#include "flex/engine/FlexNode.h"

#include <gtest/gtest.h>

namespace flex_panel_nodes_test {

namespace {

// Counts its destruction through a pointer into the test's stack frame, so the count can still be
// read once the owner is gone. The tests hand these to FlexPanel_CreateNode and never delete one
// themselves: the owner dies with its node.
struct CountingOwner : UILayerNode {
    explicit CountingOwner(int* destroyed) : destroyed(destroyed) {}
    ~CountingOwner() override { ++*destroyed; }
    int* destroyed;
};

TEST(FlexPanelNodes, IdsAreNeverReusedAndTheTableGrowsByHalf)
{
    // Ids run on for the whole process and earlier tests may have used some, so the checks are
    // relative to this start, not to 0.
    const int32_t first = FlexPanel_IdsIssued();
    FlexNode* a = FlexPanel_CreateNode(nullptr);
    EXPECT_EQ(FlexPanel_Record(a)->id, first);
    FlexPanel_FreeNode(a, false);
    EXPECT_EQ(FlexPanel_NodeById(first), nullptr);
    FlexNode* b = FlexPanel_CreateNode(nullptr);
    EXPECT_EQ(FlexPanel_Record(b)->id, first + 1);
    EXPECT_EQ(FlexPanel_NodeById(first + 1), b);
    EXPECT_EQ(FlexPanel_NodeById(-1), nullptr);
    // The number of issued ids is also the next id, one past the last valid one.
    EXPECT_EQ(FlexPanel_NodeById(FlexPanel_IdsIssued()), nullptr);
    FlexPanel_FreeNode(b, false);

    // Growth: at least 10 slots, then ×3/2 each time the count meets it.
    int32_t capacity = FlexPanel_TableCapacity();
    EXPECT_GE(capacity, 10);
    while (FlexPanel_IdsIssued() <= capacity) FlexPanel_FreeNode(FlexPanel_CreateNode(nullptr), false);
    // Ids climb although each node is freed at once, so the loop ends with capacity + 1 ids
    // issued. From 10 slots that is 11 ids and one growth, to 15.
    EXPECT_EQ(FlexPanel_TableCapacity(), capacity * 3 / 2);
}

TEST(FlexPanelNodes, FreeingRecursesOnlyWhenAskedAndDestroysOwners)
{
    int destroyed = 0;
    FlexNode* root = FlexPanel_CreateNode(new CountingOwner(&destroyed));
    FlexNode* kept = FlexPanel_CreateNode(new CountingOwner(&destroyed));
    FlexNode* gone = FlexPanel_CreateNode(new CountingOwner(&destroyed));
    FlexNode* grandchild = FlexPanel_CreateNode(nullptr);
    root->InsertChild(kept, 0);
    root->InsertChild(gone, 1);
    gone->InsertChild(grandchild, 0);
    const int32_t keptId = FlexPanel_Record(kept)->id;
    const int32_t grandchildId = FlexPanel_Record(grandchild)->id;

    // Detaching kept first puts it out of reach of the recursive free. The two owners destroyed
    // are those of root and gone; grandchild has none.
    root->RemoveChild(kept);
    FlexPanel_FreeNode(root, true);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(FlexPanel_NodeById(grandchildId), nullptr);
    ASSERT_EQ(FlexPanel_NodeById(keptId), kept);
    EXPECT_EQ(kept->owner, nullptr);

    FlexNode* child = FlexPanel_CreateNode(nullptr);
    kept->InsertChild(child, 0);
    // A free without recursion still destroys the node's own owner, the third, but the child lives
    // on and has to be freed separately.
    FlexPanel_FreeNode(kept, false);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(child->owner, nullptr) << "a child left behind is a root";
    FlexPanel_FreeNode(child, false);
}

TEST(FlexPanelNodes, NamesAreOwnedCopiesWithTheirVariableId)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    FlexPanelUserRecord* record = FlexPanel_Record(node);
    EXPECT_EQ(record->nameHash, 0u);
    char text[] = "score_panel";
    record->SetName(text);
    // Changing the caller's buffer shows that the record holds its own copy of the text.
    text[0] = 'X';
    EXPECT_STREQ(record->name, "score_panel");
    EXPECT_EQ(record->nameHash, static_cast<uint32_t>(Variable_GetOrCreateId("score_panel")));
    record->SetName(nullptr);
    EXPECT_EQ(record->name, nullptr);
    EXPECT_EQ(record->nameHash, 0u);
    FlexPanel_FreeNode(node, false);
}

}  // namespace

}  // namespace flex_panel_nodes_test
