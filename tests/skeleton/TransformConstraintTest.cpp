// Transform constraints in their four variants.
#include "PoseFixture.h"

#include "skeleton/runtime/TransformConstraint.h"

#include <cmath>
#include <sstream>

namespace transform_constraint_test {

namespace {

using namespace pose_test;

std::string Rig(const std::string& target, const std::string& bone, const std::string& constraint)
{
    return R"({"bones": [{"name": "root"}, {"name": "target", "parent": "root")" + target +
           R"(}, {"name": "bone", "parent": "root")" + bone + R"(}],
      "transform": [{"name": "t", "bones": ["bone"], "target": "target")" + constraint + "}]}";
}

// The constraint's mixes (rotate, x and y, scale x, scale y, shear y) and more.
std::string Mixes(float rotate, float x, float scaleX, float scaleY, float shearY, const std::string& more = "")
{
    std::stringstream text;
    text << R"(, "mixRotate": )" << rotate << R"(, "mixX": )" << x << R"(, "mixScaleX": )" << scaleX
         << R"(, "mixScaleY": )" << scaleY << R"(, "mixShearY": )" << shearY << more;
    return text.str();
}

TEST(SkeletonTransformConstraint, LocalAndWorldVariants)
{
    struct Case {
        std::string target, bone, constraint;
        float rotation, x, scaleX, scaleY;
    };
    const Case cases[] = {
        // Every mix 0: nothing moves, whatever the variant.
        {R"(, "rotation": 50, "x": 7)", R"(, "rotation": 10)", Mixes(0, 0, 0, 0, 0, R"(, "local": true)"), 10, 0, 1, 1},
        {R"(, "rotation": 50, "x": 7)", R"(, "rotation": 10)", Mixes(0, 0, 0, 0, 0), 10, 0, 1, 1},
        // Absolute local: 350 against 10 wraps to -20.
        {R"(, "rotation": 350)", R"(, "rotation": 10)", Mixes(1, 0, 0, 0, 0, R"(, "local": true)"),
         -10, 0, 1, 1},
        // (2 + (4 - 2)) / 2: the result is divided by the bone's own scale.
        {R"(, "scaleX": 4)", R"(, "scaleX": 2)", Mixes(0, 0, 1, 0, 0, R"(, "local": true)"),
         0, 0, 2, 1},
        // Relative local doubles with a target scale of 2.
        {R"(, "scaleX": 2)", R"(, "scaleX": 1.5)",
         Mixes(0, 0, 1, 0, 0, R"(, "local": true, "relative": true)"), 0, 0, 3, 1},
        // Absolute world: the target's rotation and position, the bone's own scale.
        {R"(, "rotation": 60, "x": 7)", R"(, "scaleX": 3)", Mixes(1, 1, 0, 0, 0), 60, 7, 3, 1},
        // Negative mixes where only positive ones act.
        {R"(, "scaleX": 4, "scaleY": 4)", "", Mixes(0, 0, -1, 0, 0), 0, 0, 1, 1},
        {R"(, "scaleX": 4, "scaleY": 4)", "",
         Mixes(0, 0, 0, -1, 0, R"(, "relative": true)"), 0, 0, 1, 1},
        // Only the Y scale mix set: the Y scale is applied.
        {R"(, "scaleY": 4)", "", Mixes(0, 0, 0, 1, 0), 0, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SkeletonFile file(Rig(c.target, c.bone, c.constraint));
        SkeletonPtr skeleton(file.data);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* bone = skeleton->bones[2];
        EXPECT_NEAR(bone->appliedRotation, c.rotation, 1e-3) << c.constraint;
        EXPECT_NEAR(bone->worldX, c.x, 1e-4) << c.constraint;
        EXPECT_NEAR(bone->appliedScaleX, c.scaleX, 1e-4) << c.constraint;
        EXPECT_NEAR(bone->appliedScaleY, c.scaleY, 1e-4) << c.constraint;
    }
}

TEST(SkeletonTransformConstraint, ReflectedTargetNegatesTheOffsets)
{
    float rotation[2];
    for (int32_t reflected = 0; reflected < 2; ++reflected) {
        SkeletonFile file(Rig(reflected ? R"(, "scaleY": -1)" : "", "",
                              Mixes(1, 0, 0, 0, 0, R"(, "rotation": 30)")));
        SkeletonPtr skeleton(file.data);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        rotation[reflected] = skeleton->bones[2]->appliedRotation;
    }
    EXPECT_NEAR(rotation[0], 30, 1e-3);
    EXPECT_NEAR(rotation[1], -30, 1e-3);
}

}  // namespace

}  // namespace transform_constraint_test
