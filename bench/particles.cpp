// 100,000 particles over 20 emitters: one system update, and one draw of
// the built-in shape quads into the vertex batch (offscreen device), in ns
// per particle, beside a plain loop doing the update's arithmetic on a flat
// array (the floor); then the allocations of a warm step. Run under
// SDL_VIDEODRIVER=offscreen.
#include "CountAllocations.h"
#include "GLBench.h"

#include "core/Colour.h"
#include "core/Random.h"
#include "particles/ParticleDraw.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kEmitters = 20;
constexpr int32_t kPerEmitter = 5000;
// The divisor for every printed figure and the length of the flat array: 20 × 5,000 = 100,000.
constexpr int32_t kParticles = kEmitters * kPerEmitter;
constexpr int kSteps = 40;
constexpr int kRuns = 5;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times kRuns batches of kSteps calls and keeps the fastest batch, so a run disturbed by other
// load drops out. The step's state carries on from batch to batch, 200 calls in all. A best batch
// of 0.04 s gives 0.04 × 1e9 / 40 / 100,000 = 10 ns.
template <class Step>
double BestNsPerParticle(Step step)
{
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i) step();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best * 1e9 / kSteps / kParticles;
}

int32_t MakeSystem()
{
    const int32_t type = ParticleType_Create();
    CParticleType& t = *ParticleType_Get(type);
    t.life_min = t.life_max = 1000000;
    t.speed_min = 0.5f;
    t.speed_max = 2;
    t.speed_wiggle = 0.2f;
    t.dir_max = 360;
    t.dir_incr = 0.5f;
    t.dir_wiggle = 4;
    t.grav_amount = 0.01f;
    t.size_xincr = t.size_yincr = 0.0001f;
    t.color_mode = PARTICLE_COLOUR_TWO;
    t.color[1] = 0x2040FF;
    t.alpha3 = 0;
    t.shape = 1;
    const int32_t system = ParticleSystem_Create(-1, true, nullptr);
    CParticleSystem& ps = *ParticleSystem_Get(system);
    for (int32_t i = 0; i < kEmitters; ++i) {
        CParticleEmitter& e = *ps.Emitter(ParticleEmitter_Create(system));
        e.mode = EMITTER_BURST;
        // The emitters' regions overlap: the first spans x 0 to 200, the last 380 to 580.
        e.xmin = 20.0f * i;
        e.xmax = e.xmin + 200;
        e.ymax = 400;
        // Passes the loop index as the emitter, so it relies on a new system numbering its
        // emitters from 0 in order of creation.
        ParticleEmitter_Burst(system, i, type, kPerEmitter);
    }
    return system;
}

// The floor: the same per-particle arithmetic (ageing, gravity, wiggled
// motion, size, two-colour blend, three alphas) on a flat array.
struct Flat {
    float x, y, speed, direction, sx, sy, alpha;
    int32_t age, life, seed;
    uint32_t colour;
};

void FloorStep(std::vector<Flat>& flat, const CParticleType& t)
{
    constexpr float kRad = 0.017453292f;
    for (Flat& p : flat) {
        if (++p.age >= p.life) continue;
        p.speed = std::fmax(p.speed + t.speed_incr, 0.0f);
        p.direction += t.dir_incr;
        const float d = p.direction * kRad, g = t.grav_dir * kRad;
        const float vx = std::cos(d) * p.speed + std::cos(g) * t.grav_amount;
        const float vy = -std::sin(d) * p.speed - std::sin(g) * t.grav_amount;
        // Motion and gravity are summed as a vector, then turned back into a direction and speed.
        // With y pointing down, straight up (0, -1) gives deg -90 and direction 90; straight down
        // gives 90 and then 270.
        const float deg = std::atan2(vy, vx) * 57.29578f;
        p.direction = deg <= 0 ? -deg : 360 - deg;
        p.speed = std::sqrt(vx * vx + vy * vy);
        // Triangle waves offset by the seed, with periods of 24 steps for direction and 20 for
        // speed. For direction, phases 0, 6, 12 and 18 give pd 0, 1, 2 and 3, which fold to wd -1,
        // 0, 1 and 0.
        const float pd = static_cast<float>((p.age + 3 * p.seed) % 24) / 6, ps = static_cast<float>((p.age + 4 * p.seed) % 20) / 5;
        const float wd = (pd > 2 ? 4 - pd : pd) - 1, ws = (ps > 2 ? 4 - ps : ps) - 1;
        // The wiggle enters only this step's motion; the stored direction and speed stay without
        // it, so it does not build up.
        const float md = (wd * t.dir_wiggle + p.direction) * kRad, ms = ws * t.speed_wiggle + p.speed;
        p.x += std::cos(md) * ms;
        p.y -= std::sin(md) * ms;
        p.sx = std::fmax(p.sx + t.size_xincr, 0.0f);
        p.sy = std::fmax(p.sy + t.size_yincr, 0.0f);
        const float r = static_cast<float>(p.age) / static_cast<float>(p.life);
        p.colour = Colour_Merge(static_cast<uint32_t>(t.color[0]), static_cast<uint32_t>(t.color[1]), r);
        // Two linear halves meeting at alpha2: r = 0.25 gives the mean of alpha1 and alpha2, r =
        // 0.75 the mean of alpha2 and alpha3.
        const float f = 2 * r;
        p.alpha = f < 1 ? (1 - f) * t.alpha1 + f * t.alpha2 : (f - 1) * t.alpha3 + (2 - f) * t.alpha2;
    }
}

}  // namespace

int main()
{
    GLBench_OpenDevice(512);
    ParticleShapes_CreateTextures();
    Random_SetSeed(1);
    const int32_t system = MakeSystem();
    // Index 0 is the type MakeSystem created, as long as no other type is created before it.
    const CParticleType& type = *ParticleType_Get(0);
    std::vector<Flat> flat(kParticles);
    // With a life of 1,000,000 against 200 floor steps, no entry reaches the early continue, so
    // every one pays for the full arithmetic.
    for (Flat& p : flat) p = {100, 100, 1, static_cast<float>(Random_Real(360)), 1, 1, 1, 0, 1000000, static_cast<int32_t>(Random_Next32() % 100000), 0};

    const double update = BestNsPerParticle([&] { ParticleSystem_Update(system); });
    const double floor = BestNsPerParticle([&] { FloorStep(flat, type); });
    // Runs after the 200 timed updates, so it draws the particles as those left them; the flush is
    // part of the timed step.
    const double draw = BestNsPerParticle([&] {
        Start_Frame();
        ParticleSystem_Draw(system, 0xFFFFFF, 1);
        Graphics::Flush();
        End_Frame(false);
    });
    // The count is read on both sides of a single update, before any printing, so only that
    // update's allocations are in the difference.
    const int64_t before = g_allocations.load();
    ParticleSystem_Update(system);
    const int64_t allocations = g_allocations.load() - before;
    std::printf("particles %d over %d emitters\n", ParticleSystem_ParticleCount(system), kEmitters);
    std::printf("update     %7.2f ns/particle (floor %.2f, ratio %.2f)\n", update, floor, update / floor);
    std::printf("draw       %7.2f ns/particle into the batch\n", draw);
    std::printf("allocations in a warm update: %lld\n", static_cast<long long>(allocations));
    return 0;
}
