// World transforms of bones against the numpy model and the corner cases
// of each transform mode.
#include "PoseFixture.h"

#include "skeleton/runtime/IkConstraint.h"
#include "skeleton/runtime/PathConstraint.h"
#include "skeleton/runtime/TransformConstraint.h"

#include <cmath>

namespace bone_pose_test {

namespace {

using namespace pose_test;

// Index 0 of a model line is the transform mode, which the caller reads itself, so the local
// values start at 1. Only local fields are written, so the world matrix is stale until the next
// Skeleton_UpdateWorldTransform.
void SetLocal(Bone* bone, const std::vector<double>& v)
{
    bone->x = static_cast<float>(v[1]);
    bone->y = static_cast<float>(v[2]);
    bone->rotation = static_cast<float>(v[3]);
    bone->scaleX = static_cast<float>(v[4]);
    bone->scaleY = static_cast<float>(v[5]);
    bone->shearX = static_cast<float>(v[6]);
    bone->shearY = static_cast<float>(v[7]);
}

// Takes the influence of every constraint to zero so that a pose follows from the local values
// alone. The mixes sit on the skeleton instance and the pose loop never resets them, so one call
// before the loop is enough.
void SilenceConstraints(Skeleton* skeleton)
{
    for (int32_t i = 0; i < skeleton->ikConstraintsCount; ++i) skeleton->ikConstraints[i]->mix = 0;
    for (int32_t i = 0; i < skeleton->transformConstraintsCount; ++i) {
        TransformConstraint* t = skeleton->transformConstraints[i];
        t->mixRotate = t->mixX = t->mixY = t->mixScaleX = t->mixScaleY = t->mixShearY = 0;
    }
    for (int32_t i = 0; i < skeleton->pathConstraintsCount; ++i) {
        PathConstraint* p = skeleton->pathConstraints[i];
        p->mixRotate = p->mixX = p->mixY = 0;
    }
}

TEST(SkeletonBonePose, RandomPosesOfEveryModeEqualTheModel)
{
    SkeletonFile file(TinyJson());
    SkeletonPtr skeleton(file.data);
    SilenceConstraints(skeleton.skeleton);
    const std::vector<ModelLine> model = Model("poses");
    int32_t poses = 0;
    // Six lines make one pose: a line tagged pose with the Y direction, scale and position of the
    // skeleton, then one line for each of the five bones. The tag check stops the test as soon as
    // the grouping slips.
    for (size_t i = 0; i < model.size(); i += 6, ++poses) {
        ASSERT_EQ(model[i].tag, "pose");
        const std::vector<double>& p = model[i].values;
        YDownScope yDown(static_cast<int32_t>(p[0]));
        skeleton->scaleX = static_cast<float>(p[1]);
        skeleton->scaleY = static_cast<float>(p[2]);
        skeleton->x = static_cast<float>(p[3]);
        skeleton->y = static_cast<float>(p[4]);
        for (int32_t b = 0; b < 5; ++b) {
            const std::vector<double>& v = model[i + 1 + b].values;
            skeleton->bones[b]->data->transformMode = static_cast<int32_t>(v[0]);
            SetLocal(skeleton->bones[b], v);
        }
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        for (int32_t b = 0; b < 5; ++b) {
            const std::vector<double>& v = model[i + 1 + b].values;
            const Bone* bone = skeleton->bones[b];
            // Same order as in the model line, where index 0 is the mode, 1 to 7 the local values
            // and 8 to 13 these six; k = 4 compares worldX with v[12].
            const float got[6] = {bone->a, bone->b, bone->c, bone->d, bone->worldX, bone->worldY};
            for (int32_t k = 0; k < 6; ++k)
                EXPECT_TRUE(Near(got[k], v[8 + k])) << "pose " << poses << " bone " << b << " mode " << v[0]
                                                    << " value " << k;
        }
    }
    // Without the count, an empty model would skip the loop and pass.
    EXPECT_EQ(poses, 100);
}

constexpr char kChain[] = R"({"bones": [
    {"name": "root"},
    {"name": "parent", "parent": "root", "rotation": 30, "scaleX": 2, "scaleY": 3},
    {"name": "child", "parent": "parent", "x": 5, "rotation": 20, "scaleX": 1.5, "shearY": 10}]})";

TEST(SkeletonBonePose, RootFollowsTheSkeletonPositionAndYDirection)
{
    SkeletonFile file(kChain);
    SkeletonPtr skeleton(file.data);
    skeleton->x = 10;
    skeleton->y = 20;
    Bone* root = skeleton->root;
    root->x = 3;
    root->y = 4;
    for (int32_t yDown : {0, 1}) {
        YDownScope scope(yDown);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const float sign = yDown ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(root->a, 1);
        EXPECT_NEAR(root->b, 0, 1e-6);
        EXPECT_NEAR(root->c, 0, 1e-6);
        EXPECT_FLOAT_EQ(root->d, sign);
        EXPECT_FLOAT_EQ(root->worldX, 13);
        // The sign turns only the bone's own offset: 20 + 4 = 24 with Y up, 20 - 4 = 16 with Y
        // down.
        EXPECT_FLOAT_EQ(root->worldY, 20 + sign * 4);
    }
}

