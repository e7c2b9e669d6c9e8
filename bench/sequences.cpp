// Sequence tracks: an interpolated channel sampled from its cache beside a
// plain binary search and lerp over the same floats (the floor); parameter
// sub-tracks evaluated into 100 nodes of 20 tracks each per frame, with the
// head moving and standing (the caller skips a node whose head did not
// move), counting allocations per frame; and a per-occurrence state lookup
// by track path at depth 4 beside std::unordered_map over the same paths.
#include "CountAllocations.h"

#include "core/EngineThread.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackChannels.h"
#include "sequences/TrackPathMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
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

constexpr int kNodes = 100;
constexpr int kParamTracks = 20;

// A group track with 20 interpolated parameter tracks (position, scale,
// rotation, colour ...), each of 20 keyframes.
SequenceTrack* TrackWithParameters()
{
    static const char* const kNames[] = {"position", "scale", "rotation", "origin", "gain", "pitch", "falloff",
                                         "image_index", "image_speed", "blend_multiply"};
    auto* track = new SequenceTrack(TRACK_GRAPHIC);
    for (int p = 0; p < kParamTracks; ++p) {
        const char* name = kNames[p % std::size(kNames)];
        const bool colour = std::string(name) == "blend_multiply";
        auto* sub = new SequenceTrack(colour ? TRACK_COLOUR : TRACK_REAL);
        sub->name = name;
        sub->paramId = Track_ParamIdFromName(name);
        sub->interpolation = 1;
        for (int i = 0; i < kKeyframes; ++i) {
            auto map = std::make_unique<KeyframeChannelMap>(1);
            for (int c = 0; c < 4; ++c) {
                auto* data = new SequenceCurveKeyframeData(sub->type);
                data->channel = c;
                data->value = static_cast<float>((i + c) % 7);
                data->colour = 0xFF808080u + static_cast<uint32_t>(i);
                map->Insert(c, data);
            }
            sub->GetKeyframeStore()->AddKeyframe(static_cast<float>(i * 5), 5, false, map);
        }
        sub->next = track->firstSubTrack;
        track->firstSubTrack = sub;
        sub->parent = track;
    }
    return track;
}

// One frame of 100 nodes: each re-evaluated when the head moved.
void EvaluateFrame(const std::vector<SequenceTrack*>& tracks, std::vector<EvalValues>& values, float head)
{
    for (size_t n = 0; n < tracks.size(); ++n) {
        if (values[n].lastTime == head) continue;
        Sequence_EvaluateParameterTracks(tracks[n], head, 100, values[n], 0xFFFFFFFFu);
        values[n].lastTime = head;
    }
}

void BM_EvaluateParameterTracks(benchmark::State& state)
{
    Thread_MarkMainThread();
    const bool moving = state.range(0) != 0;
    std::vector<SequenceTrack*> tracks;
    for (int n = 0; n < kNodes; ++n) tracks.push_back(TrackWithParameters());
    std::vector<EvalValues> values(kNodes);
    float head = 0;
    EvaluateFrame(tracks, values, head);  // the first frame builds the channels
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        if (moving) head = head >= 99 ? 0.5f : head + 0.37f;
        EvaluateFrame(tracks, values, head);
        ++frames;
    }
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    state.counters["ns/track"] = benchmark::Counter(static_cast<double>(frames) * kNodes * kParamTracks,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateParameterTracks)->Arg(1)->Arg(0)->ArgName("moving");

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
