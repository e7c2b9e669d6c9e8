// Sequence tracks: an interpolated channel sampled from its cache beside a
// plain binary search and lerp over the same floats (the floor), and a
// per-occurrence state lookup by track path at depth 4 beside
// std::unordered_map over the same paths.
#include "core/EngineThread.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackChannels.h"
#include "sequences/TrackPathMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <unordered_map>

namespace {

constexpr int kKeyframes = 20;

SequenceTrack* InterpolatedTrack()
{
    Thread_MarkMainThread();
    auto* track = new SequenceTrack(TRACK_REAL);
    track->interpolation = 1;
    for (int i = 0; i < kKeyframes; ++i) {
        auto* data = new SequenceCurveKeyframeData(TRACK_REAL);
        data->channel = 0;
        data->value = static_cast<float>(i % 7);
        auto map = std::make_unique<KeyframeChannelMap>(1);
        map->Insert(0, data);
        track->GetKeyframeStore()->AddKeyframe(static_cast<float>(i * 5), 1, false, map);
    }
    return track;
}

void BM_SampleChannel(benchmark::State& state)
{
    SequenceTrack* track = InterpolatedTrack();
    float t = 0, v = 0;
    for (auto _ : state) {
        SampleChannel(track, 0, t, 100, &v);
        benchmark::DoNotOptimize(v);
        t = t >= 100 ? 0 : t + 0.37f;
    }
}
BENCHMARK(BM_SampleChannel);

void BM_SampleFloor(benchmark::State& state)
{
    std::vector<float> times, values;
    for (int i = 0; i < kKeyframes; ++i) {
        times.push_back(static_cast<float>(i * 5));
        values.push_back(static_cast<float>(i % 7));
    }
    float t = 0;
    for (auto _ : state) {
        const size_t at = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
        float v = at == 0 ? values[0] : values[at - 1];
        if (at > 0 && at < times.size())
            v += (values[at] - values[at - 1]) * (t - times[at - 1]) / (times[at] - times[at - 1]);
        benchmark::DoNotOptimize(v);
        t = t >= 100 ? 0 : t + 0.37f;
    }
}
BENCHMARK(BM_SampleFloor);

constexpr int kPaths = 64;

std::vector<std::array<const void*, 4>> Paths()
{
    std::mt19937 rng(4);
    std::vector<std::array<const void*, 4>> paths(kPaths);
    for (auto& p : paths)
        for (auto& e : p) e = reinterpret_cast<const void*>(static_cast<uintptr_t>(rng()) << 6);
    return paths;
}

void BM_TrackPathMapFind(benchmark::State& state)
{
    const auto paths = Paths();
    TrackPathParticleMap map;
    std::vector<TrackPath> keys;
    for (int i = 0; i < kPaths; ++i) {
        keys.emplace_back(paths[static_cast<size_t>(i)].data(), 4);
        map.Insert(keys.back(), {nullptr, i});
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.FindA(keys[i]));
        i = (i + 1) % kPaths;
    }
}
BENCHMARK(BM_TrackPathMapFind);

struct PathHash {
    size_t operator()(const std::array<const void*, 4>& p) const
    {
        return TrackPath::Hash(p.data(), 4);
    }
};

void BM_UnorderedMapFind(benchmark::State& state)
{
    const auto paths = Paths();
    std::unordered_map<std::array<const void*, 4>, int, PathHash> map;
    for (int i = 0; i < kPaths; ++i) map[paths[static_cast<size_t>(i)]] = i;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(paths[i]));
        i = (i + 1) % kPaths;
    }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
