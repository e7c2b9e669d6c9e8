// Instance geometry at 100k instances, time for each instance: the image
// index step (StepAnimation), a walk along a smooth path of 1,000 points
// (StepPath) and the oriented box (ComputeOrientedBox), each beside a plain
// loop of the same float arithmetic over a struct array (the floor).
#include "startup/Path.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"
#include "world/OrientedBox.h"

#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kInstances = 100000;
constexpr float kPi = 3.1415927f;

// The index is ignored, so any sprite gets this shape: 32 x 32 with its origin at the middle.
bool Sprite(int32_t, SpriteShape* out)
{
    *out = SpriteShape{};
    out->width = out->height = 32;
    out->originX = out->originY = 16;
    out->bboxRight = out->bboxBottom = 31;
    // The floor loop of the image index repeats these as count = 8 and playback = 1; a change here
    // has to be made there too, or the two no longer compare.
    out->frameCount = 8;
    out->playbackSpeed = 1;
    out->playbackSpeedType = 1;
    return true;
}

// 100k instances of sprite 0 with spread angles and image speeds, and a
// closed smooth path of 1,000 points round a wobbly circle.
struct World {
    std::vector<CInstance*> instances;
    int32_t path = -1;

    World()
    {
        // The engine is started before any path or instance exists, and the shape hook is set
        // before an instance takes its sprite.
        WorldBench_Start();
        Instance_SpriteHooks().shape = Sprite;
        path = Path_Add();
        CPath* p = Path_Get(path);
        p->kind = 1;
        for (int32_t k = 0; k < 1000; ++k) {
            // The radius swings between 360 and 440, thirteen times a turn. As k stops at 999, the
            // last point lies one step short of the first and the start is not repeated.
            const float a = 2 * kPi * static_cast<float>(k) / 1000, r = 400 + 40 * std::sin(a * 13);
            p->InsertPoint(k, r * std::cos(a), r * std::sin(a), 100);
        }
        for (int32_t i = 0; i < kInstances; ++i) {
            // The instances fill a grid of 1,000 columns and 100 rows: instance 2,345 stands at
            // (345, 2).
            CInstance* instance = Instance_Create(static_cast<float>(i % 1000), static_cast<float>(i / 1000),
                                                  kInstanceIdBase + 1 + i, 0);
            instance->m_spriteIndex = 0;
            // Speeds run from 0.25 to 1 in steps of 0.125, well below the 8 frames, so one step
            // wraps the index at most once.
            instance->m_imageSpeed = 0.25f + static_cast<float>(i % 7) * 0.125f;
            instance->m_angle = static_cast<float>(i % 360);
            instance->m_xScale = 1.5f;
            instance->StartPath(path, 2 + static_cast<float>(i % 5), 1, static_cast<float>(i % 90), true, 1);
            // Start positions are spread evenly over the path, instance 50,000 at 0.5, so that the
            // lookups land all along it. The plain walkers start from the same values.
            instance->SetPathPosition(static_cast<float>(i) / kInstances);
            instances.push_back(instance);
        }
    }
};

World& TheWorld()
{
    // Built on first use and never deleted. The benchmarks share it, so instances keep the image
    // index and path position that earlier runs left them with.
    static World* world = new World();
    return *world;
}

void ReportEach(benchmark::State& state)
{
    // The rate flag multiplies by the iterations and divides by the time, and the invert flag
    // turns that into seconds per instance: a pass of 1 ms over 100,000 instances reads as 10 ns.
    state.counters["each"] = benchmark::Counter(kInstances, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// --- The image index ---------------------------------------------------------------------

void BM_StepAnimation(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state)
        for (CInstance* i : world.instances) i->StepAnimation();
    ReportEach(state);
}

struct PlainImage {
    float index, speed, wraps;
};

void BM_Floor_StepAnimation(benchmark::State& state)
{
    std::vector<PlainImage> images(kInstances);
    for (int32_t i = 0; i < kInstances; ++i) images[i] = {0, 0.25f + static_cast<float>(i % 7) * 0.125f, 0};
    const float playback = 1, count = 8;
    for (auto _ : state) {
        for (PlainImage& m : images) {
            // An index of 7.75 with speed 0.5 becomes 8.25, which adds 8 to wraps and leaves 0.25.
            // One subtraction is enough because no speed exceeds 1.
            m.index += playback * m.speed;
            if (m.index >= count) {
                m.wraps += count;
                m.index -= count;
            } else if (m.index < 0) {
                m.wraps -= count;
                m.index += count;
            }
        }
        // Letting the pointer escape makes the compiler assume the array is read, so the stores
        // above cannot be dropped.
        benchmark::DoNotOptimize(images.data());
    }
    ReportEach(state);
}

// --- Paths ------------------------------------------------------------------------------------

void BM_StepPath(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state)
        for (CInstance* i : world.instances) i->StepPath();
    ReportEach(state);
}

