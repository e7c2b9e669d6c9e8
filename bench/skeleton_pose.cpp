// Skeleton posing per frame: world transforms of many skeletons beside a
// plain loop doing the same 2 × 3 composition over flat arrays, and whole
// frames of two cross-fading tracks (update, apply, pose) with the
// allocations they make.
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Bones in chains of five hanging off the root like a fan; every bone keyed
// by both animations.
std::string SkeletonText(int bones)
{
    std::string list = R"({"name":"root"})", a, b;
    for (int i = 1; i < bones; ++i) {
        const std::string name = "b" + std::to_string(i);
        const std::string parent = i % 5 == 1 ? "root" : "b" + std::to_string(i - 1);
        list += R"(,{"name":")" + name + R"(","parent":")" + parent + R"(","length":10,"x":)" +
                std::to_string(5 + i % 7) + R"(,"rotation":)" + std::to_string(i * 13 % 360) + "}";
        const std::string sep = i > 1 ? "," : "";
        a += sep + "\"" + name + R"(":{"rotate":[{"value":10},{"time":1,"value":80}],"translate":[{"x":1},{"time":1,"x":3}]})";
        b += sep + "\"" + name + R"(":{"rotate":[{"value":-40},{"time":0.5,"value":20}],"scale":[{"x":1.2},{"time":0.5,"x":0.8}]})";
    }
    return R"({"bones":[)" + list + R"(],"animations":{"a":{"bones":{)" + a + R"(}},"b":{"bones":{)" + b + "}}}}";
}

struct Data {
    explicit Data(int bones)
    {
        static const char kAtlas[] = "page.png\nsize: 8, 8\n";
        atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
        json = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadSkeletonData(json, SkeletonText(bones).c_str());
    }
    ~Data()
    {
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(json);
        Atlas_Dispose(atlas);
    }
    Atlas* atlas;
    SkeletonJson* json;
    SkeletonData* data;
};

void BM_PoseSkeletons(benchmark::State& state)
{
    Data data(50);
    std::vector<Skeleton*> skeletons;
    for (int i = 0; i < 1000; ++i) skeletons.push_back(Skeleton_Create(data.data));
    for (auto _ : state) {
        for (Skeleton* skeleton : skeletons) {
            skeleton->bones[1]->rotation += 0.5f;
            Skeleton_UpdateWorldTransform(skeleton);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(skeletons.size()));
    for (Skeleton* skeleton : skeletons) Skeleton_Dispose(skeleton);
}
BENCHMARK(BM_PoseSkeletons)->Unit(benchmark::kMillisecond);

// The same work without the runtime: local matrices from rotation, scale
// and shear, composed with the parent's, over flat arrays.
void BM_PlainComposition(benchmark::State& state)
{
    constexpr int kBones = 50, kSkeletons = 1000;
    std::vector<int> parent(kBones);
    for (int i = 1; i < kBones; ++i) parent[i] = i % 5 == 1 ? 0 : i - 1;
    struct Pose {
        float x, y, rotation, scaleX, scaleY, shearX, shearY;
    };
    std::vector<Pose> local(kBones * kSkeletons);
    for (int i = 0; i < kBones * kSkeletons; ++i)
        local[i] = {5.0f + i % 7, 0, static_cast<float>(i * 13 % 360), 1, 1, 0, 0};
    std::vector<float> world(6 * kBones * kSkeletons);
    constexpr float kDegRad = 0.017453292f;
    for (auto _ : state) {
        for (int s = 0; s < kSkeletons; ++s) {
            local[s * kBones + 1].rotation += 0.5f;
            for (int i = 0; i < kBones; ++i) {
                const Pose& p = local[s * kBones + i];
                float* w = &world[6 * (s * kBones + i)];
                const float la = std::cos((p.rotation + p.shearX) * kDegRad) * p.scaleX;
                const float lb = std::cos((p.rotation + 90 + p.shearY) * kDegRad) * p.scaleY;
                const float lc = std::sin((p.rotation + p.shearX) * kDegRad) * p.scaleX;
                const float ld = std::sin((p.rotation + 90 + p.shearY) * kDegRad) * p.scaleY;
                if (i == 0) {
                    w[0] = la, w[1] = lb, w[2] = p.x, w[3] = lc, w[4] = ld, w[5] = p.y;
                    continue;
                }
                const float* q = &world[6 * (s * kBones + parent[i])];
                w[0] = q[0] * la + q[1] * lc;
                w[1] = q[0] * lb + q[1] * ld;
                w[2] = q[0] * p.x + q[1] * p.y + q[2];
                w[3] = q[3] * la + q[4] * lc;
                w[4] = q[3] * lb + q[4] * ld;
                w[5] = q[3] * p.x + q[4] * p.y + q[5];
            }
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}
BENCHMARK(BM_PlainComposition)->Unit(benchmark::kMillisecond);

int64_t g_allocations = 0;
SkeletonMemoryHooks g_hooks;

void BM_CrossFadingFrames(benchmark::State& state)
{
    Data data(40);
    AnimationStateData* mixes = AnimationStateData_Create(data.data);
    mixes->defaultMix = 1e9f;  // every frame is inside the cross-fade
    struct Instance {
        Skeleton* skeleton;
        AnimationState* state;
    };
    std::vector<Instance> instances;
    Animation* a = SkeletonData_FindAnimation(data.data, "a");
    Animation* b = SkeletonData_FindAnimation(data.data, "b");
    for (int i = 0; i < 200; ++i) {
        Instance instance{Skeleton_Create(data.data), AnimationState_Create(mixes)};
        AnimationState_SetAnimation(instance.state, 0, a, 1);
        AnimationState_SetAnimation(instance.state, 1, b, 1);
        AnimationState_Apply(instance.state, instance.skeleton);
        AnimationState_SetAnimation(instance.state, 0, b, 1);
        AnimationState_SetAnimation(instance.state, 1, a, 1);
        instances.push_back(instance);
    }
    auto frame = [&] {
        for (const Instance& instance : instances) {
            AnimationState_Update(instance.state, 1 / 60.0f);
            AnimationState_Apply(instance.state, instance.skeleton);
            Skeleton_UpdateWorldTransform(instance.skeleton);
        }
    };
    frame();
    g_hooks = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_MemoryHooks.allocate = [](size_t size, const char* file, int line) {
        ++g_allocations;
        return g_hooks.allocate(size, file, line);
    };
    SkeletonRuntime_MemoryHooks.reallocate = [](void* block, size_t size) {
        ++g_allocations;
        return g_hooks.reallocate(block, size);
    };
    g_allocations = 0;
    for (auto _ : state) frame();
    SkeletonRuntime_MemoryHooks = g_hooks;
    const double frames = static_cast<double>(state.iterations());
    state.counters["us_per_skeleton_frame"] = benchmark::Counter(
        frames * static_cast<double>(instances.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    state.counters["allocations_per_frame"] = static_cast<double>(g_allocations) / frames;
    for (const Instance& instance : instances) {
        AnimationState_Dispose(instance.state);
        Skeleton_Dispose(instance.skeleton);
    }
    AnimationStateData_Dispose(mixes);
}
BENCHMARK(BM_CrossFadingFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
