// Skeleton posing per frame: world transforms of many skeletons beside a
// plain loop doing the same 2 × 3 composition over flat arrays, and the
// whole frame of skeleton sprites (200 skeletons of 40 bones with 8 weighted
// meshes, two tracks cross-fading: update, apply, world transforms and mesh
// vertices) with the allocations it makes, beside a floor doing the same
// arithmetic over flat arrays. Prints the frame's ratio beside its goal.
#include "MedianSummary.h"
#include "SkeletonScene.h"

#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/AttachmentGeometry.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using skeleton_scene::SkeletonText;

// Owns the atlas, the reader and the skeleton data a benchmark runs on. The struct holds raw
// pointers and disposes them in its destructor, so it is built in place and never copied: a copy
// would dispose all three twice.
struct Data {
    Data(int bones, int meshes)
    {
        // sizeof also counts the text's terminating zero, so one is taken off to pass the length
        // of the text alone.
        atlas = Atlas_Create(skeleton_scene::kAtlas, sizeof skeleton_scene::kAtlas - 1, "", nullptr, {});
        json = SkeletonJson_Create(atlas);
        // The string from SkeletonText is a temporary that lives until this statement ends, so the
        // read has to finish with its characters here.
        data = SkeletonJson_ReadSkeletonData(json, SkeletonText(bones, meshes).c_str());
    }
    ~Data()
    {
        // Torn down in the reverse order of creation, since the reader was made from the atlas and
        // the data by the reader.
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
    // The same 50 bones and 1,000 skeletons as BM_PlainComposition, and no meshes, so the items
    // per second of the two compare directly.
    Data data(50, 0);
    std::vector<Skeleton*> skeletons;
    for (int i = 0; i < 1000; ++i) skeletons.push_back(Skeleton_Create(data.data));
    for (auto _ : state) {
        for (Skeleton* skeleton : skeletons) {
            // Turning bone 1 rather than the root changes the input of each pass. The scene must
            // have at least two bones.
            skeleton->bones[1]->rotation += 0.5f;
            Skeleton_UpdateWorldTransform(skeleton);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(skeletons.size()));
    // The skeletons were created from data.data, so they go before `data` is destroyed at the end
    // of the function.
    for (Skeleton* skeleton : skeletons) Skeleton_Dispose(skeleton);
}
BENCHMARK(BM_PoseSkeletons)->Unit(benchmark::kMillisecond);

// Angles are in degrees. FlatSkeleton and BM_PlainComposition fill this by position, so the order
// of the fields must not change without them.
struct Pose {
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
};

constexpr float kDegRad = 0.017453292f;

// Local matrices from rotation, scale and shear, composed with the parent's
// (parents come first).
void Compose(const std::vector<int32_t>& parent, const Pose* pose, float* world)
{
    for (size_t i = 0; i < parent.size(); ++i) {
        const Pose& p = pose[i];
        // Six floats a bone, in two rows: x' = w[0] * x + w[1] * y + w[2] and y' = w[3] * x + w[4]
        // * y + w[5].
        float* w = &world[6 * i];
        // la and lc are the bone's x axis, lb and ld its y axis, which starts 90 degrees further
        // on; each has its own shear and scale. Rotation 90 with scaleX 2, scaleY 1 and no shear
        // gives about la = 0, lc = 2, lb = -1, ld = 0.
        const float la = std::cos((p.rotation + p.shearX) * kDegRad) * p.scaleX;
        const float lb = std::cos((p.rotation + 90 + p.shearY) * kDegRad) * p.scaleY;
        const float lc = std::sin((p.rotation + p.shearX) * kDegRad) * p.scaleX;
        const float ld = std::sin((p.rotation + 90 + p.shearY) * kDegRad) * p.scaleY;
        // A root has no parent matrix to read, so its local matrix is its world matrix. Without
        // this branch the index below would be negative.
        if (parent[i] < 0) {
            w[0] = la, w[1] = lb, w[2] = p.x, w[3] = lc, w[4] = ld, w[5] = p.y;
            continue;
        }
        // This matrix was written earlier in the same pass, which is why parents must come first;
        // otherwise it would be last frame's. With a parent turned 90 degrees at (10, 0), so q =
        // {0, -1, 10, 1, 0, 0}, a child at x = 5, y = 0 lands on (10, 5).
        const float* q = &world[6 * parent[i]];
        w[0] = q[0] * la + q[1] * lc;
        w[1] = q[0] * lb + q[1] * ld;
        w[2] = q[0] * p.x + q[1] * p.y + q[2];
        w[3] = q[3] * la + q[4] * lc;
        w[4] = q[3] * lb + q[4] * ld;
        w[5] = q[3] * p.x + q[4] * p.y + q[5];
    }
}

// The same work without the runtime, over flat arrays.
void BM_PlainComposition(benchmark::State& state)
{
    constexpr int kBones = 50, kSkeletons = 1000;
    std::vector<int32_t> parent(kBones, -1);
    // Bones 1, 6, 11 and so on hang from bone 0 and the others from the bone before them, which
    // makes chains of five: 1 to 5, 6 to 10, with a last one of four, 46 to 49. A parent's index
    // is always the lower one, as Compose needs.
    for (int i = 1; i < kBones; ++i) parent[i] = i % 5 == 1 ? 0 : i - 1;
    std::vector<Pose> local(kBones * kSkeletons);
    for (int i = 0; i < kBones * kSkeletons; ++i)
        local[i] = {5.0f + i % 7, 0, static_cast<float>(i * 13 % 360), 1, 1, 0, 0};
    std::vector<float> world(6 * kBones * kSkeletons);
    for (auto _ : state) {
        for (int s = 0; s < kSkeletons; ++s) {
            local[s * kBones + 1].rotation += 0.5f;
            // Skeleton s has its poses from s * 50 and its matrices from s * 300, so skeleton 2
            // starts at pose 100 and float 600.
            Compose(parent, &local[s * kBones], &world[6 * s * kBones]);
        }
        // Nothing reads the matrices afterwards, so these two calls keep the compiler from
        // dropping the stores.
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons);
}
BENCHMARK(BM_PlainComposition)->Unit(benchmark::kMillisecond);

constexpr int kRowSkeletons = 200, kRowBones = 40, kRowMeshes = 8;
// World x, y of every mesh vertex of one skeleton.
constexpr int kRowFloats = kRowMeshes * skeleton_scene::kGridVertices * 2;
constexpr float kFrameSeconds = 1 / 60.0f;
// A cross-fade longer than any run: every frame mixes.
constexpr float kEndlessMix = 1e9f;

// The hook lambdas capture nothing, so the count and the saved hooks they need live at namespace
// scope.
int64_t g_allocations = 0;
SkeletonMemoryHooks g_hooks;

// Counts the runtime's allocations while alive.
struct CountedAllocations {
    CountedAllocations()
    {
        // Only one instance may be alive at a time. A second would save the counting hooks as the
        // originals, and a hook would then call itself without end.
        g_hooks = SkeletonRuntime_MemoryHooks;
        SkeletonRuntime_MemoryHooks.allocate = [](size_t size, const char* file, int line) {
            ++g_allocations;
            return g_hooks.allocate(size, file, line);
        };
        // A reallocation counts as one allocation, whether or not the block moves. Releases are
        // not counted.
        SkeletonRuntime_MemoryHooks.reallocate = [](void* block, size_t size) {
            ++g_allocations;
            return g_hooks.reallocate(block, size);
        };
        // Starts from zero, so what the setup allocated before this object was made stays out of
        // the figure.
        g_allocations = 0;
    }
    ~CountedAllocations() { SkeletonRuntime_MemoryHooks = g_hooks; }
};


// The world positions of every mesh the skeleton shows, in draw order, from `out` on.
float* MeshVertices(const Skeleton* skeleton, float* out)
{
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        const Slot* slot = skeleton->drawOrder[i];
        // The type has to be tested before the cast below, which is right for mesh attachments
        // only. Empty slots are passed over and leave no gap in the output.
        if (!slot->attachment || slot->attachment->type != ATTACHMENT_MESH) continue;
        const auto* mesh = reinterpret_cast<const VertexAttachment*>(slot->attachment);
        // worldVerticesLength counts floats, two a vertex, so moving `out` by it packs the meshes
        // end to end. The caller provides the room, kRowFloats for each skeleton.
        VertexAttachment_ComputeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, out, 0);
        out += mesh->worldVerticesLength;
    }
    return out;
}

