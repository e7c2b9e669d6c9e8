// Skeleton asset loading in MB/s: a skeleton JSON file of many bones, slots,
// mesh attachments and keyed animations, and an atlas of many regions.
#include "SkeletonScene.h"

#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using skeleton_scene::Named;

constexpr int kBones = 400, kRegions = 2000;

std::string Num(int i, int mod)
{
    return std::to_string((i * 37) % mod) + "." + std::to_string(i % 10);
}

const std::string& AtlasText()
{
    static const std::string text = [] {
        std::string t = "page.png\nsize: 2048, 2048\nformat: RGBA8888\nfilter: Linear, Linear\n";
        for (int i = 0; i < kRegions; ++i)
            t += Named("r", i) + "\n  rotate: " + (i % 3 ? "false" : "90") + "\n  xy: " +
                 std::to_string(i % 64 * 32) + ", " + std::to_string(i / 64 * 32) + "\n  size: 30, 30\n  orig: 32, 32\n"
                 "  offset: 1, 1\n  index: -1\n";
        return t;
    }();
    return text;
}

const std::string& SkeletonText()
{
    static const std::string text = [] {
        std::string bones = "{\"name\":\"root\"}", slots, attachments, timelines;
        for (int i = 1; i < kBones; ++i) {
            const std::string name = Named("b", i), parent = i == 1 ? "root" : Named("b", i - 1);
            bones += ",{\"name\":\"" + name + "\",\"parent\":\"" + parent + "\",\"length\":" + Num(i, 50) + ",\"x\":" +
                     Num(i, 20) + ",\"rotation\":" + Num(i, 360) + "}";
            slots += std::string(i > 1 ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"" + name +
                     "\",\"attachment\":\"r" + std::to_string(i) + "\"}";
            attachments += std::string(i > 1 ? "," : "") + "\"s" + std::to_string(i) + "\":{\"r" + std::to_string(i) +
                           "\":{\"type\":\"mesh\",\"uvs\":[0,0,1,0,1,1,0,1],\"triangles\":[0,1,2,2,3,0],"
                           "\"hull\":4,\"vertices\":[0,0,30,0,30,30,0,30]}}";
            timelines += std::string(i > 1 ? "," : "") + "\"" + name + "\":{\"rotate\":[{\"value\":" + Num(i, 90) +
                         ",\"curve\":[0.25,0,0.75,1]},{\"time\":0.5,\"value\":" + Num(i + 1, 90) +
                         ",\"curve\":\"stepped\"},{\"time\":1}],\"translate\":[{\"x\":1,\"y\":2},{\"time\":1,\"x\":"
                         + Num(i, 9) + "}]}";
        }
        return "{\"skeleton\":{\"hash\":\"bench\"},\"bones\":[" + bones + "],\"slots\":[" + slots +
               "],\"skins\":[{\"name\":\"default\",\"attachments\":{" + attachments +
               "}}],\"animations\":{\"walk\":{\"bones\":{" + timelines + "}},\"run\":{\"bones\":{" + timelines + "}}}}";
    }();
    return text;
}

void BM_AtlasRead(benchmark::State& state)
{
    const std::string& text = AtlasText();
    for (auto _ : state) {
        Atlas* atlas = Atlas_Create(text.data(), static_cast<int>(text.size()), "", nullptr, {});
        benchmark::DoNotOptimize(atlas);
        Atlas_Dispose(atlas);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AtlasRead);

void BM_SkeletonJsonRead(benchmark::State& state)
{
    Atlas* atlas = Atlas_Create(AtlasText().data(), static_cast<int>(AtlasText().size()), "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    const std::string& text = SkeletonText();
    for (auto _ : state) {
        SkeletonData* data = SkeletonJson_ReadSkeletonData(json, text.c_str());
        if (!data) state.SkipWithError(json->error ? json->error : "read failed");
        SkeletonData_Dispose(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}
BENCHMARK(BM_SkeletonJsonRead);

// A chain of bones, each the parent of the next, with a slot and a keyed
// timeline per bone: every name is looked up while reading.
std::string ChainText(int bones)
{
    std::string list = "{\"name\":\"b0\"}", slots, timelines;
    for (int i = 1; i < bones; ++i) {
        const std::string name = Named("b", i);
        list += ",{\"name\":\"" + name + "\",\"parent\":\"b" + std::to_string(i - 1) + "\",\"length\":1}";
        slots += std::string(i > 1 ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"" + name + "\"}";
        timelines += std::string(i > 1 ? "," : "") + "\"" + name + "\":{\"rotate\":[{\"value\":1}]}";
    }
    return "{\"bones\":[" + list + "],\"slots\":[" + slots + "],\"animations\":{\"a\":{\"bones\":{" + timelines +
           "}}}}";
}

double ReadSeconds(SkeletonJson* json, const std::string& text)
{
    const auto start = std::chrono::steady_clock::now();
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, text.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    SkeletonData_Dispose(data);
    return took.count();
}

// Reading grows with the file: four times the bones take about four times
// as long. "ratio" is the 40,000-bone read's time over the 10,000-bone
// read's, in the same run; linear with a margin is at most 5.
// Reads both texts once a round; "ratio" is the large one's time over the
// small one's.
void ReportRatio(benchmark::State& state, SkeletonJson* json, const std::string& small, const std::string& large)
{
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        smallSeconds += ReadSeconds(json, small);
        largeSeconds += ReadSeconds(json, large);
    }
    state.counters["ratio"] = largeSeconds / smallSeconds;
}

void BM_BoneChainRatio(benchmark::State& state)
{
    SkeletonJson* json = SkeletonJson_Create(nullptr);
    ReportRatio(state, json, ChainText(10000), ChainText(40000));
    SkeletonJson_Dispose(json);
}
BENCHMARK(BM_BoneChainRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

// One slot holding `count` region attachments, each with its own region in
// the atlas: every attachment read looks up its skin key and its region.
std::string AttachmentsText(int32_t count)
{
    std::string attachments;
    for (int32_t i = 0; i < count; ++i) attachments += (i ? ",\"a" : "\"a") + std::to_string(i) + "\":{}";
    return "{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"s\",\"bone\":\"root\"}],"
           "\"skins\":[{\"name\":\"default\",\"attachments\":{\"s\":{" + attachments + "}}}]}";
}

std::string AtlasText(int32_t count)
{
    std::string text = "p.png\nsize: 64, 64\n";
    for (int32_t i = 0; i < count; ++i) text += Named("a", i) + "\n  bounds: 0, 0, 1, 1\n";
    return text;
}

// As above for attachments: 20,000 on one slot against 5,000.
void BM_AttachmentsRatio(benchmark::State& state)
{
    const std::string atlasText = AtlasText(20000);
    Atlas* atlas = Atlas_Create(atlasText.data(), static_cast<int32_t>(atlasText.size()), "", nullptr, {});
    SkeletonJson* json = SkeletonJson_Create(atlas);
    ReportRatio(state, json, AttachmentsText(5000), AttachmentsText(20000));
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}
BENCHMARK(BM_AttachmentsRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
