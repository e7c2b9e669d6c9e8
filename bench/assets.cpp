// Lookup by name across the asset tables (10,000 assets: 4,000 objects,
// 2,000 sprites, 1,000 paths, 1,000 timelines, 2,000 rooms, each kind
// through the registry's per-kind name index) beside one std::unordered_map;
// and the polyline of a 1,000-point smooth path at precision 8.
#include "startup/AssetRegistry.h"
#include "startup/Path.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> g_names[ASSET_KIND_COUNT];

template <int Kind>
void Fill(int32_t count, const char* prefix)
{
    for (int32_t i = 0; i < count; ++i) g_names[Kind].push_back(prefix + std::to_string(i));
    AssetTable* t = Asset_Table(Kind);
    t->count = [] { return static_cast<int32_t>(g_names[Kind].size()); };
    t->name = [](int32_t i) { return g_names[Kind][static_cast<size_t>(i)].c_str(); };
}

struct Tables {
    Tables()
    {
        Asset_ResetTables();
        Fill<ASSET_OBJECT>(4000, "obj_");
        Fill<ASSET_SPRITE>(2000, "spr_");
        Fill<ASSET_PATH>(1000, "pth_");
        Fill<ASSET_TIMELINE>(1000, "tl_");
        Fill<ASSET_ROOM>(2000, "rm_");
        for (int32_t k = 0; k < ASSET_KIND_COUNT; ++k)
            for (size_t i = 0; i < g_names[k].size(); ++i) map.emplace(g_names[k][i], static_cast<int32_t>(i));
    }
    std::unordered_map<std::string, int> map;
};

Tables& TheTables()
{
    static Tables t;
    return t;
}

// Names in the middle of the objects, in the middle of the rooms, and none.
const char* const kQueries[] = {"obj_2000", "rm_1000", "nothing_here"};

void BM_FindByName(benchmark::State& state)
{
    TheTables();
    const char* name = kQueries[state.range(0)];
    for (auto _ : state) {
        int32_t kind = -1;
        benchmark::DoNotOptimize(Asset_FindByName(name, &kind));
    }
    state.SetLabel(name);
}
BENCHMARK(BM_FindByName)->DenseRange(0, 2);

void BM_UnorderedMapFind(benchmark::State& state)
{
    const auto& map = TheTables().map;
    const std::string name = kQueries[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(map.find(name));
    state.SetLabel(name);
}
BENCHMARK(BM_UnorderedMapFind)->DenseRange(0, 2);

void BM_PathComputeSmooth(benchmark::State& state)
{
    CPath path;
    path.kind = 1;
    path.precision = 8;
    std::mt19937 random(8);
    std::uniform_real_distribution<float> at(0, 2000);
    for (int32_t i = 0; i < 1000; ++i) path.InsertPoint(i, at(random), at(random), 100);
    for (auto _ : state) {
        path.Compute();
        benchmark::DoNotOptimize(path.length);
    }
    state.counters["points"] = path.computedCount;
}
BENCHMARK(BM_PathComputeSmooth);

}  // namespace

BENCHMARK_MAIN();
