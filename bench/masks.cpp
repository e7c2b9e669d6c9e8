// Precise collision tests over 64 x 64 masks, unrotated and rotated (30
// degrees): a rectangle against an instance's mask (the sprite side of the
// world's rectangle test) and two instances against each other (the
// world's instance test). The masks are chosen so that no sample hits and
// every test walks its whole overlap: the rectangle test meets a clear
// mask, the two instances masks of opposite halves. Items are tests; the
// "samples" counter gives the room pixels sampled per second.
//
// `bench_masks --repeat CASE N` runs one case (0 rectangle, 1 rotated
// rectangle, 2 instances, 3 rotated instances) N times without timing and
// prints its samples; under callgrind with --toggle-collect='*Measured*'
// the instructions counted over those samples are the cost of one sample.
#include "WorldBench.h"

#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "world/InstanceCollision.h"
#include "world/ObjectType.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t kSide = 64;
enum : int32_t { kClear = 0, kLeftHalf = 1, kRightHalf = 2 };

// A 64 x 64 precise sprite, origin in the middle, its pixels opaque where
// `opaque` says; the mask covers the whole image.
void AddSprite(int32_t slot, bool (*opaque)(int32_t x))
{
    auto* s = new CSprite();
    s->width = s->height = kSide, s->frameCount = 1;
    s->originX = s->originY = kSide / 2;
    auto bitmap = std::make_unique<CPixelBuffer>();
    bitmap->InitBlank(kSide, kSide);
    for (int32_t k = 0; k < kSide * kSide; ++k)
        bitmap->pixels[static_cast<size_t>(k)] = opaque(k % kSide) ? 0xFF000000u : 0;
    s->frameBitmaps.push_back(std::move(bitmap));
    SpriteTable_Store(slot, s, slot == kClear ? "spr_clear" : slot == kLeftHalf ? "spr_left" : "spr_right");
    s->SetCollisionMask(true, 1, 0, 0, 0, 0, 0, 0);
}

struct Scene {
    VMHarness* vm;
    CObjectType type;
    CInstance* left;
    CInstance* right;
    Scene()
    {
        vm = WorldBench_Start();
        type.m_index = 0;
        Object_Add(&type);
        Draw_InstallSpriteShapes();
        Draw_InstallSpriteMasks();
        SpriteTable_Resize(3);
        AddSprite(kClear, [](int32_t) { return false; });
        AddSprite(kLeftHalf, [](int32_t x) { return x < kSide / 2; });
        AddSprite(kRightHalf, [](int32_t x) { return x >= kSide / 2; });
        left = Instance_Create(100, 100, 100001, 0);
        right = Instance_Create(100, 100, 100002, 0);
        left->SetSpriteIndex(kLeftHalf);
        right->SetSpriteIndex(kRightHalf);
    }
};

Scene& TheScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

float AngleOf(bool rotated) { return rotated ? 30.0f : 0.0f; }

// A rectangle over the clear sprite's whole image, the instance turned or not.
struct RectangleCase {
    MaskPose pose;
    float rect[4] = {100 - kSide / 2, 100 - kSide / 2, 100 + kSide / 2, 100 + kSide / 2};
    double samples = kSide * kSide;
    explicit RectangleCase(bool rotated)
    {
        TheScene();
        pose.sprite = kClear;
        pose.x = pose.y = 100;
        pose.angle = AngleOf(rotated);
        // The instance's box: the turned square's hull.
        const float radians = pose.angle * 3.1415927f / 180;
        const float half = kSide / 2 * (std::fabs(std::cos(radians)) + std::fabs(std::sin(radians)));
        pose.left = pose.top = 100 - half, pose.right = pose.bottom = 100 + half;
    }
};

// The two halves on each other, turned or not.
struct PairCase {
    CInstance* left;
    CInstance* right;
    double samples;
    explicit PairCase(bool rotated)
    {
        Scene& scene = TheScene();
        left = scene.left, right = scene.right;
        for (CInstance* i : {left, right}) {
            i->m_angle = AngleOf(rotated);
            i->m_instanceFlags |= INSTANCE_BBOX_STALE;
            i->EnsureBoundingBox();
        }
        const float* box = left->m_bbox;
        samples = std::ceil(box[2] - box[0]) * std::ceil(box[3] - box[1]);
    }
};

__attribute__((noinline)) bool MeasuredRectangle(const RectangleCase& c)
{
    return Instance_SpriteMaskHooks().hitsRectangle(c.pose, c.rect, false);
}

__attribute__((noinline)) bool MeasuredPair(const PairCase& c) { return c.left->CollisionInstance(c.right, false); }

void Report(benchmark::State& state, double samples)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["samples"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samples, benchmark::Counter::kIsRate);
}

void BM_RectangleOnMask(benchmark::State& state)
{
    const RectangleCase c(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(MeasuredRectangle(c));
    Report(state, c.samples);
}
BENCHMARK(BM_RectangleOnMask)->ArgName("rotated")->Arg(0)->Arg(1);

void BM_InstanceOnInstance(benchmark::State& state)
{
    const PairCase c(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(MeasuredPair(c));
    Report(state, c.samples);
}
BENCHMARK(BM_InstanceOnInstance)->ArgName("rotated")->Arg(0)->Arg(1);

// One case N times; prints the samples they took.
int Repeat(int which, long times)
{
    double samples = 0;
    if (which < 2) {
        const RectangleCase c(which == 1);
        for (long k = 0; k < times; ++k) benchmark::DoNotOptimize(MeasuredRectangle(c));
        samples = c.samples;
    } else {
        const PairCase c(which == 3);
        for (long k = 0; k < times; ++k) benchmark::DoNotOptimize(MeasuredPair(c));
        samples = c.samples;
    }
    printf("samples %.0f\n", samples * static_cast<double>(times));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--repeat") return Repeat(atoi(argv[2]), atol(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
