// Whole scenes against the reference library through the peer program:
// stacks, the pyramid, a chain, a bridge and a car come to rest where and
// when the reference's do, springs swing at its period, dropped bodies stay
// in their container, and every run repeats bit for bit, in this process
// and in another.
#include "physics/peer/SceneEngine.h"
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
#include <utility>
#include <vector>

namespace physics {
#include "physics/peer/SceneRunner.inc"
}  // namespace physics

namespace scenes_test {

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
    std::vector<std::vector<double>> trace;  // per step: x, y, angle of the traced body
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
        } else if (line[0] == 't') {
            std::vector<double> values;
            int step = 0;
            fields >> step;
            for (double v; fields >> v;) values.push_back(v);
            result.trace.push_back(values);
        } else if (line[0] == 'b') {
            std::vector<double> values;
            for (double v; fields >> v;) values.push_back(v);
            result.bodies.push_back(values);
        }
    }
    return result;
}

SceneResult RunPeer(const std::vector<std::string>& scene, const char* name)
{
    return Parse(RunProgram(std::string(RAVLIN_PHYSICS_PEER) + " --scene < " + WriteScene(scene, name)));
}

// The farthest any body's centre ends from the reference's.
double WorstGap(const SceneResult& ours, const SceneResult& peer)
{
    double worst = 0;
    for (size_t i = 0; i < ours.bodies.size() && i < peer.bodies.size(); ++i)
        worst = std::max(worst, std::hypot(ours.bodies[i][0] - peer.bodies[i][0], ours.bodies[i][1] - peer.bodies[i][1]));
    return worst;
}

// Centres within the distance and sleep within the steps of the
// reference's.
void ExpectLikeThePeer(const std::vector<std::string>& scene, const char* name, double distance, int steps)
{
    const SceneResult ours = Parse(physics::RunScene(scene));
    const SceneResult peer = RunPeer(scene, name);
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

// A swinging chain is not at rest after 10 s; its links end where the
// reference's do.
TEST(Scenes, ChainHangsLikeTheReference)
{
    const std::vector<std::string> scene = scenes::Chain(600);
    const SceneResult ours = Parse(physics::RunScene(scene));
    const SceneResult peer = RunPeer(scene, "chain.txt");
    ASSERT_EQ(ours.bodies.size(), 31u);
    ASSERT_EQ(peer.bodies.size(), 31u);
    EXPECT_LE(WorstGap(ours, peer), 0.02);
}

// Both come to rest (the reference's pinned planks do not fall asleep in
// the run, so rest is the bodies' speeds) within 1 cm of each other.
TEST(Scenes, BridgeAndCarRestLikeTheReference)
{
    const auto resting = [](const SceneResult& run) {
        double fastest = 0;
        for (const std::vector<double>& b : run.bodies) fastest = std::max(fastest, std::hypot(b[3], b[4]));
        return fastest;
    };
    for (const auto& [name, scene] : {std::pair{"bridge.txt", scenes::Bridge(900, 10, 0)}, std::pair{"car.txt", scenes::Car(600)}}) {
        const SceneResult ours = Parse(physics::RunScene(scene));
        const SceneResult peer = RunPeer(scene, name);
        ASSERT_EQ(ours.bodies.size(), peer.bodies.size());
        EXPECT_LE(WorstGap(ours, peer), 0.01) << name;
        EXPECT_LT(resting(ours), 0.01) << name;
        EXPECT_LT(resting(peer), 0.01) << name;
    }
}

// A spring set moving from its rest place first passes it again after half
// its damped period: that time in seconds, interpolated between steps.
double HalfPeriod(const SceneResult& run, int component, double rest)
{
    double previous = 0;  // at step 0, at rest
    for (size_t i = 0; i < run.trace.size(); ++i) {
        const double value = run.trace[i][component] - rest;
        if (previous > 0 && value <= 0) return (static_cast<double>(i) + previous / (previous - value)) / 60.0;
        previous = value;
    }
    return 0.0;
}

TEST(Scenes, SpringsSwingAtTheReferencesPeriod)
{
    struct Case {
        const char* kind;
        int component;  // 0: x, 2: angle
        double rest;
    };
    for (const Case c : {Case{"distance", 0, 3}, Case{"wheel", 0, 3}, Case{"weld", 2, 0}}) {
        const std::vector<std::string> scene = scenes::Spring(c.kind, 120);
        const double ours = HalfPeriod(Parse(physics::RunScene(scene)), c.component, c.rest);
        const double peer = HalfPeriod(RunPeer(scene, "spring.txt"), c.component, c.rest);
        ASSERT_GT(peer, 0.0) << c.kind;
        EXPECT_NEAR(ours, peer, 0.05 * peer) << c.kind;
    }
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

// The runs the determinism check repeats: the pyramid, the chain and a
// loaded bridge.
std::string RepeatedRuns()
{
    return physics::RunScene(scenes::Pyramid(300)) + physics::RunScene(scenes::Chain(300)) +
           physics::RunScene(scenes::Bridge(300, 10, 16));
}

// The determinism check's second process: prints the scenes' runs.
TEST(Scenes, PrintRunForASecondProcess)
{
    if (!std::getenv("RAVLIN_PHYSICS_SCENE_PRINT")) GTEST_SKIP() << "run by ScenesRepeatBitForBit";
    std::fputs(RepeatedRuns().c_str(), stdout);
}

TEST(Scenes, RunsRepeatBitForBit)
{
    const std::string first = RepeatedRuns();
    EXPECT_EQ(first, RepeatedRuns());
    const std::string other = RunProgram(
        "RAVLIN_PHYSICS_SCENE_PRINT=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=Scenes.PrintRunForASecondProcess 2>/dev/null | grep '^[hb] '");
    EXPECT_EQ(first, other);
}

}  // namespace

}  // namespace scenes_test
