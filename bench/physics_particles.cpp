// A dam break: one block of liquid particles let go in a static box, of
// 10,000 and of 40,000 particles; then, for scale, the rigid 20-row
// pyramid. Prints the mean step time of each and the engine's heap calls
// per step once warm (the first 60 steps fill the arrays and pools and are
// not counted). The goal: 40k within 4.4 × the 10k time, and the 10k step
// under ten pyramid steps.
//
// Usage: bench_physics_particles [steps]   (default 300)
#include "physics/engine/Body.h"
#include "physics/engine/EdgeShape.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/Settings.h"
#include "physics/engine/World.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace physics;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kWarmSteps = 60;

void AddEdge(b2Body* body, b2Vec2 a, b2Vec2 b)
{
    b2EdgeShape edge;
    edge.Set(a, b);
    b2FixtureDef def;
    def.shape = &edge;
    body->CreateFixture(&def);
}

// A square block of about `count` particles of diameter 0.1 m in the left
// of a box three blocks wide.
std::unique_ptr<b2World> DamBreak(int count)
{
    auto world = std::make_unique<b2World>(b2Vec2(0, 10));
    b2ParticleSystem& system = world->GetParticleSystem();
    system.SetRadius(0.05f);
    const float half = 0.5f * std::sqrt(static_cast<float>(count)) * system.GetParticleStride();
    b2BodyDef def;
    b2Body* ground = world->CreateBody(&def);
    AddEdge(ground, {-half, 2 * half}, {5 * half, 2 * half});
    AddEdge(ground, {-half, -half}, {-half, 2 * half});
    AddEdge(ground, {5 * half, -half}, {5 * half, 2 * half});
    b2PolygonShape block;
    block.SetAsBox(half, half);
    b2ParticleGroupDef group;
    group.shape = &block;
    group.position = {0, half - 0.01f};
    system.CreateParticleGroup(group);
    std::printf("dam break: %d particles\n", system.GetParticleCount());
    return world;
}

std::unique_ptr<b2World> Pyramid()
{
    auto world = std::make_unique<b2World>(b2Vec2(0, 10));
    b2BodyDef groundDef;
    AddEdge(world->CreateBody(&groundDef), {-40, 0}, {40, 0});
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 5;
    for (int row = 0; row < 20; ++row)
        for (int i = 0; i < 20 - row; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = {static_cast<float>(i) + 0.5f * static_cast<float>(row) - 10.0f,
                            -0.5f - 1.05f * static_cast<float>(row)};
            world->CreateBody(&def)->CreateFixture(&fixture);
        }
    return world;
}

// The mean step in microseconds after the warm-up, and the heap calls per
// step over the same steps.
void Time(const char* name, b2World& world, int steps, double* mean)
{
    for (int i = 0; i < kWarmSteps; ++i) world.Step(kDt, 8, 3);
    const int64_t calls = b2AllocCallCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) world.Step(kDt, 8, 3);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    *mean = spent.count() / steps;
    std::printf("%-12s mean step %9.1f us   heap calls per step %.3f\n", name, *mean,
                static_cast<double>(b2AllocCallCount() - calls) / steps);
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 300;
    double small = 0, large = 0, pyramid = 0;
    Time("10k", *DamBreak(10000), steps, &small);
    Time("40k", *DamBreak(40000), steps, &large);
    Time("pyramid", *Pyramid(), steps, &pyramid);
    std::printf("40k / 10k = %.2f (goal <= 4.4)   10k / pyramid = %.2f (goal < 10)\n", large / small, small / pyramid);
    return 0;
}
