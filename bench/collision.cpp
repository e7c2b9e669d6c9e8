// The collision pass on moving boxes: 1k, 10k and 50k instances of 4 to 32
// units with random velocities in an 8192 x 8192 room, all of them moving
// or 1 % of them. Each frame moves the instances through the position
// setter (their boxes go on the dirty list, the instances on the candidate
// list) and runs the world's collision pass: the flush, a tree search from
// every candidate, the exact test of each pair found and the two Collision
// events (empty) of each confirmed pair. Beside it, on the same moves:
// Box2D's broad-phase (fat boxes, each moved box queried) and a brute-force
// loop over all boxes for each moved one, both confirming by exact overlap.
//
// The pass searches from its candidates, which besides the moved instances
// are the second instances of last frame's contacts, so its counters give
// searches and pairs per frame, and its items are searches. Before timing,
// the pair sets of one frame are compared for every size: the pairs the
// pass fires events for, Box2D's and the brute force's, the last two
// searching from the pass's candidates of that frame.
#include "WorldBench.h"

#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "world/CollisionEvents.h"
#include "world/CollisionSpaces.h"
#include "world/CollisionTree.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/InstanceSpriteHooks.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_broad_phase.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr float kRoom = 8192;
const int kSizes[] = {1000, 10000, 50000};
const int kMovingPercents[] = {100, 1};

using Pair = std::pair<int, int>;

// Counts the pairs found; keeps them too when asked (the cross-check).
struct PairSink {
    std::vector<Pair>* kept = nullptr;
    int64_t count = 0;

    void Add(int a, int b)
    {
        ++count;
        if (kept) kept->push_back(std::minmax(a, b));
    }
};

// The boxes (whole sizes, as sprites have), which of them move, and which
// of them look for pairs (the moved ones unless told otherwise).
class Scene {
public:
    Scene(int count, int movingPercent) : searching_(static_cast<size_t>(count))
    {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> place(0, kRoom - 32), speed(-4, 4);
        std::uniform_int_distribution<int> size(4, 32);
        for (int i = 0; i < count; ++i) {
            const float x = place(random), y = place(random);
            boxes_.push_back({x, y, size(random), size(random), speed(random), speed(random)});
            if (movingPercent == 100 || i % 100 == 0) movers_.push_back(i);
        }
        SetSearchers(movers_);
    }

    // One frame's moves, bouncing off the room's walls.
    void Step()
    {
        for (int i : movers_) {
            Box& b = boxes_[static_cast<size_t>(i)];
            if (b.x + b.vx < 0 || b.x + static_cast<float>(b.w) + b.vx > kRoom) b.vx = -b.vx;
            if (b.y + b.vy < 0 || b.y + static_cast<float>(b.h) + b.vy > kRoom) b.vy = -b.vy;
            b.x += b.vx;
            b.y += b.vy;
        }
    }

    void SetSearchers(const std::vector<int>& searchers)
    {
        std::fill(searching_.begin(), searching_.end(), false);
        for (int i : searchers) searching_[static_cast<size_t>(i)] = true;
        searchers_ = searchers;
    }

    int Count() const { return static_cast<int>(boxes_.size()); }
    float X(int i) const { return boxes_[static_cast<size_t>(i)].x; }
    float Y(int i) const { return boxes_[static_cast<size_t>(i)].y; }
    int W(int i) const { return boxes_[static_cast<size_t>(i)].w; }
    int H(int i) const { return boxes_[static_cast<size_t>(i)].h; }
    float Vx(int i) const { return boxes_[static_cast<size_t>(i)].vx; }
    float Vy(int i) const { return boxes_[static_cast<size_t>(i)].vy; }
    CollisionRect Rect(int i) const
    {
        return {X(i), Y(i), X(i) + static_cast<float>(W(i)), Y(i) + static_cast<float>(H(i))};
    }
    const std::vector<int>& Movers() const { return movers_; }
    const std::vector<int>& Searchers() const { return searchers_; }
    bool Searching(int i) const { return searching_[static_cast<size_t>(i)]; }
    // A pair of two searching boxes is counted from the lower index only.
    bool Counts(int self, int other) const { return other != self && (!Searching(other) || other > self); }
    // Overlap as the exact instance test sees it: touching edges do not.
    bool Confirm(int a, int b) const
    {
        const CollisionRect p = Rect(a), q = Rect(b);
        return q.minX < p.maxX && p.minX < q.maxX && q.minY < p.maxY && p.minY < q.maxY;
    }

private:
    struct Box {
        float x, y;
        int w, h;
        float vx, vy;
    };
    std::vector<Box> boxes_;
    std::vector<bool> searching_;
    std::vector<int> movers_, searchers_;
};

// --- The world's collision pass ---------------------------------------------------------------

constexpr int32_t kFirstId = 100001;
enum : int32_t { kTimedType = 0, kRecordingType = 1 };

