// World vertices of weighted and unweighted attachments with deform values,
// and region corners.
#include "PoseFixture.h"

#include "skeleton/runtime/AttachmentGeometry.h"

namespace attachment_geometry_test {

namespace {

using namespace pose_test;

// Bone 1 sits at (10, 0) turned by 90°; bone 0 is the identity.
constexpr char kWeighted[] = R"({
  "bones": [{"name": "root"}, {"name": "m", "parent": "root", "x": 10, "rotation": 90}],
  "slots": [{"name": "w", "bone": "root", "attachment": "w"}, {"name": "u", "bone": "m", "attachment": "u"}],
  "skins": [{"name": "default", "attachments": {
    "w": {"w": {"type": "boundingbox", "vertexCount": 4, "vertices": [
       1, 0, 1, 2, 1,
       2, 0, 3, 4, 0.5, 1, 3, 4, 0.5,
       1, 1, 5, 6, 1,
       2, 0, 7, 8, 0.25, 1, 1, 0, 0.75]}},
    "u": {"u": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 0, 0, 1]}}}}]})";

// In "w" each vertex lists its influence count, then bone, x, y and weight for each influence. The
// lists differ in length, so a vertex can only be found by walking those before it.
TEST(SkeletonAttachmentGeometry, WeightedVerticesSumTheirInfluences)
{
    SkeletonFile file(kWeighted);
    SkeletonPtr skeleton(file.data);
    // World vertices are built from the bones' world transforms, so these must be up to date
    // first.
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    Slot* slot = skeleton->slots[0];
    const auto* box = reinterpret_cast<const VertexAttachment*>(slot->attachment);

    float all[8];
    // Start and count are in floats, two per vertex, and the last argument is the index of the
    // first float written. The second vertex, for example, is half of (3, 4) plus half of (6, 3),
    // which gives (4.5, 3.5).
    VertexAttachment_ComputeWorldVertices(box, slot, 0, 8, all, 0);
    // Bone m maps (x, y) to (10 - y, x).
    const float want[8] = {1, 2, 0.5f * 3 + 0.5f * (10 - 4), 0.5f * 4 + 0.5f * 3, 10 - 6, 5,
                           0.25f * 7 + 0.75f * 10, 0.25f * 8 + 0.75f * 1};
    for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(all[i], want[i]) << i;

    // Start 4 skips the first two vertices' influence lists; count 7 writes six floats.
    float part[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Output begins at index 2, so the -1 filled in before must survive at index 1.
    VertexAttachment_ComputeWorldVertices(box, slot, 4, 4, part, 2);
    EXPECT_EQ(part[1], -1);
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(part[2 + i], all[4 + i]);
    float odd[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // An odd count is cut to whole vertices, so a lone x is not written.
    VertexAttachment_ComputeWorldVertices(box, slot, 0, 7, odd, 0);
    EXPECT_FLOAT_EQ(odd[5], all[5]);
    EXPECT_EQ(odd[6], -1);

    // Weighted deform values are offsets added to each influence.
    float deform[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    slot->deform = deform;
    slot->deformCount = 10;
    // The first pair of values belongs to the first vertex's only influence: (1, 2) plus (1, 1) on
    // the identity bone gives (2, 3).
    VertexAttachment_ComputeWorldVertices(box, slot, 0, 2, part, 0);
    // The slot must not keep the address of a local array past this test's use of it.
    slot->deform = nullptr;
    slot->deformCount = 0;
    EXPECT_FLOAT_EQ(part[0], 2);
    EXPECT_FLOAT_EQ(part[1], 3);
}

// "u" has exactly two numbers per vertex, so its vertices follow the slot's bone alone. That bone
// maps (1, 0) to (10, 1) and (0, 1) to (9, 0).
TEST(SkeletonAttachmentGeometry, UnweightedDeformValuesArePositions)
{
    SkeletonFile file(kWeighted);
    SkeletonPtr skeleton(file.data);
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    Slot* slot = skeleton->slots[1];
    const auto* box = reinterpret_cast<const VertexAttachment*>(slot->attachment);
    float out[4];
    VertexAttachment_ComputeWorldVertices(box, slot, 0, 4, out, 0);
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 1);
    EXPECT_FLOAT_EQ(out[2], 9);
    // A tolerance, since the cosine of 90 degrees is not exactly zero in floats.
    EXPECT_NEAR(out[3], 0, 1e-6);

    float deform[4] = {2, 0, 0, 3};
    slot->deform = deform;
    slot->deformCount = 4;
    VertexAttachment_ComputeWorldVertices(box, slot, 0, 4, out, 0);
    slot->deform = nullptr;
    slot->deformCount = 0;
    EXPECT_FLOAT_EQ(out[0], 10);
    // The values replace the vertices: (2, 0) maps to (10, 2). Added to the old (1, 0) they would
    // give (10, 3).
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 7);
    EXPECT_NEAR(out[3], 0, 1e-6);
}

TEST(SkeletonAttachmentGeometry, RegionCornersComeOutBrBlUlUr)
{
    SkeletonFile file(R"({"bones": [{"name": "root", "x": 5, "y": 7}]})");
    SkeletonPtr skeleton(file.data);
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    RegionAttachment* region = RegionAttachment_Create("r");
    // Region, original and drawn size are equal, so nothing is trimmed or scaled and the corners
    // lie at plus and minus half the size.
    region->width = region->regionWidth = region->regionOriginalWidth = 100;
    region->height = region->regionHeight = region->regionOriginalHeight = 50;
    // The corner offsets are stored, not worked out on each draw. Call this again after changing
    // the size or the rotation, as done below.
    RegionAttachment_UpdateOffset(region);
    float out[8];
    RegionAttachment_ComputeWorldVertices(region, skeleton->root, out);
    // Bottom right is (50, -25) moved by the bone's (5, 7), which gives (55, -18).
    const float corners[8] = {55, -18, -45, -18, -45, 32, 55, 32};
    for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], corners[i]) << i;

    region->rotation = 90;
    RegionAttachment_UpdateOffset(region);
    // The stored offsets start at the bottom left, while the world corners start at the bottom
    // right. A quarter turn maps (x, y) to (-y, x).
    EXPECT_NEAR(region->offset[0], 25, 1e-4);  // BL (-50, -25) turned
    EXPECT_NEAR(region->offset[1], -50, 1e-4);
    // The region was never put in a skin or slot, so the test has to release it.
    Attachment_Release(&region->super);
}

}  // namespace

}  // namespace attachment_geometry_test