struct PlainWalker {
    float position, speed, orientation, xOrigin, yOrigin, x, y;
};

// Where along the polyline a fraction of its length lies (as the path
// lookup does it).
void PlainPointAt(const CPath& p, float t, float* x, float* y, float* speed)
{
    // The search covers the second to the last but one point, so end is at most the last point and
    // end - 1 at least the first, even for t = 1. It needs two or more points. With lengths 0, 10
    // and 30 and a target of 20, a is at 10, b at 30 and f is 0.5.
    const float target = p.length * t;
    const PathComputedPoint* ends = p.computed + 1;
    const PathComputedPoint* end = std::upper_bound(ends, ends + p.computedCount - 2, target,
                                                    [](float v, const PathComputedPoint& q) { return v < q.length; });
    const PathComputedPoint& a = *(end - 1);
    const PathComputedPoint& b = *end;
    const float f = (target - a.length) / (b.length - a.length);
    *x = a.x + (b.x - a.x) * f;
    *y = a.y + (b.y - a.y) * f;
    *speed = a.speed + (b.speed - a.speed) * f;
}

void BM_Floor_StepPath(benchmark::State& state)
{
    const CPath& path = *Path_Get(TheWorld().path);
    std::vector<PlainWalker> walkers(kInstances);
    for (int32_t i = 0; i < kInstances; ++i) {
        walkers[i] = {static_cast<float>(i) / kInstances, 2 + static_cast<float>(i % 5), static_cast<float>(i % 90),
                      0, 0, 0, 0};
    }
    const float x0 = path.computed[0].x, y0 = path.computed[0].y;
    for (auto _ : state) {
        for (PlainWalker& w : walkers) {
            float x, y, s;
            // The first lookup is only for the path's speed at the old position; the second, after
            // the move, gives the place.
            PlainPointAt(path, w.position, &x, &y, &s);
            // Distance over path length is the step as a fraction: speed 2 at path speed 100 on a
            // length of 2,500 adds 0.0008. The clamp yields exactly 1 on an overshoot, which is
            // why the equality test below is enough to restart at 0.
            w.position = std::clamp(w.position + s / 100 * w.speed / path.length, 0.0f, 1.0f);
            if (w.position == 1) w.position = 0;
            PlainPointAt(path, w.position, &x, &y, &s);
            const float o = w.orientation * kPi / 180, c = std::cos(o), n = std::sin(o);
            const float px = x - x0, py = y - y0;
            // The offset from the path's first point is turned by the orientation with y pointing
            // down: at 90 degrees an offset of (1, 0) becomes (0, -1).
            w.x = py * n + px * c + w.xOrigin;
            w.y = py * c - px * n + w.yOrigin;
        }
        benchmark::DoNotOptimize(walkers.data());
    }
    ReportEach(state);
}

// --- Oriented boxes ----------------------------------------------------------------------

void BM_ComputeOrientedBox(benchmark::State& state)
{
    World& world = TheWorld();
    OrientedBox box;
    for (auto _ : state) {
        for (CInstance* i : world.instances) {
            i->ComputeOrientedBox(&box);
            // Each instance overwrites the same box, so it is marked as used every time, not once
            // after the loop.
            benchmark::DoNotOptimize(box);
        }
    }
    ReportEach(state);
}

struct PlainBody {
    float x, y, xScale, yScale, angle;
};

void BM_Floor_ComputeOrientedBox(benchmark::State& state)
{
    std::vector<PlainBody> bodies(kInstances);
    for (int32_t i = 0; i < kInstances; ++i)
        bodies[i] = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 1.5f, 1, static_cast<float>(i % 360)};
    OrientedBox box;
    for (auto _ : state) {
        for (const PlainBody& b : bodies) {
            // Corner offsets from the origin, scaled: -24 to 24 across at scale 1.5, and -16 to 16
            // down at scale 1.
            const float l = -16 * b.xScale, r = 16 * b.xScale, t = -16 * b.yScale, d = 16 * b.yScale;
            // The angle is negated because y points down; a positive angle then turns the box
            // counter-clockwise on screen.
            const float a = -b.angle * kPi / 180, c = std::cos(a), n = std::sin(a);
            const float u[4] = {l, r, r, l}, v[4] = {t, t, d, d};
            for (int k = 0; k < 4; ++k) {
                box.x[k] = b.x + c * u[k] - n * v[k];
                box.y[k] = b.y + c * v[k] + n * u[k];
            }
            benchmark::DoNotOptimize(box);
        }
    }
    ReportEach(state);
}

}  // namespace

BENCHMARK(BM_StepAnimation);
BENCHMARK(BM_Floor_StepAnimation);
BENCHMARK(BM_StepPath);
BENCHMARK(BM_Floor_StepPath);
BENCHMARK(BM_ComputeOrientedBox);
BENCHMARK(BM_Floor_ComputeOrientedBox);

BENCHMARK_MAIN();
