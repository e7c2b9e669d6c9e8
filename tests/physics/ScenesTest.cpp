// Whole scenes against the reference library through the peer program:
// stacks and the pyramid come to rest where and when the reference's do,
// dropped bodies stay in their container, and every run repeats bit for bit,
// in this process and in another.
#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"
#include "physics/peer/SceneMaker.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace physics {
#include "physics/peer/SceneRunner.inc"
}  // namespace physics

namespace {

std::string WriteScene(const std::vector<std::string>& scene, const char* name)
{
    const std::string path = PythonCheckFile(name);
    std::ofstream out(path);
    for (const std::string& line : scene) out << line << '\n';
    return path;
}

std::string RunProgram(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[65536];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    return text;
}

struct SceneResult {
    std::vector<std::string> hashes;  // per step
    std::vector<std::vector<double>> bodies;
    int sleepStep = -1;  // the first step after which nothing is awake
};

SceneResult Parse(const std::string& text)
{
    SceneResult result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(2));
        if (line[0] == 'h') {
            int step = 0, touching = 0, awake = 0;
            std::string hash;
            fields >> step >> hash >> touching >> awake;
            result.hashes.push_back(hash);
            if (awake == 0 && result.sleepStep < 0) result.sleepStep = step;
            if (awake != 0) result.sleepStep = -1;
        } else if (line[0] == 'b') {
            std::vector<double> values;
            for (double v; fields >> v;) values.push_back(v);
            result.bodies.push_back(values);
        }
    }
    return result;
}

// Centres within the distance and sleep within the steps of the
// reference's.
void ExpectLikeThePeer(const std::vector<std::string>& scene, const char* name, double distance, int steps)
{
    const SceneResult ours = Parse(physics::RunScene(scene));
    const SceneResult peer =
        Parse(RunProgram(std::string(RAVLIN_PHYSICS_PEER) + " --scene < " + WriteScene(scene, name)));
    ASSERT_EQ(ours.bodies.size(), peer.bodies.size());
    double worst = 0;
    for (size_t i = 0; i < ours.bodies.size(); ++i)
        worst = std::max(worst, std::hypot(ours.bodies[i][0] - peer.bodies[i][0], ours.bodies[i][1] - peer.bodies[i][1]));
    EXPECT_LE(worst, distance) << name;
    ASSERT_GT(peer.sleepStep, 0) << "the reference comes to rest";
    ASSERT_GT(ours.sleepStep, 0) << "ours comes to rest";
    EXPECT_NEAR(ours.sleepStep, peer.sleepStep, steps) << name << ": ours sleeps at step " << ours.sleepStep
                                                    << ", the reference at " << peer.sleepStep;
}

TEST(Scenes, TenBoxStackRestsLikeTheReference) { ExpectLikeThePeer(scenes::Stack(600), "stack.txt", 0.01, 30); }

// The reference pairs proxies in another order (so its contacts are solved
// in another order) and scales gravity through the mass; in 210 boxes the
// rounding adds up to about a centimetre and 0.7 s of settling.
TEST(Scenes, PyramidRestsLikeTheReference)
{
    ExpectLikeThePeer(scenes::Pyramid(1200), "pyramid.txt", 0.015, 45);
}

TEST(Scenes, ThousandCirclesEndAtRestInsideTheirBox)
{
    const SceneResult ours = Parse(physics::RunScene(scenes::Dropped(900, 1000, true)));
    ASSERT_EQ(ours.bodies.size(), 1004u);
    for (size_t i = 4; i < ours.bodies.size(); ++i) {
        const std::vector<double>& b = ours.bodies[i];
        ASSERT_LT(std::fabs(b[0]), 10.0) << "body " << i;
        ASSERT_LT(b[1], 0.0) << "body " << i;
        ASSERT_GT(b[1], -30.0) << "body " << i;
        ASSERT_LT(std::hypot(b[3], b[4]), 0.05) << "body " << i;
    }
}

// The determinism check's second process: prints the scene's run.
TEST(Scenes, PrintRunForASecondProcess)
{
    if (!std::getenv("RAVLIN_PHYSICS_SCENE_PRINT")) GTEST_SKIP() << "run by ScenesRepeatBitForBit";
    std::fputs(physics::RunScene(scenes::Pyramid(300)).c_str(), stdout);
}

TEST(Scenes, RunsRepeatBitForBit)
{
    const std::string first = physics::RunScene(scenes::Pyramid(300));
    EXPECT_EQ(first, physics::RunScene(scenes::Pyramid(300)));
    const std::string other = RunProgram(
        "RAVLIN_PHYSICS_SCENE_PRINT=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=Scenes.PrintRunForASecondProcess 2>/dev/null | grep '^[hb] '");
    EXPECT_EQ(first, other);
}

}  // namespace
