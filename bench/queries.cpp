// Collision queries over 10k and 100k instances (8 to 32 units) in an
// 8192 x 8192 room: place_meeting against an object type, the rectangle
// list form over a 64 x 64 region and the line form over 100 units, each
// beside a brute-force loop over the same instances with the same exact
// tests. Before timing, each query's answers are compared with the loop's.
#include "WorldBench.h"

#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/CollisionBuiltins.h"
#include "world/InstanceBuiltins.h"
#include "world/CollisionQueries.h"
#include "world/CollisionSpaces.h"
#include "world/InstanceSpriteHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr float kRoom = 8192;
constexpr int32_t kMover = 0, kTarget = 1;
constexpr int kQueries = 1024;

std::vector<int32_t> g_listed;

// One-pixel sprites: the scale is the box's size.
bool Pixel(int32_t sprite, SpriteShape* out)
{
    if (sprite < 0) return false;
    *out = SpriteShape{};
    out->width = out->height = 1;
    out->frameCount = 1;
    return true;
}

struct Place {
    float x, y;
};

class World {
public:
    static World& Get()
    {
        static World world;
        return world;
    }

    // The room holds exactly `count` targets (made once for the largest).
    void Populate(int count)
    {
        while (static_cast<int>(targets.size()) < count) Add();
        for (size_t n = 0; n < targets.size(); ++n) {
            const bool wanted = static_cast<int>(n) < count;
            CInstance* i = targets[n];
            if (wanted == i->IsLive()) continue;
            if (wanted) i->Activate();
            else i->Deactivate();
        }
        World_ApplyDeferred();
        Collision_RebuildTrees(false);
        CObjectType* type = nullptr;
        Collision_PrepareTarget(kTarget, &type);
        live = std::vector<CInstance*>(targets.begin(), targets.begin() + count);
    }

    CInstance* mover = nullptr;
    std::vector<CInstance*> targets, live;
    std::vector<Place> places;  // query positions, the same for every size
    int32_t rectangleList = -1, line = -1;

private:
    World()
    {
        WorldBench_Start();
        Instance_SpriteHooks().shape = Pixel;
        for (int32_t index : {kMover, kTarget}) {
            auto* o = new CObjectType(index);
            o->m_name = index == kMover ? "o_mover" : "o_target";
            Object_Add(o);
        }
        InitInstanceFunctions();
        Function_Find("collision_rectangle_list", &rectangleList);
        Function_Find("collision_line", &line);
        Collision_ListHooks() = {[](int32_t list) { return list == 0; },
                                 [](int32_t, const RValue* v) { g_listed.push_back(RefKind_IndexOf(v->i64)); }};
        Room_Running();
        mover = Make(kMover, 0, 0, 16, 16);
        std::uniform_real_distribution<float> place(0, kRoom - 100);
        for (int n = 0; n < kQueries; ++n) places.push_back({place(random), place(random)});
    }

    CInstance* Make(int32_t object, float x, float y, float w, float h)
    {
        CInstance* i = Instance_Create(x, y, Instance_NextId(), object);
        i->SetSpriteIndex(0);
        i->m_xScale = w, i->m_yScale = h;
        i->MarkBoxStale();
        return i;
    }

    void Add()
    {
        std::uniform_real_distribution<float> place(0, kRoom - 32), size(8, 32);
        targets.push_back(Make(kTarget, place(random), place(random), size(random), size(random)));
    }

    std::mt19937 random{4711};
};

RValue Real(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// The built-in's arguments for a query at a place: a 64-unit square
// (rectangle list) or a 100-unit segment (line).
int32_t CallAt(int32_t function, const Place& p, RValue& result)
{
    const bool list = function == World::Get().rectangleList;
    const float reach = list ? 64 : 100;
    RValue args[9] = {Real(p.x), Real(p.y), Real(p.x + reach), Real(p.y + reach * 0.3), Real(kTarget),
                      Real(0),   Real(0),   Real(0),           Real(0)};
    g_listed.clear();
    Function_Call(function, result, nullptr, nullptr, list ? 9 : 7, args);
    return list ? static_cast<int32_t>(result.real) : RefKind_IndexOf(result.i64);
}

// The loops the queries are measured against: every live target tested.
CInstance* BruteMeeting(const Place& p)
{
    CInstance* mover = World::Get().mover;
    mover->SetPosition(p.x, p.y);
    CInstance* found = nullptr;
    for (CInstance* i : World::Get().live)
        if (i->CollisionInstance(mover, true)) {
            found = i;
            break;
        }
    mover->SetPosition(0, 0);
    return found;
}

int32_t BruteRectangle(const Place& p)
{
    int32_t count = 0;
    for (CInstance* i : World::Get().live) count += i->CollisionRectangle(p.x, p.y, p.x + 64, p.y + 19.2f, false);
    return count;
}

int32_t BruteLine(const Place& p)
{
    for (CInstance* i : World::Get().live)
        if (i->CollisionLine(p.x, p.y, p.x + 100, p.y + 30, false)) return i->m_id;
    return -4;
}

// Found and missed alike, the query and the loop agree (the line: both
// find something or neither; which one is the tree's order).
void CrossCheck(int count)
{
    World& w = World::Get();
    RValue result = Real(0);
    for (const Place& p : w.places) {
        const bool meets = CInstance::PlaceMeeting(w.mover, p.x, p.y, kTarget, nullptr) != nullptr;
        const bool lineHits = CallAt(w.line, p, result) != -4;
        if (meets != (BruteMeeting(p) != nullptr) || CallAt(w.rectangleList, p, result) != BruteRectangle(p) ||
            lineHits != (BruteLine(p) != -4)) {
            std::fprintf(stderr, "queries and loops disagree at (%g, %g) with %d instances\n", p.x, p.y, count);
            std::exit(1);
        }
    }
}

void Setup(int count)
{
    static std::vector<int> checked;
    World::Get().Populate(count);
    if (std::find(checked.begin(), checked.end(), count) != checked.end()) return;
    CrossCheck(count);
    checked.push_back(count);
}

template <class Query>
void Run(benchmark::State& state, Query query)
{
    Setup(static_cast<int>(state.range(0)));
    const std::vector<Place>& places = World::Get().places;
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(places[n]));
        n = (n + 1) % places.size();
    }
}

void BM_PlaceMeeting(benchmark::State& state)
{
    Run(state, [](const Place& p) { return CInstance::PlaceMeeting(World::Get().mover, p.x, p.y, kTarget, nullptr); });
}
void BM_PlaceMeetingBrute(benchmark::State& state) { Run(state, BruteMeeting); }

void BM_RectangleList(benchmark::State& state)
{
    RValue result = Real(0);
    Run(state, [&result](const Place& p) { return CallAt(World::Get().rectangleList, p, result); });
}
void BM_RectangleListBrute(benchmark::State& state) { Run(state, BruteRectangle); }

void BM_Line(benchmark::State& state)
{
    RValue result = Real(0);
    Run(state, [&result](const Place& p) { return CallAt(World::Get().line, p, result); });
}
void BM_LineBrute(benchmark::State& state) { Run(state, BruteLine); }

#define QUERY_BENCH(name) BENCHMARK(name)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
QUERY_BENCH(BM_PlaceMeeting);
QUERY_BENCH(BM_PlaceMeetingBrute);
QUERY_BENCH(BM_RectangleList);
QUERY_BENCH(BM_RectangleListBrute);
QUERY_BENCH(BM_Line);
QUERY_BENCH(BM_LineBrute);

}  // namespace

BENCHMARK_MAIN();
