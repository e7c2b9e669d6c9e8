// Sequence tracks: an interpolated channel sampled from its cache beside a
// plain binary search and lerp over the same floats (the floor); parameter
// sub-tracks evaluated into 100 nodes of 20 tracks each per frame, with the
// head moving and standing (the caller skips a node whose head did not
// move), counting allocations per frame; and a per-occurrence state lookup
// by track path at depth 4 beside std::unordered_map over the same paths.
//
// Then whole frames of sequence elements inside the running program: 200
// elements of a sequence of 50 tracks of 20 keyframes (graphic and instance
// tracks with position, rotation, scale and colour sub-tracks, and audio
// tracks), updated by the frame's sequence step, moving and paused, with
// the allocations of a frame; beside a plain loop that samples the same
// keyframe arrays and composes the same matrices (the floor). Run under
// SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy. The summary at the end
// gives the ratios beside their goals.
#include "CountAllocations.h"
#include "MedianSummary.h"

#include "app/Subsystems.h"
#include "builder/GameBuilder.h"
#include "core/EngineThread.h"
#include "layers/Layer.h"
#include "sequences/SequenceInstance.h"
#include "sequences/SequenceUpdate.h"
#include "startup/Program.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/KeyframeData.h"
#include "sequences/KeyframeStore.h"
#include "sequences/SequenceTrack.h"
#include "sequences/TrackChannels.h"
#include "sequences/TrackPathMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>

