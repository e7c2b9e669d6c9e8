// Vector sprites: 1,000 draws a frame of a first-layout sprite (a clip mask
// over two shapes, one a gradient, anti-aliased) and of a second-layout one,
// turned and scaled, with the heap allocations made per frame counted (the
// drawing is meant to make none). Run under SDL_VIDEODRIVER=offscreen.
#include "GLBench.h"

#include "builder/VectorWriter.h"
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int64_t> g_allocations{0};

}  // namespace

// The engine's heap allocations are counted: the C allocations called from
// the program's own code, where the engine's operator new and memory manager
// live (the GL driver's, in its own libraries, are not the engine's).
extern "C" char __executable_start, etext;
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

void CountFrom(const void* caller)
{
    if (caller >= &__executable_start && caller < &etext) ++g_allocations;
}

}  // namespace

extern "C" void* malloc(size_t n)
{
    CountFrom(__builtin_return_address(0));
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t count, size_t n)
{
    CountFrom(__builtin_return_address(0));
    return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, size_t n)
{
    CountFrom(__builtin_return_address(0));
    return __libc_realloc(p, n);
}
namespace {

constexpr int32_t kDraws = 1000;
constexpr int32_t kSide = 512;

VecItem Shape(uint32_t id, float l, float t, float r, float b, const VecFill& fill)
{
    VecItem item;
    item.id = id;
    const float bounds[4] = {l, r, t, b};
    std::copy(bounds, bounds + 4, item.bounds);
    item.subshapes = {Vector_FilledRectangle(l, t, r, b, fill)};
    return item;
}

struct Scene {
    Scene()
    {
        GLBench_OpenDevice(kSide);
        VecFill gradient;
        gradient.type = 2;
        gradient.entries = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
        VectorDesc d;
        d.items = {Shape(0, 0, 0, 300, 300, Vector_Solid(0xFFFFFFFFu)), Shape(1, -100, -100, 400, 200, gradient),
                   Shape(2, 100, 100, 500, 500, Vector_Solid(0xFF00FF00u))};
        VecObject mask, inside, outside;
        mask.clipDepth = 2;
        inside.item = 1, inside.depth = 2;
        outside.item = 2, outside.depth = 3;
        d.frames = {VecFrame{{}, {mask, inside, outside}}};
        d.bounds[1] = d.bounds[3] = 500;
        const std::vector<uint8_t> first = Vector_WriteFirst(d);
        layout1.LoadVector(first.data(), first.size(), 12, 12, nullptr);
        layout1.kind = SPRITE_VECTOR;
        d.version = 4;
        d.frameShapes = {0};
        d.items = {Shape(0, 0, 0, 24, 24, Vector_Solid(0xFF00FFFFu))};
        const std::vector<uint8_t> second = Vector_WriteSecond(d);
        layout2.LoadVectorShapes(second.data(), second.size(), 12, 12, 4, nullptr);
        layout2.kind = SPRITE_VECTOR2;
        g_VectorAA.firstEnabled = g_VectorAA.secondEnabled = true;
    }
    CSprite layout1, layout2;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void DrawFrames(benchmark::State& state, CSprite* sprite)
{
    int64_t frames = 0, allocations = 0;
    for (auto _ : state) {
        Start_Frame();
        const int64_t before = g_allocations.load();
        for (int32_t i = 0; i < kDraws; ++i) {
            const float x = static_cast<float>(i % 40) * 12.5f, y = static_cast<float>(i / 40) * 20.0f;
            sprite->Draw(0, x, y, 1.25f, 1.25f, static_cast<float>(i % 360), 0xFFFFFF, 1.0f);
        }
        Graphics::Flush();
        allocations += g_allocations.load() - before;
        ++frames;
        End_Frame(true);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}

void BM_FirstLayoutWithMask(benchmark::State& state) { DrawFrames(state, &TheScene().layout1); }
BENCHMARK(BM_FirstLayoutWithMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondLayout(benchmark::State& state) { DrawFrames(state, &TheScene().layout2); }
BENCHMARK(BM_SecondLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