// Track 0 fades from b to a and track 1 from a to b, for ever.
void BM_SkeletonFrame(benchmark::State& state)
{
    Data data(kRowBones, kRowMeshes);
    AnimationStateData* mixes = AnimationStateData_Create(data.data);
    // Set before any animation is, so the switches below all happen with this default in place.
    mixes->defaultMix = kEndlessMix;
    struct Instance {
        Skeleton* skeleton;
        AnimationState* state;
    };
    std::vector<Instance> instances;
    Animation* a = SkeletonData_FindAnimation(data.data, "a");
    Animation* b = SkeletonData_FindAnimation(data.data, "b");
    for (int i = 0; i < kRowSkeletons; ++i) {
        Instance instance{Skeleton_Create(data.data), AnimationState_Create(mixes)};
        AnimationState_SetAnimation(instance.state, 0, b, 1);
        AnimationState_SetAnimation(instance.state, 1, a, 1);
        // The first pair is applied once before it is replaced, so that the second pair has
        // animations already in effect to fade from.
        AnimationState_Apply(instance.state, instance.skeleton);
        AnimationState_SetAnimation(instance.state, 0, a, 1);
        AnimationState_SetAnimation(instance.state, 1, b, 1);
        instances.push_back(instance);
    }
    // One block for all skeletons, zero at first; the check after the run relies on those zeros.
    std::vector<float> vertices(kRowSkeletons * kRowFloats);
    auto frame = [&] {
        float* out = vertices.data();
        for (const Instance& instance : instances) {
            // The order matters: the clock moves, the animations write the local poses, the world
            // transforms are built from those, and the vertices from the world transforms.
            AnimationState_Update(instance.state, kFrameSeconds);
            AnimationState_Apply(instance.state, instance.skeleton);
            Skeleton_UpdateWorldTransform(instance.skeleton);
            out = MeshVertices(instance.skeleton, out);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    };
    // One frame outside the timing and the count, so that what is allocated on first use does not
    // show up as a cost of every frame.
    frame();
    {
        CountedAllocations counted;
        for (auto _ : state) frame();
        skeleton_scene::PerSkeletonFrame(state, g_allocations, kRowSkeletons);
    }
    // The last float is the y of the last skeleton's last vertex. Had any mesh been skipped, the
    // output would have ended short of it and left the initial zero.
    if (vertices.back() == 0) state.SkipWithError("a mesh was not posed");
    // The states go before the mix data they were made with, and that goes before the skeleton
    // data, which `data` releases on return.
    for (const Instance& instance : instances) {
        AnimationState_Dispose(instance.state);
        Skeleton_Dispose(instance.skeleton);
    }
    AnimationStateData_Dispose(mixes);
}
BENCHMARK(BM_SkeletonFrame)->Unit(benchmark::kMillisecond);

// --- The floor ------------------------------------------------------------------

// A keyed channel of one bone: `count` keys of time and `values` values
// each, from frames[first] on.
struct FloorChannel {
    // `first` is an offset in floats, not in keys. A key takes values + 1 floats, its time first,
    // so with two values key 3 starts at first + 9.
    int32_t bone, kind, values, first, count;
};

// All channels share the one `frames` array. They hold offsets rather than pointers, so they stay
// valid while the array grows.
struct FloorAnimation {
    std::vector<FloorChannel> channels;
    std::vector<float> frames;
    float duration;
};

// x and y are the vertex's place in the space of this bone, so each influence of a vertex has its
// own pair.
struct FloorInfluence {
    int32_t bone;
    float x, y, weight;
};

// The skeleton as flat arrays: setup poses and parents (parents first), the
// two animations' keys and every mesh vertex's weighted bones.
struct FloorSkeleton {
    std::vector<int32_t> parent;
    std::vector<Pose> setup;
    FloorAnimation a, b;
    std::vector<int32_t> influenceCounts;  // a vertex
    std::vector<FloorInfluence> influences;
};

FloorAnimation FlatAnimation(const Animation* animation)
{
    FloorAnimation flat{{}, {}, animation->duration};
    for (int32_t i = 0; i < animation->timelines->size; ++i) {
        // Holds for animations made of bone timelines only: each is read as a CurveTimeline and
        // its index taken as the bone.
        const auto* timeline = reinterpret_cast<const CurveTimeline*>(animation->timelines->items[i]);
        const Timeline& head = timeline->super;
        // frameEntries includes the time, hence the minus one: 3 entries a key are 2 values. The
        // offset is taken before the insert below, while the size of `frames` is still where this
        // timeline's keys will begin.
        flat.channels.push_back({timeline->index, head.timelineType, head.frameEntries - 1,
                                 static_cast<int32_t>(flat.frames.size()), head.frameCount});
        flat.frames.insert(flat.frames.end(), head.frames->items, head.frames->items + head.frames->size);
    }
    return flat;
}

FloorSkeleton FlatSkeleton(const SkeletonData* data)
{
    FloorSkeleton flat;
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        const BoneData* b = data->bones[i];
        flat.parent.push_back(b->parent ? b->parent->index : -1);
        flat.setup.push_back({b->x, b->y, b->rotation, b->scaleX, b->scaleY, b->shearX, b->shearY});
    }
    flat.a = FlatAnimation(SkeletonData_FindAnimation(data, "a"));
    flat.b = FlatAnimation(SkeletonData_FindAnimation(data, "b"));
    for (int32_t i = 0; i < data->slotsCount; ++i) {
        // Every slot must name a weighted mesh of the default skin, as the result is used without
        // a test.
        const auto* mesh = reinterpret_cast<const VertexAttachment*>(
            Skin_GetAttachment(data->defaultSkin, i, data->slots[i]->attachmentName));
        // `bones` holds a count and then that many bone indices for each vertex; `vertices` holds
        // x, y and weight for each influence. With bones {2, 0, 1, 1, 3} the first vertex takes
        // bones 0 and 1 with floats 0 to 5, the second bone 3 with floats 6 to 8. Hence v and f
        // advance separately.
        for (int32_t v = 0, f = 0; v < mesh->bonesCount;) {
            const int32_t n = mesh->bones[v++];
            flat.influenceCounts.push_back(n);
            for (int32_t k = 0; k < n; ++k, ++v, f += 3)
                flat.influences.push_back(
                    {mesh->bones[v], mesh->vertices[f], mesh->vertices[f + 1], mesh->vertices[f + 2]});
        }
    }
    return flat;
}

