// Skeleton sprites drawn per frame: 200 instances of a 40-bone skeleton
// with weighted meshes, two tracks cross-fading, each frame updated, posed
// and rendered into the vertex batch (flushed once a frame), beside the
// floor: the triangles of a posed frame, slot by slot, copied from arrays
// into the batch. Counts the allocations of a steady frame. Also the
// clipper's rate in triangles. Prints the frames' ratio to the floor beside
// its goal. Run under the offscreen driver (SDL_VIDEODRIVER=offscreen).
#include "CountAllocations.h"
#include "GLBench.h"
#include "MedianSummary.h"
#include "SkeletonScene.h"

#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/AttachmentGeometry.h"
#include "skeleton/runtime/SkeletonClipping.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace skeleton_scene;

constexpr int kInstances = 200, kBones = 40, kChains = 8;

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
        asset.atlas = Atlas_Create(kAtlas, sizeof kAtlas - 1, "", nullptr, {});
        auto* page = new SkeletonPageTexture;
        page->textureId = texture;
        page->borrowed = true;
        asset.atlas->pages->rendererObject = page;
        asset.json = SkeletonJson_Create(asset.atlas);
        asset.skeletonData = SkeletonJson_ReadSkeletonData(asset.json, SkeletonText(kBones, kChains).c_str());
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
    skeleton_scene::PerSkeletonFrame(state, g_allocations.load() - before, kInstances);
    for (CSkeletonAnimation* s : instances) delete s;
}
BENCHMARK(BM_SkeletonFrames)->Unit(benchmark::kMillisecond);

// The triangles of one posed frame of the instances, as the renderer makes
// them: each mesh's world vertices by its triangle list, moved to where its
// instance draws.
std::vector<Vertex24> PosedTriangles(Scene& scene)
{
    std::vector<Vertex24> vertices;
    std::vector<CSkeletonAnimation*> instances = MakeInstances(scene);
    std::vector<float> world;
    for (int i = 0; i < kInstances; ++i) {
        const Skeleton* skeleton = instances[static_cast<size_t>(i)]->skeleton;
        instances[static_cast<size_t>(i)]->Update(2, 1, 1, 0, nullptr, nullptr);
        const float x = static_cast<float>(i % 20) * 25, y = static_cast<float>(i / 20) * 50;
        for (int32_t j = 0; j < skeleton->slotsCount; ++j) {
            const Slot* slot = skeleton->drawOrder[j];
            const auto* mesh = reinterpret_cast<const MeshAttachment*>(slot->attachment);
            world.resize(static_cast<size_t>(mesh->super.worldVerticesLength));
            VertexAttachment_ComputeWorldVertices(&mesh->super, slot, 0, mesh->super.worldVerticesLength, world.data(),
                                                  0);
            for (int32_t k = 0; k < mesh->trianglesCount; ++k) {
                const size_t v = mesh->triangles[k] * 2u;
                vertices.push_back(Vertex24{mesh->uvs[v], mesh->uvs[v + 1], 0xFFFFFFFFu, world[v] + x,
                                            world[v + 1] + y, 0});
            }
        }
    }
    for (CSkeletonAnimation* s : instances) delete s;
    return vertices;
}

// The floor: the same triangles, slot by slot, copied into the batch (the
// driver's work depends on where the triangles fall, so they are the
// skeletons' own).
void BM_CopiedVertices(benchmark::State& state)
{
    Scene& scene = TheScene();
    NativeTexture* native = GR_Texture_Get(scene.texture, false, false, false, true)->native;
    constexpr int kTriangleVertices = kGridTriangleVertices;
    const std::vector<Vertex24> vertices = PosedTriangles(scene);
    if (vertices.size() != static_cast<size_t>(kInstances) * kChains * kTriangleVertices) {
        state.SkipWithError("the skeletons draw other triangles");
        return;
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
    skeleton_scene::PerSkeletonFrame(state, g_allocations.load() - before, kInstances);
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

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    reporter.PrintRatio("Skeleton sprites drawn, 200 x 40 bones, 8 weighted meshes, two tracks cross-fading",
                        "BM_SkeletonFrames", "BM_CopiedVertices", 2, "ms");
    benchmark::Shutdown();
    return 0;
}
