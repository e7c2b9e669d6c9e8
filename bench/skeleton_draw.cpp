// Skeleton sprites drawn per frame: 200 instances of a 40-bone skeleton
// with weighted meshes, two tracks cross-fading, each frame updated, posed
// and rendered into the vertex batch (flushed once a frame), beside the
// floor: the same vertices, slot by slot, copied from arrays into the
// batch. Counts the allocations of a steady frame. Also the clipper's rate
// in triangles. Run under the offscreen driver (SDL_VIDEODRIVER=offscreen).
#include "CountAllocations.h"
#include "GLBench.h"

#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonClipping.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 200, kBones = 40, kChains = 8, kGrid = 4;

// Eight chains of five bones; each chain carries one mesh of a 4 x 4 grid
// whose vertices are weighted to two neighbouring bones of the chain.
std::string MeshJson(int chain)
{
    std::string uvs, vertices, triangles;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const int bone = 1 + chain * 5 + (y * 4) / kGrid;
            const std::string sep = uvs.empty() ? "" : ",";
            uvs += sep + std::to_string(x / 3.0) + "," + std::to_string(y / 3.0);
            vertices += sep + "2," + std::to_string(bone) + "," + std::to_string(x * 4) + "," + std::to_string(y * 4) +
                        ",0.6," + std::to_string(bone - 1) + "," + std::to_string(x * 4) + "," +
                        std::to_string(y * 4 - 10) + ",0.4";
            if (x + 1 < kGrid && y + 1 < kGrid) {
                const int i = y * kGrid + x;
                triangles += std::string(triangles.empty() ? "" : ",") + std::to_string(i) + "," +
                             std::to_string(i + 1) + "," + std::to_string(i + kGrid) + "," + std::to_string(i + 1) +
                             "," + std::to_string(i + kGrid + 1) + "," + std::to_string(i + kGrid);
            }
        }
    return R"("m)" + std::to_string(chain) + R"(":{"m)" + std::to_string(chain) +
           R"(":{"type":"mesh","path":"r","width":12,"height":12,"hull":12,"uvs":[)" + uvs + "],\"triangles\":[" +
           triangles + "],\"vertices\":[" + vertices + "]}}";
}

std::string SkeletonText()
{
    std::string bones = R"({"name":"root"})", slots, skin, a, b;
    for (int i = 1; i < kBones; ++i) {
        const std::string name = "b" + std::to_string(i);
        const std::string parent = i % 5 == 1 ? "root" : "b" + std::to_string(i - 1);
        bones += R"(,{"name":")" + name + R"(","parent":")" + parent + R"(","length":10,"x":)" +
                 std::to_string(5 + i % 7) + R"(,"rotation":)" + std::to_string(i * 13 % 360) + "}";
        const std::string sep = i > 1 ? "," : "";
        a += sep + "\"" + name + R"(":{"rotate":[{"value":10},{"time":1,"value":80}],"translate":[{"x":1},{"time":1,"x":3}]})";
        b += sep + "\"" + name + R"(":{"rotate":[{"value":-40},{"time":0.5,"value":20}],"scale":[{"x":1.2},{"time":0.5,"x":0.8}]})";
    }
    for (int c = 0; c < kChains; ++c) {
        const std::string sep = c ? "," : "";
        slots += sep + R"({"name":"m)" + std::to_string(c) + R"(","bone":"b)" + std::to_string(1 + c * 5) +
                 R"(","attachment":"m)" + std::to_string(c) + "\"}";
        skin += sep + MeshJson(c);
    }
    return R"({"bones":[)" + bones + R"(],"slots":[)" + slots + R"(],"skins":[{"name":"default","attachments":{)" +
           skin + R"(}}],"animations":{"a":{"bones":{)" + a + R"(}},"b":{"bones":{)" + b + "}}}}";
}

