/*
 * Checks how skins store, share, copy and free attachments, and how attachments themselves are
 * copied. A skin finds an entry by slot index and name through hashed buckets, and holds a counted
 * reference to its attachment; the last release disposes of it. Attachments are made with a count
 * of zero, so one that never enters a skin has to be released by the test itself. Copying a skin
 * links meshes to the source's geometry, which is why the source skin must outlive the copy.
 */
#include "skeleton/runtime/Attachment.h"
#include "skeleton/runtime/Skin.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace skin_test {

namespace {

// Returns the base part with no reference taken; the skin it is set on becomes its first holder.
Attachment* Point(const char* name)
{
    return &PointAttachment_Create(name)->super;
}

// A small mesh with its own geometry: one triangle.
MeshAttachment* Triangle(const char* name)
{
    MeshAttachment* mesh = MeshAttachment_Create(name);
    // Both lengths count floats, not vertices: three corners of x and y make 6.
    mesh->super.worldVerticesLength = mesh->super.verticesCount = 6;
    mesh->super.vertices = SK_NEW_ARRAY(float, 6);
    mesh->regionUVs = SK_NEW_ARRAY(float, 6);
    // Entry i holds i / 6, so the last is 5/6, the value looked for after a copy has been freed.
    for (int i = 0; i < 6; ++i) mesh->super.vertices[i] = mesh->regionUVs[i] = static_cast<float>(i) / 6;
    mesh->trianglesCount = 3;
    mesh->triangles = SK_NEW_ARRAY(uint16_t, 3);
    for (uint16_t i = 0; i < 3; ++i) mesh->triangles[i] = i;
    // The region fields are set before MeshAttachment_UpdateUVs, which works out the mesh's own
    // uvs from them and regionUVs.
    mesh->regionU2 = mesh->regionV2 = 1;
    mesh->regionWidth = mesh->regionHeight = mesh->regionOriginalWidth = mesh->regionOriginalHeight = 4;
    MeshAttachment_UpdateUVs(mesh);
    return mesh;
}

TEST(SkeletonSkin, KeysAndBuckets)
{
    // The bucket is the slot index taken as unsigned 32-bit, modulo 100: -1 becomes 4294967295,
    // which leaves 95.
    const std::pair<int32_t, int32_t> buckets[] = {{5, 5}, {105, 5}, {205, 5}, {-1, 95}, {100, 0}};
    for (auto [slot, bucket] : buckets) EXPECT_EQ(Skin_BucketOf(slot), bucket) << slot;

    Skin* skin = Skin_Create("default");
    Attachment* five = Point("a");
    Attachment* hundredFive = Point("b");
    Attachment* capital = Point("c");
    // Slots 5, 105 and 205 all land in bucket 5, so a lookup succeeds only if it compares the
    // whole key and not just the bucket.
    Skin_SetAttachment(skin, 5, "arm", five);
    Skin_SetAttachment(skin, 105, "arm", hundredFive);
    Skin_SetAttachment(skin, 205, "Arm", capital);
    // A null attachment under a new key still adds an entry, which the check on the newest entry
    // relies on.
    Skin_SetAttachment(skin, -1, "arm", nullptr);
    EXPECT_EQ(Skin_GetAttachment(skin, 5, "arm"), five);
    EXPECT_EQ(Skin_GetAttachment(skin, 105, "arm"), hundredFive);
    EXPECT_EQ(Skin_GetAttachment(skin, 205, "Arm"), capital);
    // Names are case-sensitive: slot 205 holds "Arm", so "arm" finds nothing there.
    EXPECT_EQ(Skin_GetAttachment(skin, 205, "arm"), nullptr);
    EXPECT_EQ(Skin_GetAttachment(skin, 6, "arm"), nullptr);
    EXPECT_STREQ(skin->entries->name, "arm");  // newest first
    EXPECT_EQ(skin->entries->slotIndex, -1);
    Skin_Dispose(skin);
}

TEST(SkeletonSkin, ReferenceCountsAcrossSetAndDispose)
{
    // The engine hooks make the runtime's blocks show up in BytesInUse. They go in before anything
    // is created and come out after both skins are gone, so each block is freed by the hooks that
    // allocated it.
    const SkeletonMemoryHooks cHeap = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_InstallEngineHooks();
    const int64_t baseline = MemoryManager::BytesInUse();
    Skin* first = Skin_Create("first");
    Skin* second = Skin_Create("second");
    Attachment* shared = Point("shared");
    Skin_SetAttachment(first, 1, "x", shared);
    // Releasing the old value first would drop the count from 1 to 0 and dispose of the attachment
    // being set.
    Skin_SetAttachment(first, 1, "x", shared);  // the same again keeps its count
    EXPECT_EQ(shared->refCount, 1);
    Skin_SetAttachment(second, 2, "y", shared);
    EXPECT_EQ(shared->refCount, 2);
    Skin_SetAttachment(first, 1, "x", Point("other"));  // released, still held by the second skin
    EXPECT_EQ(shared->refCount, 1);
    const int64_t withShared = MemoryManager::BytesInUse();
    Skin_SetAttachment(second, 2, "y", nullptr);  // the last holder: disposed now
    EXPECT_LT(MemoryManager::BytesInUse(), withShared);
    EXPECT_EQ(Skin_GetAttachment(second, 2, "y"), nullptr);
    Skin_Dispose(first);
    Skin_Dispose(second);
    EXPECT_EQ(MemoryManager::BytesInUse(), baseline);
    SkeletonRuntime_MemoryHooks = cHeap;
}

TEST(SkeletonSkin, CopyMakesLinkedMeshesAndAddsMissingRequirements)
{
    Skin* from = Skin_Create("from");
    Skin* to = Skin_Create("to");
    // Made-up addresses used only as distinct pointer values; copying or disposing of a skin must
    // not follow them.
    auto* bone = reinterpret_cast<BoneData*>(0x10);
    auto* ik = reinterpret_cast<IkConstraintData*>(0x20);
    SkeletonArray_Add(from->bones, bone);
    SkeletonArray_Add(from->ikConstraints, ik);
    // The target already has the constraint but not the bone, so one of each afterwards shows that
    // duplicates are skipped and missing items added.
    SkeletonArray_Add(to->ikConstraints, ik);
    MeshAttachment* mesh = Triangle("mesh");
    Skin_SetAttachment(from, 3, "body", &mesh->super.super);
    Skin_SetAttachment(from, 4, "tip", Point("tip"));
    Skin_CopySkin(to, from);
    EXPECT_EQ(to->bones->size, 1);
    EXPECT_EQ(to->ikConstraints->size, 1);

    auto* linked = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(to, 3, "body"));
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->parentMesh, mesh);
    // Vertices and triangles are borrowed from the parent, while uvs belong to the copy. The
    // deform attachment is the parent, so deform keys made for the parent reach the linked mesh
    // too.
    EXPECT_EQ(linked->super.vertices, mesh->super.vertices);
    EXPECT_EQ(linked->triangles, mesh->triangles);
    EXPECT_NE(linked->uvs, mesh->uvs);
    EXPECT_EQ(linked->super.deformAttachment, &mesh->super);
    EXPECT_EQ(linked->super.super.refCount, 1);

    // Copying the linked mesh links to the same parent, not to the copy.
    auto* again = reinterpret_cast<MeshAttachment*>(Attachment_Copy(&linked->super.super));
    EXPECT_EQ(again->parentMesh, mesh);
    // No skin holds this copy, so its count is still zero and one release disposes of it.
    Attachment_Release(&again->super.super);

    auto* tip = reinterpret_cast<PointAttachment*>(Skin_GetAttachment(to, 4, "tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_NE(&tip->super, Skin_GetAttachment(from, 4, "tip"));

    // Freeing the copy leaves the parent's geometry whole (the sanitizer
    // build catches a stray free).
    Skin_Dispose(to);
    EXPECT_EQ(mesh->triangles[2], 2);
    EXPECT_FLOAT_EQ(mesh->super.vertices[5], 5.0f / 6);
    Skin_Dispose(from);
}

TEST(SkeletonAttachments, VertexIdsDefaultsAndCopies)
{
    BoundingBoxAttachment* a = BoundingBoxAttachment_Create("a");
    BoundingBoxAttachment* b = BoundingBoxAttachment_Create("b");
    // Ids come from one running counter, so no other vertex attachment may be created between
    // these two.
    EXPECT_EQ(b->super.id, a->super.id + 1);
    EXPECT_EQ(a->super.deformAttachment, &a->super);
    a->super.verticesCount = 2;
    a->super.vertices = SK_NEW_ARRAY(float, 2);
    a->super.vertices[1] = 7;
    auto* copy = reinterpret_cast<BoundingBoxAttachment*>(Attachment_Copy(&a->super.super));
    EXPECT_NE(copy->super.vertices, a->super.vertices);
    EXPECT_EQ(copy->super.vertices[1], 7);
    EXPECT_EQ(copy->super.super.refCount, 0);
    EXPECT_GT(copy->super.id, b->super.id);

    RegionAttachment* region = RegionAttachment_Create("r");
    EXPECT_EQ((std::vector<float>{region->scaleX, region->scaleY, region->color.r, region->color.a}),
              (std::vector<float>{1, 1, 1, 1}));
    // The region owns its path and frees it, so the string has to be a heap copy and not a
    // literal.
    region->path = SK_STRDUP("images/r");
    auto* regionCopy = reinterpret_cast<RegionAttachment*>(Attachment_Copy(&region->super));
    EXPECT_STREQ(regionCopy->path, "images/r");
    EXPECT_NE(regionCopy->path, region->path);
    for (Attachment* attachment : {&a->super.super, &b->super.super, &copy->super.super, &region->super,
                                   &regionCopy->super})
        Attachment_Release(attachment);

    // Values outside 0 to 1 go to the nearer bound; NaN compares false with both bounds and passes
    // through.
    Color c = {-0.5f, 0.5f, 2.0f, NAN};
    Color_Clamp(&c);
    EXPECT_EQ((std::vector<float>{c.r, c.g, c.b}), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_TRUE(std::isnan(c.a));
}

}  // namespace

}  // namespace skin_test