// A sprite of w x h with its origin at the top left is sprite w * 64 + h.
int32_t SpriteOf(int w, int h) { return w * 64 + h; }
bool SpriteShapeOf(int32_t sprite, SpriteShape* out)
{
    if (sprite < 0) return false;
    *out = SpriteShape{};
    out->width = sprite / 64;
    out->height = sprite % 64;
    out->bboxRight = static_cast<float>(out->width - 1);
    out->bboxBottom = static_cast<float>(out->height - 1);
    out->frameCount = 1;
    return true;
}

std::vector<Pair>* g_recorded = nullptr;

// bench_pair(): the recording type's Collision event notes self and other.
void RecordPair(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    if (g_recorded && self && other) g_recorded->push_back(std::minmax(self->m_id - kFirstId, other->m_id - kFirstId));
    result = vm::MakeReal(0);
}

// Two object types, each with a Collision event with itself: the timed one
// empty, the recording one calling bench_pair.
struct World {
    CObjectType types[2];
    World()
    {
        VMHarness* vm = WorldBench_Start();
        Function_Add("bench_pair", RecordPair, 0);
        for (int32_t i = 0; i < 2; ++i) {
            types[i].m_index = i;
            types[i].m_parentIndex = -1;
            Object_Add(&types[i]);
        }
        types[kTimedType].AddEvent(EVENT_COLLISION, kTimedType, vm->Compile("empty", "push.i.e 0\npopz.i\n"));
        types[kRecordingType].AddEvent(EVENT_COLLISION, kRecordingType,
                                       vm->Compile("record", "call.i bench_pair {argc=0}\npopz.v\n"));
        Event_BuildObjectLists();
        Instance_SpriteHooks().shape = SpriteShapeOf;
        g_NewRoom = ROOM_CHANGE_NONE;
    }
};

// Made once, kept to the end of the program.
World& TheWorld()
{
    static World* world = new World();
    return *world;
}

class EnginePhase {
public:
    explicit EnginePhase(const Scene& scene, int32_t type = kTimedType)
    {
        TheWorld();
        Room_Running();
        for (int i = 0; i < scene.Count(); ++i) {
            CInstance* instance = Instance_Create(scene.X(i), scene.Y(i), kFirstId + i, type);
            instance->SetSpriteIndex(SpriteOf(scene.W(i), scene.H(i)));
            instances_.push_back(instance);
        }
        // Every new instance is a candidate once: not part of a frame.
        Collision_ProcessEvents();
    }
    ~EnginePhase()
    {
        Collision_ResetTrees();
        Instance_DeleteAll();
    }
    EnginePhase(const EnginePhase&) = delete;
    EnginePhase& operator=(const EnginePhase&) = delete;

    void Move(const Scene& scene)
    {
        for (int i : scene.Movers()) instances_[static_cast<size_t>(i)]->SetPosition(scene.X(i), scene.Y(i));
    }

    void FindPairs(const Scene&, PairSink*) { Collision_ProcessEvents(); }

    // The instances the next pass searches from.
    std::vector<int> Candidates() const
    {
        std::vector<int> found;
        for (size_t i = 0; i < instances_.size(); ++i)
            if (instances_[i]->m_candidateLink.linked) found.push_back(static_cast<int>(i));
        return found;
    }

private:
    std::vector<CInstance*> instances_;
};

// --- Box2D's broad-phase and the brute force --------------------------------------------------

void* DataOf(int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1); }
int IndexOf(void* data) { return static_cast<int>(reinterpret_cast<uintptr_t>(data)) - 1; }
b2AABB AabbOf(const CollisionRect& r) { return {{r.minX, r.minY}, {r.maxX, r.maxY}}; }

class Box2DPhase {
public:
    explicit Box2DPhase(const Scene& scene) : queued_(static_cast<size_t>(scene.Count()))
    {
        for (int i = 0; i < scene.Count(); ++i)
            proxies_.push_back(broadPhase_.CreateProxy(AabbOf(scene.Rect(i)), DataOf(i)));
    }

    // A box whose fat box grows is queued for the pair update.
    void Move(const Scene& scene)
    {
        for (int i : scene.Movers()) {
            const b2AABB before = broadPhase_.GetFatAABB(Proxy(i));
            broadPhase_.MoveProxy(Proxy(i), AabbOf(scene.Rect(i)), b2Vec2(scene.Vx(i), scene.Vy(i)));
            const b2AABB& after = broadPhase_.GetFatAABB(Proxy(i));
            queued_[static_cast<size_t>(i)] = !(before.lowerBound == after.lowerBound &&
                                                before.upperBound == after.upperBound);
        }
    }