TEST(SkeletonBonePose, ModeCornerCases)
{
    SkeletonFile file(kChain);
    SkeletonPtr skeleton(file.data);
    Bone* parent = skeleton->bones[1];
    Bone* child = skeleton->bones[2];
    skeleton->scaleX = 2;

    // Only the position follows a rotated, scaled parent.
    child->data->transformMode = TRANSFORM_ONLY_TRANSLATION;
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    // The parent's rotation of 30 and its scale stay out of the matrix: a is cos 20° * 1.5 * 2,
    // about 2.82. The skeleton's scaleX of 2 acts on the x row only, so c has no such factor.
    EXPECT_NEAR(child->a, std::cos(20 * DEG_RAD) * 1.5f * 2, 1e-5);
    EXPECT_NEAR(child->c, std::sin(20 * DEG_RAD) * 1.5f, 1e-5);
    EXPECT_NEAR(child->worldX, parent->a * 5 + parent->worldX, 1e-5);

    // A reflected parent: noScale turns the Y axis over, noScaleOrReflection not.
    parent->scaleX = -1;
    // Mirroring the Y axis across the X axis gives its exact negative only while the two are at
    // right angles, so the shear of 10 has to go before the signs are compared.
    child->shearY = 0;
    float bd[2][2];
    for (int32_t mode : {TRANSFORM_NO_SCALE, TRANSFORM_NO_SCALE_OR_REFLECTION}) {
        child->data->transformMode = mode;
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        // The index relies on the two modes being neighbouring constants, with TRANSFORM_NO_SCALE
        // the lower one.
        bd[mode - TRANSFORM_NO_SCALE][0] = child->b;
        bd[mode - TRANSFORM_NO_SCALE][1] = child->d;
    }
    EXPECT_NEAR(bd[0][0], -bd[1][0], 1e-6);
    EXPECT_NEAR(bd[0][1], -bd[1][1], 1e-6);

    // A parent whose X axis is gone: the rotation comes from its Y axis.
    parent->scaleX = 0;
    child->data->transformMode = TRANSFORM_NO_ROTATION_OR_REFLECTION;
    child->rotation = 0;
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    // The parent's Y axis is about (-3, 2.6) here, an angle of about 139.1°, which makes prx about
    // -49.1. With the child's own rotation at 0, its X axis depends on this angle alone.
    const float prx = 90 - std::atan2(parent->d, parent->b) * RAD_DEG;
    EXPECT_NEAR(child->a, -parent->b * std::sin(-prx * DEG_RAD) * 1.5f * 2, 1e-4);
    EXPECT_NEAR(child->c, parent->d * std::sin(-prx * DEG_RAD) * 1.5f, 1e-4);
}

TEST(SkeletonBonePose, AppliedPoseComesBackFromTheWorldMatrix)
{
    SkeletonFile file(kChain);
    SkeletonPtr skeleton(file.data);
    Bone* child = skeleton->bones[2];
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    // The parent is rotated by 30 and scaled by 2 and 3, so getting these numbers back means
    // undoing its matrix. That matrix must already be current, hence the full update first.
    Bone_UpdateWorldTransformWith(child, 7, -3, 40, 1.5f, 0.5f, 0, 0);
    Bone_UpdateAppliedTransform(child);
    EXPECT_NEAR(child->appliedX, 7, 1e-4);
    EXPECT_NEAR(child->appliedY, -3, 1e-4);
    EXPECT_NEAR(child->appliedRotation, 40, 1e-3);
    EXPECT_NEAR(child->appliedScaleX, 1.5f, 1e-5);
    EXPECT_NEAR(child->appliedScaleY, 0.5f, 1e-5);

    // An X axis of no length: the rotation comes from the Y axis.
    Bone_UpdateWorldTransformWith(child, 0, 0, 0, 0.00001f, 2, 0, 0);
    Bone_UpdateAppliedTransform(child);
    // The tiny X length is reported as exactly 0 rather than 0.00001, and the shear as exactly 0,
    // so both are compared without a tolerance.
    EXPECT_EQ(child->appliedScaleX, 0);
    EXPECT_EQ(child->appliedShearY, 0);
    EXPECT_NEAR(child->appliedScaleY, 2, 1e-5);
    EXPECT_NEAR(child->appliedRotation, 0, 1e-3);
}

}  // namespace

}  // namespace bone_pose_test
