// Element lookups of a room: ids resolved through the room's element map
// beside the same lookups in std::unordered_map, for rooms of 1,000 and
// 5,000 elements. The frame with 5,000 instances drawn through views comes
// with the room draw.
#include "layers/Layer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

std::vector<int32_t> Ids(int32_t count)
{
    std::vector<int32_t> ids(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = 1000 + 3 * i;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    return ids;
}

void BM_ElementMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = Ids(static_cast<int32_t>(state.range(0)));
    std::vector<CLayerElement> elements(ids.size());
    IntHashMap<CLayerElement> map;
    map.Init();
    for (size_t i = 0; i < ids.size(); ++i) map.Insert(ids[i], &elements[i]);
    for (auto _ : state)
        for (int32_t id : ids) benchmark::DoNotOptimize(map.Find(id));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    const std::vector<int32_t> ids = Ids(static_cast<int32_t>(state.range(0)));
    std::vector<CLayerElement> elements(ids.size());
    std::unordered_map<int32_t, CLayerElement*> map;
    for (size_t i = 0; i < ids.size(); ++i) map[ids[i]] = &elements[i];
    for (auto _ : state)
        for (int32_t id : ids) benchmark::DoNotOptimize(map.find(id)->second);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

BENCHMARK(BM_ElementMapFind)->Arg(1000)->Arg(5000);
BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
