/*
 * Creates attachments of each kind through an atlas-backed loader and checks what they take from
 * the atlas, or the error text when none is made. The fixture builds a small atlas and a loader on
 * top of it for each test, and takes them down in reverse. Attachments made in a test refer to
 * atlas regions, so each test releases them before the fixture goes.
 */
#include "skeleton/runtime/AttachmentLoader.h"

#include "skeleton/runtime/Atlas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attachment_loader_test {

namespace {

// "turned" and "back" share one rectangle and differ only in rotation, so a difference between
// their results comes from the angle.
const char kAtlas[] =
    "page.png\n"
    "size: 100, 100\n"
    "flat\n"
    "  xy: 10, 20\n"
    "  size: 30, 40\n"
    "  offset: 1, 2\n"
    "  orig: 32, 44\n"
    "turned\n"
    "  xy: 0, 0\n"
    "  size: 10, 20\n"
    "  rotate: 90\n"
    "back\n"
    "  xy: 0, 0\n"
    "  size: 10, 20\n"
    "  rotate: 270\n";

struct SkeletonAttachmentLoader : testing::Test {
    // Must stay declared before the loader, which is created from it. The size leaves out the
    // terminating zero, which works because kAtlas is an array and not a pointer. No page hooks
    // are given.
    Atlas* atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);

    ~SkeletonAttachmentLoader() override
    {
        // Deinit clears what the loader holds, then its own block is freed, and the atlas goes
        // last because the loader refers to it.
        AttachmentLoader_Deinit(&loader->super);
        Skeleton_Free(loader);
        Atlas_Dispose(atlas);
    }
    Attachment* Create(int32_t type, const char* path)
    {
        return AttachmentLoader_CreateAttachment(&loader->super, nullptr, type, "name", path);
    }
    // The message comes in one or two parts. With no first part there is no error, and the result
    // is empty.
    std::string Error() const
    {
        const AttachmentLoader& l = loader->super;
        return l.error1 ? std::string(l.error1) + (l.error2 ? l.error2 : "") : "";
    }
};

TEST_F(SkeletonAttachmentLoader, RegionsBindToTheAtlas)
{
    auto* flat = reinterpret_cast<RegionAttachment*>(Create(ATTACHMENT_REGION, "flat"));
    ASSERT_NE(flat, nullptr);
    EXPECT_STREQ(flat->super.name, "name");
    // The attachment points at the atlas's own region, not at a copy, so the atlas must outlive
    // it.
    EXPECT_EQ(flat->rendererObject, Atlas_FindRegion(atlas, "flat"));
    EXPECT_EQ((std::vector<int32_t>{flat->regionOffsetX, flat->regionOffsetY, flat->regionWidth, flat->regionHeight,
                                    flat->regionOriginalWidth, flat->regionOriginalHeight}),
              (std::vector<int32_t>{1, 2, 30, 40, 32, 44}));
    // Corners run bottom right, bottom left, upper left, upper right. On the 100 by 100 page u
    // goes from 0.1 to (10 + 30) / 100 and v from 0.2 to (20 + 40) / 100.
    EXPECT_EQ(std::vector<float>(flat->uvs, flat->uvs + 8),
              (std::vector<float>{0.4f, 0.6f, 0.1f, 0.6f, 0.1f, 0.2f, 0.4f, 0.2f}));
    // A new attachment starts with no references; whoever takes it up does the counting.
    EXPECT_EQ(flat->super.refCount, 0);

    // Only 90 counts as rotated; the mesh keeps the region's degrees.
    auto* turned = reinterpret_cast<RegionAttachment*>(Create(ATTACHMENT_REGION, "turned"));
    auto* back = reinterpret_cast<RegionAttachment*>(Create(ATTACHMENT_REGION, "back"));
    EXPECT_EQ(turned->uvs[1], 0.0f);  // BR takes v when rotated
    // At 270 the corners stay in the unrotated order, so the bottom right takes v2, 20 / 100.
    EXPECT_EQ(back->uvs[1], 0.2f);
    auto* mesh = reinterpret_cast<MeshAttachment*>(Create(ATTACHMENT_LINKED_MESH, "back"));
    ASSERT_NE(mesh, nullptr);
    // A linked mesh is asked for, but what comes back carries the plain mesh type.
    EXPECT_EQ(mesh->super.super.type, ATTACHMENT_MESH);
    EXPECT_EQ(mesh->regionDegrees, 270);
    EXPECT_EQ((std::vector<float>{mesh->regionU, mesh->regionV, mesh->regionU2, mesh->regionV2}),
              (std::vector<float>{0, 0, 0.1f, 0.2f}));
    for (Attachment* a : {&flat->super, &turned->super, &back->super, &mesh->super.super}) Attachment_Release(a);
}

TEST_F(SkeletonAttachmentLoader, FailuresLeaveTheirTextUntilTheNextRequest)
{
    struct Case {
        int32_t type;
        const char* path;
        const char* error;
    };
    // "Flat" fails because names are matched with case. 9 and -1 are not attachment types, and the
    // message must show the number as it was passed.
    const Case cases[] = {
        {ATTACHMENT_REGION, "arm", "Region not found: arm"},
        {ATTACHMENT_MESH, "Flat", "Region not found: Flat"},
        {9, "flat", "Unknown attachment type: 9"},
        {-1, "flat", "Unknown attachment type: -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.type, c.path), nullptr);
        EXPECT_EQ(Error(), c.error);
    }
    // Kinds without a region need none, even from an empty atlas.
    for (int32_t type : {ATTACHMENT_BOUNDING_BOX, ATTACHMENT_PATH, ATTACHMENT_POINT, ATTACHMENT_CLIPPING}) {
        Attachment* made = Create(type, "nowhere");
        ASSERT_NE(made, nullptr) << type;
        EXPECT_EQ(made->type, type);
        // The last failed case left its text behind, so the first pass also shows that a
        // successful request clears it.
        EXPECT_EQ(Error(), "");
        Attachment_Release(made);
    }
}

}  // namespace

}  // namespace attachment_loader_test