// The device, a 64 x 64 page texture and the asset whose one page it is.
struct Scene {
    Scene()
    {
        GLBench_OpenDevice(512);
        // A null flush: the batches are submitted, no pixel is drawn.
        glEnable(GL_RASTERIZER_DISCARD);
        std::vector<uint8_t> pixels(64 * 64 * 4, 0xC0);
        texture = GR_Texture_CreateFromMemory(64, 64, pixels.data(), static_cast<int32_t>(pixels.size()),
                                              TEXFORMAT_RGBA8, 0);
        static const char kAtlas[] = "page.png\nsize: 64,64\nr\n  bounds: 0,0,64,64\n";
        asset.atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
        auto* page = new SkeletonPageTexture;
        page->textureId = texture;
        page->borrowed = true;
        asset.atlas->pages->rendererObject = page;
        asset.json = SkeletonJson_Create(asset.atlas);
        asset.skeletonData = SkeletonJson_ReadSkeletonData(asset.json, SkeletonText().c_str());
    }
    int32_t texture = -1;
    CSkeletonAsset asset;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Instances whose track 0 fades from b to a and track 1 from a to b, for ever.
std::vector<CSkeletonAnimation*> MakeInstances(Scene& scene)
{
    std::vector<CSkeletonAnimation*> list;
    for (int i = 0; i < kInstances; ++i) {
        auto* s = new CSkeletonAnimation(&scene.asset);
        s->stateData->defaultMix = 1e9f;
        Animation* a = SkeletonData_FindAnimation(scene.asset.skeletonData, "a");
        Animation* b = SkeletonData_FindAnimation(scene.asset.skeletonData, "b");
        AnimationState_SetAnimation(s->state, 0, b, 1);
        AnimationState_SetAnimation(s->state, 1, a, 1);
        s->Update(1, 1, 1, 0, nullptr, nullptr);
        AnimationState_SetAnimation(s->state, 0, a, 1);
        AnimationState_SetAnimation(s->state, 1, b, 1);
        list.push_back(s);
    }
    return list;
}

void PerSkeleton(benchmark::State& state, int64_t allocations)
{
    const double frames = static_cast<double>(state.iterations());
    state.counters["us_per_skeleton_frame"] =
        benchmark::Counter(frames * kInstances, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / frames;
}

void BM_SkeletonFrames(benchmark::State& state)
{
    Scene& scene = TheScene();
    std::vector<CSkeletonAnimation*> instances = MakeInstances(scene);
    float frame = 1;
    auto draw = [&] {
        Start_Frame();
        frame += 1;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonAnimation* s = instances[static_cast<size_t>(i)];
            s->Update(frame, 1, 1, 0, nullptr, nullptr);
            SkeletonAsset_RenderSkeleton(&scene.asset, s->skeleton, static_cast<float>(i % 20) * 25,
                                         static_cast<float>(i / 20) * 50, 0xFFFFFF, 1, 0);
        }
        Graphics::Flush();
        End_Frame(false);
    };
    draw();
    draw();
    const int64_t before = g_allocations.load();
    for (auto _ : state) draw();
    PerSkeleton(state, g_allocations.load() - before);
    for (CSkeletonAnimation* s : instances) delete s;
}
BENCHMARK(BM_SkeletonFrames)->Unit(benchmark::kMillisecond);

// The floor: each slot's triangles as ready vertices, copied into the batch.
void BM_CopiedVertices(benchmark::State& state)
{
    Scene& scene = TheScene();
    NativeTexture* native = GR_Texture_Get(scene.texture, false, false, false, true)->native;
    constexpr int kTriangleVertices = (kGrid - 1) * (kGrid - 1) * 6;
    // Real triangles where the skeletons draw theirs (degenerate ones would
    // be dropped by the driver before the work the skeletons pay for).
    std::vector<Vertex24> vertices;
    vertices.reserve(static_cast<size_t>(kInstances) * kChains * kTriangleVertices);
    for (int i = 0; i < kInstances; ++i)
        for (int c = 0; c < kChains; ++c)
            for (int y = 0; y + 1 < kGrid; ++y)
                for (int x = 0; x + 1 < kGrid; ++x) {
                    const float left = static_cast<float>(i % 20 * 25 + c * 2 + x * 4);
                    const float top = static_cast<float>(i / 20 * 50 + c * 3 + y * 4);
                    auto corner = [&](float dx, float dy) {
                        vertices.push_back(Vertex24{dx, dy, 0xFFFFFFFFu, left + dx * 4, top + dy * 4, 0});
                    };
                    corner(0, 0), corner(1, 0), corner(0, 1), corner(1, 0), corner(1, 1), corner(0, 1);
                }
    auto draw = [&] {
        Start_Frame();
        const Vertex24* from = vertices.data();
        for (int i = 0; i < kInstances * kChains; ++i, from += kTriangleVertices)
            memcpy(Graphics::AllocVerts(PRIM_TRIANGLELIST, native, 24, kTriangleVertices), from,
                   sizeof(Vertex24) * kTriangleVertices);
        Graphics::Flush();
        End_Frame(false);
    };
    draw();
    const int64_t before = g_allocations.load();
    for (auto _ : state) draw();
    PerSkeleton(state, g_allocations.load() - before);
}
BENCHMARK(BM_CopiedVertices)->Unit(benchmark::kMillisecond);

// Clipping: a 4 x 4 grid mesh of 18 triangles half across a square.
void BM_ClipTriangles(benchmark::State& state)
{
    SkeletonClipping* c = SkeletonClipping_Create();
    FloatArrayList* pieces = SkeletonArray_Create<FloatArray*>(1);
    FloatArray* square = SkeletonArray_Create<float>(10);
    for (float v : {0.f, 0.f, 10.f, 0.f, 10.f, 10.f, 0.f, 10.f}) SkeletonArray_Add(square, v);
    SkeletonClipping_MakeClockwise(square);
    SkeletonArray_Add(square, square->items[0]);
    SkeletonArray_Add(square, square->items[1]);
    SkeletonArray_Add(pieces, square);
    c->clippingPolygons = pieces;
    std::vector<float> positions, uvs;
    std::vector<uint16_t> triangles;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            positions.insert(positions.end(), {x * 5.0f - 2, y * 5.0f - 2});
            uvs.insert(uvs.end(), {x / 3.0f, y / 3.0f});
            if (x + 1 < kGrid && y + 1 < kGrid) {
                const auto i = static_cast<uint16_t>(y * kGrid + x);
                triangles.insert(triangles.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + kGrid),
                                                   static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + kGrid + 1),
                                                   static_cast<uint16_t>(i + kGrid)});
            }
        }
    for (auto _ : state) {
        SkeletonClipping_ClipTriangles(c, positions.data(), static_cast<int32_t>(positions.size()), triangles.data(),
                                       static_cast<int32_t>(triangles.size()), uvs.data());
        benchmark::DoNotOptimize(c->clippedTriangles->items);
    }
    state.counters["clip_triangles_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(triangles.size() / 3), benchmark::Counter::kIsRate);
    SkeletonArray_Dispose(square);
    SkeletonArray_Dispose(pieces);
    c->clippingPolygons = nullptr;
    SkeletonClipping_Dispose(c);
}
BENCHMARK(BM_ClipTriangles);

}  // namespace

BENCHMARK_MAIN();
