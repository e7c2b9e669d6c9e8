// The broad phase of moving boxes: 1k, 10k and 50k boxes of 4 to 32 units
// with random velocities in an 8192 x 8192 room, all of them moving or 1 %
// of them. Each frame moves the boxes, brings the structure up to date and
// finds the overlapping pairs that involve a moved box, confirming each
// candidate by box overlap: through the collision tree, beside Box2D's
// broad-phase (fat boxes, fed the same moves) and beside a brute-force
// loop. Before timing, the three pair sets of the same frames are compared
// (Box2D's filtered by exact overlap) for every size.
#include "world/CollisionTree.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_broad_phase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The boxes, which of them move, and where the moved ones were.
class Scene {
public:
    Scene(int count, int movingPercent) : moving_(static_cast<size_t>(count))
    {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> place(0, kRoom - 32), size(4, 32), speed(-4, 4);
        for (int i = 0; i < count; ++i) {
            const float x = place(random), y = place(random);
            boxes_.push_back({{x, y, x + size(random), y + size(random)}, speed(random), speed(random)});
            if (movingPercent == 100 || i % 100 == 0) {
                moving_[static_cast<size_t>(i)] = true;
                movers_.push_back(i);
            }
        }
        previous_.resize(boxes_.size());
    }

    // One frame's moves, bouncing off the room's walls.
    void Step()
    {
        for (int i : movers_) {
            Box& b = boxes_[static_cast<size_t>(i)];
            previous_[static_cast<size_t>(i)] = b.rect;
            if (b.rect.minX + b.vx < 0 || b.rect.maxX + b.vx > kRoom) b.vx = -b.vx;
            if (b.rect.minY + b.vy < 0 || b.rect.maxY + b.vy > kRoom) b.vy = -b.vy;
            b.rect = {b.rect.minX + b.vx, b.rect.minY + b.vy, b.rect.maxX + b.vx, b.rect.maxY + b.vy};
        }
    }

    int Count() const { return static_cast<int>(boxes_.size()); }
    const CollisionRect& Rect(int i) const { return boxes_[static_cast<size_t>(i)].rect; }
    const CollisionRect& Previous(int i) const { return previous_[static_cast<size_t>(i)]; }
    float Vx(int i) const { return boxes_[static_cast<size_t>(i)].vx; }
    float Vy(int i) const { return boxes_[static_cast<size_t>(i)].vy; }
    const std::vector<int>& Movers() const { return movers_; }
    // A pair of two moved boxes is counted from the lower index only.
    bool Counts(int self, int other) const
    {
        return other != self && (!moving_[static_cast<size_t>(other)] || other > self);
    }
    bool Confirm(int a, int b) const { return CollisionRect_Overlap(Rect(a), Rect(b)); }

private:
    struct Box {
        CollisionRect rect;
        float vx, vy;
    };
    std::vector<Box> boxes_;
    std::vector<bool> moving_;
    std::vector<int> movers_;
    std::vector<CollisionRect> previous_;
};

void* DataOf(int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i) + 1); }
int IndexOf(void* data) { return static_cast<int>(reinterpret_cast<uintptr_t>(data)) - 1; }

// Each broad phase has Flush (bring the moved boxes in) and FindPairs.
class TreePhase {
public:
    explicit TreePhase(const Scene& scene)
    {
        for (int i = 0; i < scene.Count(); ++i) tree_.Insert(scene.Rect(i), DataOf(i));
    }

    // Stands where the collision spaces' dirty-list flush will run.
    void Flush(const Scene& scene)
    {
        for (int i : scene.Movers()) {
            if (tree_.Remove(scene.Previous(i), DataOf(i)))
                tree_.Remove(CCollisionTree::NodeCover(tree_.Root()), DataOf(i));
            tree_.Insert(scene.Rect(i), DataOf(i));
        }
    }

