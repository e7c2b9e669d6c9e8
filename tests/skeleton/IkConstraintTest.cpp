// IK: two-bone chains against the law of cosines, and the corner cases of
// both solves.
#include "PoseFixture.h"

#include "skeleton/runtime/IkConstraint.h"

#include <cmath>

namespace ik_constraint_test {

namespace {

using namespace pose_test;

// The direction of the bone's X axis in world space, in degrees from -180 to 180. Results near the
// ends can jump by a full turn, so compare them with SameAngle.
float WorldRotation(const Bone* bone)
{
    return std::atan2(bone->c, bone->a) * RAD_DEG;
}

::testing::AssertionResult SameAngle(double got, double want, double tolerance = 0.01)
{
    // The remainder folds the difference into -180 to 180, so 179.999 and -180.001 differ by 0,
    // not by 360.
    const double diff = std::remainder(got - want, 360.0);
    if (std::abs(diff) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

// root → parent → child, a free target bone, and one IK on `bones`.
std::string Chain(const std::string& ikBones, const std::string& ikExtra = "", const std::string& parentExtra = "")
{
    // The arguments are pasted in as raw JSON: the bones as quoted names, the extras with a
    // leading comma because they follow another member. The child sits at the parent's tip, so
    // with its own length of 10 the chain reaches 20.
    return R"({"bones": [{"name": "root"},
        {"name": "parent", "parent": "root", "length": 10)" + parentExtra + R"(},
        {"name": "child", "parent": "parent", "x": 10, "length": 10},
        {"name": "target", "x": 30}],
      "ik": [{"name": "k", "bones": [)" + ikBones + R"(], "target": "target")" + ikExtra + "}]}";
}

TEST(SkeletonIk, TwoBoneChainsFollowTheLawOfCosines)
{
    const std::vector<ModelLine> model = Model("ik");
    // Forty cases of two lines each: the inputs, then the wanted world angles.
    ASSERT_EQ(model.size(), 80u);
    for (size_t i = 0; i < model.size(); i += 2) {
        const std::vector<double>& c = model[i].values;
        const std::vector<double>& want = model[i + 1].values;
        // Each case is solved twice: once with both bones, checked against the first two angles,
        // and once with the parent alone, checked against the third.
        for (int32_t bones : {1, 2}) {
            SkeletonFile file(Chain(bones == 2 ? R"("parent", "child")" : R"("parent")",
                                    c[0] > 0 ? "" : R"(, "bendPositive": false)"));
            SkeletonPtr skeleton(file.data);
            Bone* root = skeleton->bones[0];
            Bone* parent = skeleton->bones[1];
            Bone* child = skeleton->bones[2];
            Bone* target = skeleton->bones[3];
            root->rotation = static_cast<float>(c[1]);
            parent->x = static_cast<float>(c[2]);
            parent->y = static_cast<float>(c[3]);
            parent->scaleX = parent->scaleY = static_cast<float>(c[4]);
            child->x = static_cast<float>(c[5]);
            // The length sits on the bone's data, not on the bone. The file is parsed anew for
            // every solve, so the change does not carry over to the next one.
            child->data->length = static_cast<float>(c[6]);
            target->x = static_cast<float>(c[7]);
            target->y = static_cast<float>(c[8]);
            Skeleton_UpdateWorldTransform(skeleton.skeleton);
            if (bones == 2) {
                EXPECT_TRUE(SameAngle(WorldRotation(parent), want[0])) << "case " << i / 2;
                EXPECT_TRUE(SameAngle(WorldRotation(child), want[1])) << "case " << i / 2;
            } else {
                EXPECT_TRUE(SameAngle(WorldRotation(parent), want[2])) << "case " << i / 2;
            }
        }
    }
}

TEST(SkeletonIk, OneBoneMixCompressAndStretch)
{
    struct Case {
        const char* extra;
        float targetX, mix;
        float rotation, scaleX, scaleY;
    };
    // The parent bone (length 10) at the origin; the target at (targetX, targetX).
    const Case cases[] = {
        {R"(, "mix": 0)", 20, 0, 0, 1, 1},
        {R"(, "mix": 0.5)", 20, 0.5f, 22.5f, 1, 1},
        {R"(, "compress": true)", 5 / std::sqrt(2.0f), 1, 45, 0.5f, 1},
        {R"(, "stretch": true)", 20 / std::sqrt(2.0f), 1, 45, 2, 1},
        {R"(, "stretch": true, "uniform": true)", 20 / std::sqrt(2.0f), 1, 45, 2, 2},
        {R"(, "compress": true, "stretch": true)", 10 / std::sqrt(2.0f), 1, 45, 1, 1},
    };
    for (const Case& c : cases) {
        SkeletonFile file(Chain(R"("parent")", c.extra));
        SkeletonPtr skeleton(file.data);
        // The target lies on the diagonal, at a distance of targetX * √2. 5 / √2 thus gives
        // distance 5, and compressing the length of 10 gives scale 0.5; 20 / √2 gives distance 20
        // and scale 2. Half a mix turns the bone by half of 45.
        skeleton->bones[3]->x = skeleton->bones[3]->y = c.targetX;
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* parent = skeleton->bones[1];
        // The solve is read from the applied values; the local rotation and scale are the bone's
        // input.
        EXPECT_NEAR(parent->appliedRotation, c.rotation, 1e-3) << c.extra;
        EXPECT_NEAR(parent->appliedScaleX, c.scaleX, 1e-4) << c.extra;
        EXPECT_NEAR(parent->appliedScaleY, c.scaleY, 1e-4) << c.extra;
    }
}

TEST(SkeletonIk, TwoBoneReachFoldSoftnessAndReflection)
{
    struct Case {
        const char* extra;
        const char* parentExtra;
        float targetX, targetY;
        float parentRotation, childRotation, parentScaleX;
    };
    // Target (0, 40) is twice the chain's reach of 20, so stretching scales the parent by 2.
    // Target (10, 10) needs a right angle at the child: the parent lies along X to (10, 0) and the
    // child goes up from there. The reflected parent has its X axis at 180°, and a rotation of -90
    // turns it to 90, toward the target.
    const Case cases[] = {
        // Out of reach: straight toward the target; with stretch scaled by distance / (l1 + l2).
        {"", "", 0, 40, 90, 0, 1},
        {R"(, "stretch": true)", "", 0, 40, 90, 0, 2},
        // Target at the parent's origin: the chain folds back.
        {"", "", 0, 0, 0, 180, 1},
        {R"(, "bendPositive": false)", "", 0, 0, 0, -180, 1},
        // Softness eases only near full extension: a near target is untouched.
        {R"(, "softness": 5)", "", 10, 10, 0, 90, 1},
        // A reflected parent solves 180° around.
        {"", R"(, "scaleX": -1)", 0, 40, -90, 0, -1},
    };
    // The skeleton is built anew for each row, so no applied values are left from the row before.
    for (const Case& c : cases) {
        SkeletonFile file(Chain(R"("parent", "child")", c.extra, c.parentExtra));
        SkeletonPtr skeleton(file.data);
        skeleton->bones[3]->x = c.targetX;
        skeleton->bones[3]->y = c.targetY;
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* parent = skeleton->bones[1];
        const Bone* child = skeleton->bones[2];
        EXPECT_TRUE(SameAngle(parent->appliedRotation, c.parentRotation)) << c.extra << c.parentExtra;
        EXPECT_TRUE(SameAngle(child->appliedRotation, c.childRotation)) << c.extra << c.parentExtra;
        EXPECT_NEAR(parent->appliedScaleX, c.parentScaleX, 1e-4) << c.extra << c.parentExtra;
    }
}

TEST(SkeletonIk, SoftnessPullsTheTargetInNearFullExtension)
{
    float reach[2];
    // The same pose is solved without softness first and with it second; the target at 19 is
    // within the reach of 20 but close to it.
    for (int32_t soft = 0; soft < 2; ++soft) {
        SkeletonFile file(Chain(R"("parent", "child")", soft ? R"(, "softness": 4)" : ""));
        SkeletonPtr skeleton(file.data);
        skeleton->bones[3]->x = 19;
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* child = skeleton->bones[2];
        // The chain's tip: the child's origin plus its X axis times its length of 10. The target
        // lies on the X axis, so the x coordinate is enough.
        reach[soft] = child->worldX + child->a * 10;
    }
    EXPECT_NEAR(reach[0], 19, 1e-3);
    // The bound asks only that the tip falls clearly short of the target, not for an exact
    // distance.
    EXPECT_LT(reach[1], 19 - 0.1f);
}

// Root bones are posed in the skeleton's own frame: IK on them uses it as
// the parent (position, scale, Y direction) instead of reading a missing one.
TEST(SkeletonIk, RootBonesSolveInTheSkeletonFrame)
{
    for (int32_t yDown : {0, 1}) {
        YDownScope scope(yDown);
        const float sign = yDown ? -1.0f : 1.0f;
        // The target has no parent either, so it is placed by the same skeleton position, scale
        // and Y direction as the bone that aims at it.
        SkeletonFile one(R"({"bones": [{"name": "root", "length": 10}, {"name": "target"}],
                             "ik": [{"name": "k", "bones": ["root"], "target": "target"}]})");
        SkeletonPtr skeleton(one.data);
        skeleton->x = 100;
        skeleton->y = 50;
        skeleton->scaleX = skeleton->scaleY = 2;
        skeleton->bones[1]->x = skeleton->bones[1]->y = 5;  // world (110, 50 ± 10)
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* root = skeleton->root;
        // From the root's origin the target is 10 away in x and 10 up or down in y, hence 45 or
        // -45 degrees.
        EXPECT_NEAR(std::atan2(root->c, root->a) * RAD_DEG, sign * 45, 1e-3);

        SkeletonFile two(R"({"bones": [{"name": "root", "length": 10}, {"name": "child", "parent": "root",
                             "x": 10, "length": 10}, {"name": "target"}],
                             "ik": [{"name": "k", "bones": ["root", "child"], "target": "target"}]})");
        SkeletonPtr chain(two.data);
        chain->x = 100;
        chain->y = 50;
        // Target (0, 15) is nearer than the reach of 20, so the chain must bend and its tip must
        // land on the target exactly, at y 65 with Y up and 35 with Y down.
        chain->bones[2]->x = 0;
        chain->bones[2]->y = 15;
        Skeleton_UpdateWorldTransform(chain.skeleton);
        const Bone* child = chain->bones[1];
        // The tip is the child's world origin plus its X axis times its length, which checks the
        // solve by where it ends and not by its angles.
        EXPECT_NEAR(child->worldX + child->a * 10, 100, 1e-3);
        EXPECT_NEAR(child->worldY + child->c * 10, 50 + sign * 15, 1e-3);
    }
}

}  // namespace

}  // namespace ik_constraint_test