// Value `value` of a channel at `time`: the key in force found by a plain
// search, lerped toward the next.
float Sample(const float* frames, int32_t count, int32_t entries, float time, int32_t value)
{
    // Needs at least one key, and keys in rising order of time, as the search stops at the first
    // later one.
    int32_t k = 0;
    while (k + 1 < count && frames[(k + 1) * entries] <= time) ++k;
    const float* key = frames + k * entries;
    // The last key holds from its time on; there is no next key to read. With two-float keys {0,
    // 10} and {1, 30}, time 0.25 gives 10 + 20 * 0.25 = 15 and time 1 gives 30.
    if (k + 1 == count) return key[value];
    const float* next = key + entries;
    return key[value] + (next[value] - key[value]) * ((time - key[0]) / (next[0] - key[0]));
}

// From the setup pose the channel's old value is ignored; otherwise it is the start. With setup 5,
// channel 7, target 9 and alpha 0.25 the result is 6 from the setup pose and 7.5 from the channel.
void Blend(float& channel, float target, float setup, float alpha, bool fromSetup)
{
    const float from = fromSetup ? setup : channel;
    channel = from + (target - from) * alpha;
}

// One animation mixed into the pose by `alpha`, from the setup pose or from
// the pose so far; rotations turn the short way.
void FloorApply(const FloorAnimation& animation, const Pose* setup, Pose* pose, float time, float alpha,
                bool fromSetup)
{
    for (const FloorChannel& c : animation.channels) {
        const float* frames = &animation.frames[static_cast<size_t>(c.first)];
        const int32_t entries = c.values + 1;
        const Pose& s = setup[c.bone];
        Pose& p = pose[c.bone];
        switch (c.kind) {
        case TIMELINE_ROTATE: {
            const float from = fromSetup ? s.rotation : p.rotation;
            // Rotation keys are offsets from the setup rotation, so `turn` is the way from the
            // start to setup plus key.
            float turn = s.rotation + Sample(frames, c.count, entries, time, 1) - from;
            // Brings the turn into -180 up to but not including 180: 270 becomes -90, and -200
            // becomes 160.
            turn -= 360 * std::floor(turn / 360 + 0.5f);
            p.rotation = from + turn * alpha;
            break;
        }
        case TIMELINE_TRANSLATE:
            // Translation keys are added to the setup position.
            Blend(p.x, s.x + Sample(frames, c.count, entries, time, 1), s.x, alpha, fromSetup);
            Blend(p.y, s.y + Sample(frames, c.count, entries, time, 2), s.y, alpha, fromSetup);
            break;
        case TIMELINE_SCALE:
            // Scale keys multiply the setup scale, so a key of 1 leaves the bone at its setup
            // size.
            Blend(p.scaleX, s.scaleX * Sample(frames, c.count, entries, time, 1), s.scaleX, alpha, fromSetup);
            Blend(p.scaleY, s.scaleY * Sample(frames, c.count, entries, time, 2), s.scaleY, alpha, fromSetup);
            break;
        default: break;
        }
    }
}