    void FindPairs(const Scene& scene, PairSink* sink)
    {
        Search search{&scene, sink, 0};
        for (int i : scene.Movers()) {
            search.self = i;
            const CollisionRect& r = scene.Rect(i);
            tree_.Search(r.minX, r.minY, r.maxX, r.maxY, Candidate, &search);
        }
    }

private:
    struct Search {
        const Scene* scene;
        PairSink* sink;
        int self;
    };

    static bool Candidate(void* data, void* context)
    {
        auto* s = static_cast<Search*>(context);
        const int other = IndexOf(data);
        if (s->scene->Counts(s->self, other) && s->scene->Confirm(s->self, other)) s->sink->Add(s->self, other);
        return true;
    }

    CCollisionTree tree_;
};

b2AABB AabbOf(const CollisionRect& r) { return {{r.minX, r.minY}, {r.maxX, r.maxY}}; }

class Box2DPhase {
public:
    explicit Box2DPhase(const Scene& scene)
    {
        for (int i = 0; i < scene.Count(); ++i)
            proxies_.push_back(broadPhase_.CreateProxy(AabbOf(scene.Rect(i)), DataOf(i)));
    }

    void Flush(const Scene& scene)
    {
        for (int i : scene.Movers()) {
            const int32 proxy = proxies_[static_cast<size_t>(i)];
            const b2AABB before = broadPhase_.GetFatAABB(proxy);
            broadPhase_.MoveProxy(proxy, AabbOf(scene.Rect(i)), b2Vec2(scene.Vx(i), scene.Vy(i)));
            // A box still inside its fat box is not queried unless touched,
            // and its pairs are wanted every frame like the others'.
            const b2AABB& after = broadPhase_.GetFatAABB(proxy);
            if (before.lowerBound == after.lowerBound && before.upperBound == after.upperBound)
                broadPhase_.TouchProxy(proxy);
        }
    }

    void FindPairs(const Scene& scene, PairSink* sink)
    {
        Callback callback{&scene, sink};
        broadPhase_.UpdatePairs(&callback);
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

    b2BroadPhase broadPhase_;
    std::vector<int32> proxies_;
};

class BruteForcePhase {
public:
    explicit BruteForcePhase(const Scene&) {}
    void Flush(const Scene&) {}

    void FindPairs(const Scene& scene, PairSink* sink)
    {
        for (int i : scene.Movers())
            for (int j = 0; j < scene.Count(); ++j)
                if (scene.Counts(i, j) && scene.Confirm(i, j)) sink->Add(i, j);
    }
};

template <class Phase>
void Frame(Scene& scene, Phase& phase, PairSink* sink)
{
    scene.Step();
    phase.Flush(scene);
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

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int moving : kMovingPercents)
        for (int n : kSizes) b->Args({n, moving});
    b->ArgNames({"boxes", "moving%"})->Unit(benchmark::kMillisecond);
}
BENCHMARK_TEMPLATE(BM_Frames, TreePhase)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Frames, Box2DPhase)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Frames, BruteForcePhase)->Apply(Sizes);

// The sorted, distinct pairs of the third frame.
template <class Phase>
std::vector<Pair> PairsOfThirdFrame(int count, int movingPercent)
{
    Scene scene(count, movingPercent);
    Phase phase(scene);
    PairSink ignored;
    for (int i = 0; i < 2; ++i) Frame(scene, phase, &ignored);
    std::vector<Pair> pairs;
    PairSink sink{&pairs};
    Frame(scene, phase, &sink);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

bool PairSetsAgree()
{
    bool agree = true;
    for (int moving : kMovingPercents)
        for (int n : kSizes) {
            const std::vector<Pair> tree = PairsOfThirdFrame<TreePhase>(n, moving);
            const std::vector<Pair> box2d = PairsOfThirdFrame<Box2DPhase>(n, moving);
            const std::vector<Pair> brute = PairsOfThirdFrame<BruteForcePhase>(n, moving);
            const bool same = tree == brute && box2d == brute;
            printf("pairs, %d boxes, %d%% moving: tree %zu, Box2D %zu, brute force %zu: %s\n", n, moving, tree.size(),
                   box2d.size(), brute.size(), same ? "agree" : "DIFFER");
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
