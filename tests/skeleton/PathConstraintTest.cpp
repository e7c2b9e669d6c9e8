// Path constraints: spaces, positions along open and closed paths, chain
// tips and the constant-speed length measure.
#include "PoseFixture.h"

#include "skeleton/runtime/PathConstraint.h"

#include <cmath>
#include <sstream>

namespace path_constraint_test {

namespace {

using namespace pose_test;

// A straight path along X from 0 to 30 (one curve), or the given vertices.
constexpr char kLine[] = R"("vertexCount": 6, "lengths": [30, 0],
    "vertices": [-10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0])";

std::string Rig(const std::string& constraint, const std::string& path = kLine, int32_t bones = 1,
                const std::string& boneExtra = "")
{
    std::string json = R"({"bones": [{"name": "root"})";
    std::string names;
    for (int32_t i = 0; i < bones; ++i) {
        json += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "root", "length": 10)" + boneExtra + "}";
        names += (i ? ", " : "") + std::string("\"b") + std::to_string(i) + "\"";
    }
    return json + R"(], "slots": [{"name": "s", "bone": "root", "attachment": "p"}],
      "skins": [{"name": "default", "attachments": {"s": {"p": {"type": "path", )" + path + R"(}}}}],
      "path": [{"name": "c", "bones": [)" + names + R"(], "target": "s")" +
           (constraint.find("positionMode") == std::string::npos ? R"(, "positionMode": "fixed")" : "") + constraint +
           "}]}";
}

TEST(SkeletonPathConstraint, PositionsAlongOpenAndClosedPaths)
{
    struct Case {
        std::string constraint, path;
        float x, y, rotation;
    };
    const Case cases[] = {
        {R"(, "position": 12)", kLine, 12, 0, 0},
        {R"(, "position": 12, "constantSpeed": false)", kLine, 12, 0, 0},
        // Before the start and past the end: along the end legs.
        {R"(, "position": -5)", kLine, -5, 0, 0},
        {R"(, "position": 36)", kLine, 36, 0, 0},
        {R"(, "position": 0.25, "positionMode": "percent")", kLine, 7.5f, 0, 0},
        // Percent on a path measured by its own lengths.
        {R"(, "position": 0.5, "positionMode": "percent")", std::string(kLine) + R"(, "constantSpeed": false)", 15,
         0, 0},
    };
    for (const Case& c : cases) {
        SkeletonFile file(Rig(c.constraint, c.path));
        SkeletonPtr skeleton(file.data);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        const Bone* bone = skeleton->bones[1];
        EXPECT_NEAR(bone->worldX, c.x, 1e-3) << c.constraint << c.path;
        EXPECT_NEAR(bone->worldY, c.y, 1e-3) << c.constraint;
        EXPECT_NEAR(std::atan2(bone->c, bone->a) * RAD_DEG, c.rotation, 1e-3) << c.constraint;
    }
}

TEST(SkeletonPathConstraint, ClosedPathsWrapAround)
{
    // A closed loop: (0, 0) → (30, 0) and back on the other side.
    const std::string loop = R"("closed": true, "vertexCount": 6,
        "vertices": [0, -10, 0, 0, 0, 10, 30, 10, 30, 0, 30, -10])";
    float x[2], y[2];
    for (int32_t turn = 0; turn < 2; ++turn) {
        SkeletonFile file(Rig(R"(, "position": 5)", loop));
        SkeletonPtr skeleton(file.data);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        PathConstraint* c = skeleton->pathConstraints[0];
        const float length = c->curves[c->curvesCount - 1];
        c->position = turn ? 5 - 3 * length : 5;  // three turns back lands on the same place
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        x[turn] = skeleton->bones[1]->worldX;
        y[turn] = skeleton->bones[1]->worldY;
    }
    EXPECT_NEAR(x[0], x[1], 1e-3);
    EXPECT_NEAR(y[0], y[1], 1e-3);
}

TEST(SkeletonPathConstraint, SpacesAndChainTips)
{
    // Setup length 10, world length 20, spacing 2: (10 + 2) × 20 / 10.
    SkeletonFile file(Rig(R"(, "spacing": 2, "rotateMode": "chain")", kLine, 2, R"(, "scaleX": 2)"));
    SkeletonPtr skeleton(file.data);
    Skeleton_UpdateWorldTransform(skeleton.skeleton);
    const PathConstraint* c = skeleton->pathConstraints[0];
    ASSERT_EQ(c->spacesCount, 3);  // chain: one more than the bones
    EXPECT_FLOAT_EQ(c->spaces[1], 24);
    // Chain without offset: the second bone starts at the first one's tip.
    const Bone* first = skeleton->bones[1];
    const Bone* second = skeleton->bones[2];
    EXPECT_NEAR(second->worldX, first->worldX + first->a * 10, 1e-3);
    EXPECT_NEAR(second->worldX, 20, 1e-3);

    SkeletonFile tangent(Rig(R"(, "spacing": 2)", kLine, 2, R"(, "scaleX": 2)"));
    SkeletonPtr along(tangent.data);
    Skeleton_UpdateWorldTransform(along.skeleton);
    EXPECT_EQ(along->pathConstraints[0]->spacesCount, 2);
    EXPECT_NEAR(along->bones[2]->worldX, 24, 1e-3);
}

TEST(SkeletonPathConstraint, ConstantSpeedLengthsMatchTheCurveIntegral)
{
    for (const ModelLine& line : Model("pathlen")) {
        const std::vector<double>& v = line.values;
        std::stringstream vertices;
        vertices << R"("vertexCount": 6, "vertices": [)" << 2 * v[0] - v[2] << ", " << 2 * v[1] - v[3];
        for (int32_t i = 0; i < 8; ++i) vertices << ", " << v[i];
        vertices << ", " << 2 * v[6] - v[4] << ", " << 2 * v[7] - v[5] << "]";
        SkeletonFile file(Rig(R"(, "position": 0.5, "positionMode": "percent")", vertices.str()));
        SkeletonPtr skeleton(file.data);
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        EXPECT_TRUE(Near(skeleton->pathConstraints[0]->segments[9], v[8], 1e-4));
    }
}

// A path without one whole curve leaves the bones where they are.
TEST(SkeletonPathConstraint, PathTooShortForACurveChangesNothing)
{
    const std::string paths[] = {
        R"("vertexCount": 3, "vertices": [-1, 0, 0, 0, 1, 0])",
        R"("vertexCount": 3, "vertices": [-1, 0, 0, 0, 1, 0], "constantSpeed": false)",
        R"("vertexCount": 6, "vertices": [-10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0], "constantSpeed": false,
           "lengths": [])",
    };
    for (const std::string& path : paths) {
        SkeletonFile file(Rig(R"(, "position": 5)", path, 1, R"(, "x": 3, "y": 4)"));
        SkeletonPtr skeleton(file.data);
        // Fewer curve lengths than curves (as a hand-made attachment may have).
        auto* attachment = reinterpret_cast<PathAttachment*>(skeleton->slots[0]->attachment);
        if (path.find("\"lengths\": []") != std::string::npos) attachment->lengthsLength = 0;
        Skeleton_UpdateWorldTransform(skeleton.skeleton);
        EXPECT_FLOAT_EQ(skeleton->bones[1]->worldX, 3) << path;
        EXPECT_FLOAT_EQ(skeleton->bones[1]->worldY, 4) << path;
    }
}

}  // namespace

}  // namespace path_constraint_test