float* FloorVertices(const FloorSkeleton& skeleton, const float* world, float* out)
{
    // Runs on through all vertices without a reset, so the influences must lie in the same order
    // as the counts.
    const FloorInfluence* in = skeleton.influences.data();
    for (const int32_t count : skeleton.influenceCounts) {
        float wx = 0, wy = 0;
        for (int32_t k = 0; k < count; ++k, ++in) {
            const float* m = &world[6 * in->bone];
            // Each bone places the point by its own matrix, and the weights average the places: x
            // of 10 and 20 at weight 0.5 each give 15. The weights of a vertex have to add up to 1
            // for that.
            wx += (in->x * m[0] + in->y * m[1] + m[2]) * in->weight;
            wy += (in->x * m[3] + in->y * m[4] + m[5]) * in->weight;
        }
        *out++ = wx;
        *out++ = wy;
    }
    return out;
}

// The same frames over the flat arrays: each track's outgoing and incoming
// animation sampled and mixed, the bones composed, the meshes' vertices.
void BM_SkeletonFrameFloor(benchmark::State& state)
{
    Data data(kRowBones, kRowMeshes);
    const FloorSkeleton skeleton = FlatSkeleton(data.data);
    struct Track {
        float fromTime, toTime, mixTime;
    };
    // Two tracks a skeleton, found at s * 2 + t.
    std::vector<Track> tracks(kRowSkeletons * 2, Track{0, 0, 0});
    std::vector<Pose> poses;
    for (int i = 0; i < kRowSkeletons; ++i) poses.insert(poses.end(), skeleton.setup.begin(), skeleton.setup.end());
    std::vector<float> world(kRowSkeletons * kRowBones * 6), vertices(kRowSkeletons * kRowFloats);
    // The same pairs as in BM_SkeletonFrame: track 0 goes from b to a, track 1 from a to b.
    const FloorAnimation* from[2] = {&skeleton.b, &skeleton.a};
    const FloorAnimation* to[2] = {&skeleton.a, &skeleton.b};
    for (auto _ : state) {
        float* out = vertices.data();
        for (int s = 0; s < kRowSkeletons; ++s) {
            Pose* pose = &poses[static_cast<size_t>(s * kRowBones)];
            float* w = &world[static_cast<size_t>(s * kRowBones * 6)];
            for (int t = 0; t < 2; ++t) {
                Track& track = tracks[static_cast<size_t>(s * 2 + t)];
                track.fromTime += kFrameSeconds;
                track.toTime += kFrameSeconds;
                track.mixTime += kFrameSeconds;
                // Tiny with a mix this long, so the incoming animation barely shows, yet both are
                // still sampled and blended in full.
                const float mix = std::fmin(1.0f, track.mixTime / kEndlessMix);
                // fmod loops the animation, which needs a duration above zero. Only track 0's
                // outgoing animation starts from the setup pose, so its channels do not build on
                // the last frame; the other three passes layer on what is there.
                FloorApply(*from[t], skeleton.setup.data(), pose, std::fmod(track.fromTime, from[t]->duration),
                           1 - mix, t == 0);
                FloorApply(*to[t], skeleton.setup.data(), pose, std::fmod(track.toTime, to[t]->duration), mix,
                           false);
            }
            Compose(skeleton.parent, pose, w);
            out = FloorVertices(skeleton, w, out);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    // Passes zero allocations without counting: the vectors get their full size before the loop.
    skeleton_scene::PerSkeletonFrame(state, 0, kRowSkeletons);
}
BENCHMARK(BM_SkeletonFrameFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // A main of its own instead of BENCHMARK_MAIN, because the ratio is printed from results the
    // reporter has gathered during the run.
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    // The two names must match the registered benchmarks, and the call has to come after the run.
    reporter.PrintRatio("Skeleton frame, 200 skeletons x 40 bones, 8 weighted meshes, two tracks cross-fading",
                        "BM_SkeletonFrame", "BM_SkeletonFrameFloor", 2, "ms");
    benchmark::Shutdown();
    return 0;
}