    // A box still inside its fat box is queried only when touched, and
    // every searching box's pairs are wanted.
    void FindPairs(const Scene& scene, PairSink* sink)
    {
        for (int i : scene.Searchers())
            if (!queued_[static_cast<size_t>(i)]) broadPhase_.TouchProxy(Proxy(i));
        Callback callback{&scene, sink};
        broadPhase_.UpdatePairs(&callback);
        for (int i : scene.Movers()) queued_[static_cast<size_t>(i)] = false;
    }

private:
    struct Callback {
        const Scene* scene;
        PairSink* sink;

        // A pair of two touched boxes can come twice (the per-frame count
        // shows it; the cross-check keeps distinct pairs).
        void AddPair(void* a, void* b)
        {
            if (scene->Confirm(IndexOf(a), IndexOf(b))) sink->Add(IndexOf(a), IndexOf(b));
        }
    };

    int32 Proxy(int i) const { return proxies_[static_cast<size_t>(i)]; }

    b2BroadPhase broadPhase_;
    std::vector<int32> proxies_;
    std::vector<bool> queued_;
};

class BruteForcePhase {
public:
    explicit BruteForcePhase(const Scene&) {}
    void Move(const Scene&) {}

    void FindPairs(const Scene& scene, PairSink* sink)
    {
        for (int i : scene.Searchers())
            for (int j = 0; j < scene.Count(); ++j)
                if (scene.Counts(i, j) && scene.Confirm(i, j)) sink->Add(i, j);
    }
};

template <class Phase>
void Frame(Scene& scene, Phase& phase, PairSink* sink)
{
    scene.Step();
    phase.Move(scene);
    phase.FindPairs(scene, sink);
}

template <class Phase>
void BM_Frames(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Phase phase(scene);
    PairSink sink;
    for (auto _ : state) Frame(scene, phase, &sink);
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(sink.count), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Movers().size()));
}

// The pass counts its own searches and pairs (found, before the exact test).
template <>
void BM_Frames<EnginePhase>(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    EnginePhase phase(scene);
    const CollisionPassStats before = Collision_PassStats();
    for (auto _ : state) Frame(scene, phase, nullptr);
    const CollisionPassStats& after = Collision_PassStats();
    const auto perFrame = [](int64_t n) { return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations); };
    state.counters["searches"] = perFrame(after.searches - before.searches);
    state.counters["pairs"] = perFrame(after.pairs - before.pairs);
    state.SetItemsProcessed(after.searches - before.searches);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int moving : kMovingPercents)
        for (int n : kSizes) b->Args({n, moving});
    b->ArgNames({"boxes", "moving%"})->Unit(benchmark::kMillisecond);
}
BENCHMARK_TEMPLATE(BM_Frames, EnginePhase)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Frames, Box2DPhase)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Frames, BruteForcePhase)->Apply(Sizes);

// --- The cross-check --------------------------------------------------------------------------

constexpr int kCheckedFrame = 3;

void SortDistinct(std::vector<Pair>* pairs)
{
    std::sort(pairs->begin(), pairs->end());
    pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
}

// The pairs the pass fires events for in the checked frame, and the
// instances it searched from.
std::vector<Pair> EnginePairs(int count, int movingPercent, std::vector<int>* candidates)
{
    Scene scene(count, movingPercent);
    EnginePhase phase(scene, kRecordingType);
    for (int i = 1; i < kCheckedFrame; ++i) Frame(scene, phase, nullptr);
    std::vector<Pair> pairs;
    scene.Step();
    phase.Move(scene);
    *candidates = phase.Candidates();
    g_recorded = &pairs;
    phase.FindPairs(scene, nullptr);
    g_recorded = nullptr;
    SortDistinct(&pairs);
    return pairs;
}

// The same frame's pairs, searching from the given boxes.
template <class Phase>
std::vector<Pair> PairsFrom(int count, int movingPercent, const std::vector<int>& searchers)
{
    Scene scene(count, movingPercent);
    Phase phase(scene);
    PairSink ignored;
    for (int i = 1; i < kCheckedFrame; ++i) Frame(scene, phase, &ignored);
    scene.SetSearchers(searchers);
    std::vector<Pair> pairs;
    PairSink sink{&pairs};
    Frame(scene, phase, &sink);
    SortDistinct(&pairs);
    return pairs;
}

bool PairSetsAgree()
{
    bool agree = true;
    for (int moving : kMovingPercents)
        for (int n : kSizes) {
            std::vector<int> candidates;
            const std::vector<Pair> engine = EnginePairs(n, moving, &candidates);
            const std::vector<Pair> box2d = PairsFrom<Box2DPhase>(n, moving, candidates);
            const std::vector<Pair> brute = PairsFrom<BruteForcePhase>(n, moving, candidates);
            const bool same = engine == brute && box2d == brute;
            printf("pairs, %d boxes, %d%% moving, %zu candidates: pass %zu, Box2D %zu, brute force %zu: %s\n", n,
                   moving, candidates.size(), engine.size(), box2d.size(), brute.size(), same ? "agree" : "DIFFER");
            agree = agree && same;
        }
    return agree;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!PairSetsAgree()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