namespace {

constexpr int kKeyframes = 20;

// Builds a track with keys at 0, 5, up to 95 and the values 0 to 6 repeating, the same numbers
// BM_SampleFloor puts in its two vectors. Channel 0 is the one filled and the one sampled.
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
        // Steps of 0.37 put about 13 samples between two keys, so the head moves as in play and
        // mostly stays in the same interval. Past 100 it starts again at 0.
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
        // Finds the first key later than t; the one before it is in force. For t = 7 that is index
        // 2 (time 10), so v starts from key 1 and becomes 1 + (2 - 1) * (7 - 5) / 5 = 1.4.
        const size_t at = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
        float v = at == 0 ? values[0] : values[at - 1];
        // With no later key there is nothing to blend towards, so from 95 on the last value, 5,
        // holds.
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
    // Twenty tracks take ten names in turn, so each name occurs twice and two of the tracks are
    // colour tracks.
    for (int p = 0; p < kParamTracks; ++p) {
        const char* name = kNames[p % std::size(kNames)];
        const bool colour = std::string(name) == "blend_multiply";
        auto* sub = new SequenceTrack(colour ? TRACK_COLOUR : TRACK_REAL);
        sub->name = name;
        sub->paramId = Track_ParamIdFromName(name);
        sub->interpolation = 1;
        for (int i = 0; i < kKeyframes; ++i) {
            auto map = std::make_unique<KeyframeChannelMap>(1);
            // All four channels are filled for each parameter, whatever number of them it uses.
            for (int c = 0; c < 4; ++c) {
                auto* data = new SequenceCurveKeyframeData(sub->type);
                data->channel = c;
                data->value = static_cast<float>((i + c) % 7);
                data->colour = 0xFF808080u + static_cast<uint32_t>(i);
                map->Insert(c, data);
            }
            sub->GetKeyframeStore()->AddKeyframe(static_cast<float>(i * 5), 5, false, map);
        }
        // Each track is put at the head of the list, so the list runs from the last one made to
        // the first.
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
        // An exact comparison is right here, since lastTime is a copy of an earlier head and not a
        // computed value. With a standing head this test is all a node costs.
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
        // The moving head changes on each frame, so no node is skipped. It wraps to 0.5 once it
        // reaches 99.
        if (moving) head = head >= 99 ? 0.5f : head + 0.37f;
        EvaluateFrame(tracks, values, head);
        ++frames;
    }
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    // An inverted rate gives time divided by count, here the seconds for one of 100 x 20 = 2,000
    // tracks a frame. The standing case divides by the same number though its nodes are skipped.
    state.counters["ns/track"] = benchmark::Counter(static_cast<double>(frames) * kNodes * kParamTracks,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateParameterTracks)->Arg(1)->Arg(0)->ArgName("moving");

constexpr int kPaths = 64;

// Makes 64 paths of four made-up addresses. The shift by 6 makes them multiples of 64, like
// aligned pointers; they serve as keys and are not dereferenced here. The fixed seed gives both
// maps the same paths.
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
        // The keys are built before the timed loop, so the loop measures the search and not the
        // making of a TrackPath.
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

// The standard library has no hash for std::array, so the map needs this one. It uses TrackPath's
// own hash over the four elements, which keeps a different hash function of the benchmark's own
// out of the comparison.
struct PathHash {
    size_t operator()(const std::array<const void*, 4>& p) const
    {
        return TrackPath::TableHash(p.data(), 4);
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

// --- Whole frames of sequence elements ------------------------------------------------------------

constexpr int kElements = 200, kTracks = 50, kInstanceTracks = 4, kAudioTracks = 2;
// The floor wraps its head here; the sequence line in BenchGame carries the same 100, and the two
// must stay equal for the ratio to mean anything.
constexpr float kLength = 100;

// Gives the bit pattern of a float, as keyframe words are raw 32-bit values: 1.0f becomes
// 0x3F800000. The copy avoids the undefined behaviour of reading a float through an integer
// pointer.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The value of parameter channel c at keyframe i (the floor samples the same).
float ParamValue(int param, int c, int i) { return static_cast<float>((i * 7 + c * 3 + param) % 11) * (param == 1 ? 9.0f : 1.0f); }
// The factor is small enough that no byte carries into the next: keyframe 19 gives 0xFFBED1E4,
// with the top byte still 0xFF.
uint32_t ColourValue(int i) { return 0xFF000000u | static_cast<uint32_t>(i * 0x0A0B0C); }

// Keyframe i: five frames long, every fifth frame.
GameSequenceTrackDesc::Keyframe Keyframe(int i)
{
    GameSequenceTrackDesc::Keyframe k;
    k.frame = static_cast<float>(i * 5);
    k.length = 5;
    return k;
}

GameSequenceTrackDesc::Channel Channel(std::vector<uint32_t> words)
{
    GameSequenceTrackDesc::Channel c;
    c.words = std::move(words);
    return c;
}

// The position in this table is the parameter number used by ParamValue, ParamTrack and the
// floor's params, so its order matters. A channel count of 0 marks the colour track, which holds
// one packed colour in place of floats.
constexpr struct {
    const char* name;
    int32_t id;
    int channels;
} kParams[] = {{"position", 14, 2}, {"rotation", 8, 1}, {"scale", 15, 2}, {"blend_multiply", 10, 0}};

// Builds one sub-track with 20 keyframes. A channel is four words, the channel number and the
// value's bits first. For position, keyframe 1, channel 1 holds (7 + 3 + 0) % 11 = 10, so its
// words begin with 1 and the bits of 10.0f.
GameSequenceTrackDesc ParamTrack(int p)
{
    const bool colour = kParams[p].channels == 0;
    GameSequenceTrackDesc t;
    t.model = colour ? "VXColourTrack" : "VXRealTrack";
    t.name = kParams[p].name;
    t.interpolated = true;
    t.interpolation = 1;
    t.paramId = kParams[p].id;
    for (int i = 0; i < kKeyframes; ++i) {
        GameSequenceTrackDesc::Keyframe k = Keyframe(i);
        if (colour) k.channels.push_back(Channel({0u, ColourValue(i), 0u, 0xFFFFFFFFu}));
        for (int c = 0; c < kParams[p].channels; ++c)
            k.channels.push_back(Channel({static_cast<uint32_t>(c), Bits(ParamValue(p, c, i)), 0u, 0xFFFFFFFFu}));
        t.keyframes.push_back(k);
    }
    return t;
}

// Instance tracks name object 0 in every keyframe; graphic tracks a sprite
// that does not exist; audio tracks no sound.
GameSequenceTrackDesc BenchTrack(int n)
{
    // Tracks 0 to 3 are instance tracks, 48 and 49 audio tracks, and the 44 between them graphic
    // tracks. The floor relies on this order when it stops before the audio tracks and treats the
    // first four apart.
    const bool instance = n < kInstanceTracks, audio = n >= kTracks - kAudioTracks;
    GameSequenceTrackDesc t;
    t.model = instance ? "VXInstanceTrack" : audio ? "VXAudioTrack" : "VXGraphicTrack";
    t.name = "t" + std::to_string(n);
    for (int i = 0; i < kKeyframes; ++i) {
        const uint32_t index = instance ? 0u : 0xFFFFFFFFu;
        GameSequenceTrackDesc::Keyframe k = Keyframe(i);
        k.channels.push_back(audio ? Channel({0u, index, 0xFFFFFFFFu, 0u}) : Channel({0u, index}));
        t.keyframes.push_back(k);
    }
    // Audio tracks get no sub-tracks, so an element has 48 x 4 = 192 of them to sample.
    if (!audio)
        for (int p = 0; p < 4; ++p) t.subTracks.push_back(ParamTrack(p));
    return t;
}

// Describes the game as text, adds the tracks in code, builds it and writes it to the temporary
// directory. The path goes back to main, which runs the file and removes it. A failed parse or
// build aborts, as nothing could be measured without the game.
std::string BenchGame()
{
    std::string text = "project Bench\nspeed 60\nsequence s_bench 100 loopmode=1 speed=0.7 speedtype=1\n"
                       "object o_actor\nroom r0\nlayer Seq 1 type=3 depth=0\n";
    // The elements form a grid of 20 columns: element 45 stands at 5 * 30 = 150, 2 * 40 = 80. The
    // floor places its elements by the same formula.
    for (int e = 0; e < kElements; ++e)
        text += "layer-sequence e" + std::to_string(e) + " 0 " + std::to_string(e % 20 * 30) + " " +
                std::to_string(e / 20 * 40) + "\n";
    text += "room-order 0\n";
    GameDescription game;
    std::string error;
    if (!Game_ParseDescription(text, &game, &error)) std::abort();
    // The parse must come first, since it creates the sequence these tracks are added to, and the
    // build after, since it turns the description into bytes.
    for (int n = 0; n < kTracks; ++n) game.sequences[0].tracks.push_back(BenchTrack(n));
    BuiltGame built;
    if (!Game_Build(game, &built, &error)) std::abort();
    const std::string path = (std::filesystem::temp_directory_path() / "ravlin-bench-sequences.win").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    return path;
}

// Resumes or pauses each sequence of the running room. Elements that are not found or have no live
// instance are passed over.
void PlayAll(bool play)
{
    CRoom* room = g_World.room;
    for (int32_t id : room->layers->sequenceElements) {
        auto* e = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, id, nullptr));
        SequenceInstance* i = e ? SequenceInstance_Get(e->instanceId) : nullptr;
        if (!i) continue;
        if (play) i->Resume();
        else i->Pause();
    }
}

void BM_SequenceElementsFrame(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    PlayAll(moving);
    // Runs before the allocation count is read, so work done once after a resume or a pause is
    // left out of the figure per frame.
    Sequence_UpdateRoomElements();  // the first frame of the state
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        Sequence_UpdateRoomElements();
        ++frames;
    }
    state.counters["allocs/frame"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    state.counters["ns/track"] = benchmark::Counter(static_cast<double>(frames) * kElements * kTracks,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Leaves the sequences playing, so the paused run does not affect what runs after it.
    PlayAll(true);
}
BENCHMARK(BM_SequenceElementsFrame)->Arg(1)->Arg(0)->ArgName("moving")->Unit(benchmark::kMicrosecond);

// The floor: the same keyframe arrays sampled by binary search and lerp,
// each track's local matrix composed and multiplied under the element's,
// instance tracks' matrices decomposed into their instance and the other
// keyframes' instances hidden.
struct FloorParam {
    // Entry i of times belongs to entry i of values, and times must rise for the binary search in
    // Lerp.
    std::vector<float> times;
    std::vector<std::array<float, 4>> values;  // up to four channels a keyframe
};

struct FloorInstance {
    float x, y, angle, xscale, yscale;
    uint32_t blend;
    bool visible;
};

// Samples channel c at time t and holds the end values outside the keys. With position, channel 0,
// t = 7 falls between key 1 (value 7) and key 2 (value 3), giving 7 + (3 - 7) * 2 / 5 = 5.4.
float Lerp(const FloorParam& p, float t, int c)
{
    const size_t at = static_cast<size_t>(std::upper_bound(p.times.begin(), p.times.end(), t) - p.times.begin());
    if (at == 0) return p.values[0][static_cast<size_t>(c)];
    if (at >= p.times.size()) return p.values.back()[static_cast<size_t>(c)];
    const float a = p.values[at - 1][static_cast<size_t>(c)], b = p.values[at][static_cast<size_t>(c)];
    return a + (b - a) * (t - p.times[at - 1]) / (p.times[at] - p.times[at - 1]);
}

void BM_SequenceElementsFloor(benchmark::State& state)
{
    FloorParam params[4];
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < kKeyframes; ++i) {
            params[p].times.push_back(static_cast<float>(i * 5));
            // The packed colour is split, lowest byte first, into four floats from 0 to 1 so that
            // each blends by itself. Keyframe 1, 0xFF0A0B0C, becomes 12/255, 11/255, 10/255 and 1.
            const uint32_t c = ColourValue(i);
            params[p].values.push_back(kParams[p].channels == 0
                                           ? std::array<float, 4>{(c & 0xFF) / 255.0f, (c >> 8 & 0xFF) / 255.0f,
                                                                  (c >> 16 & 0xFF) / 255.0f, (c >> 24) / 255.0f}
                                           : std::array<float, 4>{ParamValue(p, 0, i), ParamValue(p, 1, i), 0, 0});
        }
    // All results go to flat arrays made before the loop, so the floor allocates nothing while
    // timed. Track t of element e starts at (e * 50 + t) * 16 in matrices and at (e * 50 + t) * 4
    // in colours.
    std::vector<float> matrices(static_cast<size_t>(kElements) * kTracks * 16);
    std::vector<float> colours(static_cast<size_t>(kElements) * kTracks * 4);
    std::vector<FloorInstance> instances(static_cast<size_t>(kElements) * kInstanceTracks * kKeyframes);
    std::vector<float> times(kKeyframes);
    for (int i = 0; i < kKeyframes; ++i) times[static_cast<size_t>(i)] = static_cast<float>(i * 5);
    float head = 0;
    for (auto _ : state) {
        // Advances by 0.7 a frame, the speed given in BenchGame, and keeps the remainder when it
        // wraps: 99.4 goes to about 0.1.
        head = std::fmod(head + 0.7f, kLength);
        for (int e = 0; e < kElements; ++e) {
            // A pure translation. The offsets stand in elements 12 and 13, so the local matrix is
            // the left factor of the product below.
            const float element[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(e % 20 * 30),
                                       static_cast<float>(e / 20 * 40), 0, 1};
            // Audio tracks have no matrix to compose and are left out, yet the counter at the end
            // divides by all 50 tracks, as the engine's benchmark does.
            for (int t = 0; t < kTracks - kAudioTracks; ++t) {
                const float x = Lerp(params[0], head, 0), y = Lerp(params[0], head, 1);
                // The sampled angle is in degrees; the factor is pi / 180.
                const float r = Lerp(params[1], head, 0) * 0.017453292f;
                const float sx = Lerp(params[2], head, 0), sy = Lerp(params[2], head, 1);
                const float c = std::cos(r), s = std::sin(r);
                const float local[16] = {sx * c, -sx * s, 0, 0, sy * s, sy * c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
                float* world = &matrices[(static_cast<size_t>(e) * kTracks + static_cast<size_t>(t)) * 16];
                Sequence_MultiplyMatrix(world, local, element);  // a plain 4 x 4 product
                float* colour = &colours[(static_cast<size_t>(e) * kTracks + static_cast<size_t>(t)) * 4];
                for (int k = 0; k < 4; ++k) colour[k] = Lerp(params[3], head, k);
                if (t >= kInstanceTracks) continue;
                // Counts the keys at or before head and takes the last: head 7 gives 2 - 1 = 1.
                // The head is never negative and the first key is at 0, so the result is at least
                // 0.
                const int32_t active = static_cast<int32_t>(std::upper_bound(times.begin(), times.end(), head) - times.begin()) - 1;
                for (int k = 0; k < kKeyframes; ++k) {
                    FloorInstance& i = instances[(static_cast<size_t>(e) * kInstanceTracks + static_cast<size_t>(t)) * kKeyframes +
                                                 static_cast<size_t>(k)];
                    // All 20 instances of the track are visited in each frame to set this flag,
                    // but one alone is visible and gets the values below.
                    i.visible = k == active;
                    if (!i.visible) continue;
                    i.x = world[12], i.y = world[13];
                    // The first row of the local matrix is sx * cos, -sx * sin, so atan2 gives the
                    // negated angle and the negative factor turns it back into degrees: at 90 the
                    // row is 0, -sx, atan2 gives -90 and the result is 90.
                    i.angle = std::atan2(world[1], world[0]) * -57.2957763671875f;
                    // The length of a row is its scale. A root cannot give back a negative scale,
                    // but ParamValue yields none.
                    i.xscale = std::sqrt(world[0] * world[0] + world[1] * world[1]);
                    i.yscale = std::sqrt(world[4] * world[4] + world[5] * world[5]);
                    // Packs the first three channels back into bytes, cutting off fractions; the
                    // fourth is left out, so the top byte stays 0.
                    i.blend = static_cast<uint32_t>(colour[0] * 255) | static_cast<uint32_t>(colour[1] * 255) << 8 |
                              static_cast<uint32_t>(colour[2] * 255) << 16;
                }
            }
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::DoNotOptimize(instances.data());
    }
    state.counters["ns/track"] = benchmark::Counter(static_cast<double>(state.iterations()) * kElements * kTracks,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SequenceElementsFloor)->Unit(benchmark::kMicrosecond);

// The program's own main loop step, saved by main before it puts RunInsideProgram in its place. It
// is null until then.
void (*g_iterate)() = nullptr;

void PrintSummary(const MedianReporter& r)
{
    MedianSummary_PrintMachine();
    // The names must match those the library registers, including the "/moving:1" that ArgName and
    // Arg produce. The numbers 2 and 1.5 are the goals for the ratios.
    r.PrintRatio("Sequence frame, 200 elements x 50 tracks x 20 keyframes", "BM_SequenceElementsFrame/moving:1",
                 "BM_SequenceElementsFloor", 2, "us");
    r.PrintRatio("SampleChannel against a plain search and lerp", "BM_SampleChannel", "BM_SampleFloor", 1.5, "ns");
}

// The benchmarks run inside the program's first frames, with the room and
// its elements live; then the program ends.
void RunInsideProgram()
{
    // Calls the saved step directly, since the installed one is this function. The room must exist
    // before the benchmarks start, because PlayAll reads it without a check.
    g_iterate();
    g_iterate();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    // Without this, a further main loop step would come back here and run all the benchmarks
    // again.
    g_Program.running = false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Arguments are checked first, so a bad command line ends the run before a game file is
    // written.
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    const std::string game = BenchGame();
    Subsystems_InstallAll();
    // The step is saved before it is replaced; the other way round, g_iterate would be
    // RunInsideProgram itself and the call would recurse without end. Installing the subsystems
    // comes first, so the step saved is the one in place after it.
    g_iterate = Program_Steps().mainLoopIterate;
    Program_Steps().mainLoopIterate = RunInsideProgram;
    const int32_t code = Program_Main("ravlin -game " + game);
    // The file has to stay until Program_Main returns, as the program loads it from this path.
    std::filesystem::remove(game);
    benchmark::Shutdown();
    return code;
}
