// The view events of one frame: Outside View and Boundary View for 8 views
// (turned by 0 to 70 degrees) over 10k and 100k instances with 16 x 16
// sprites, all well inside every view so that no event runs and the time is
// the test itself; beside a plain loop doing the same float arithmetic over
// an array of boxes (the floor). Times are per instance, all 16 events.
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"
#include "world/Room.h"

#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kViews = 8;
// A view reaches at least 1,000 from its centre at any angle. Boxes start between 100 and 900 and
// are 16 wide, so their farthest corner is about 588 from (500, 500) and every box stays inside
// all eight views.
constexpr float kCentre = 500, kHalf = 1000;

bool SpriteShape16(int32_t sprite, SpriteShape* out)
{
    // Only sprite 0 exists here, the one that the type and its instances use.
    if (sprite != 0) return false;
    *out = SpriteShape{};
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    out->frameCount = 1;
    return true;
}

// Camera n: a 2000 x 2000 square about (500, 500) turned by 10 n degrees.
void Corners(int32_t camera, float corners[8])
{
    const float a = static_cast<float>(camera) * 10 * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    // The corners go round the square in order, so neighbours share an edge. AreaOf relies on this
    // when it builds its edges.
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = kCentre + kHalf * (signs[k][0] * c - signs[k][1] * s);
        corners[2 * k + 1] = kCentre + kHalf * (signs[k][0] * s + signs[k][1] * c);
    }
}

bool CameraQuad(int32_t camera, float corners[8])
{
    if (camera < 0 || camera >= kViews) return false;
    Corners(camera, corners);
    return true;
}

struct World {
    // Object_Add is given the address of this member, which stays valid because the World is never
    // deleted.
    CObjectType type;
    World()
    {
        VMHarness* vm = WorldBench_Start();
        type.m_index = 0;
        type.m_parentIndex = -1;
        type.m_spriteIndex = 0;
        Object_Add(&type);
        CCodeObject* code = vm->Compile("say", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n");
        // Each view gets one event of each kind, 16 in all, sharing one piece of code that would
        // set hp if an event ran.
        for (int n = 0; n < kViews; ++n) {
            type.AddEvent(EVENT_OTHER, 40 + n, code);
            type.AddEvent(EVENT_OTHER, 50 + n, code);
        }
        // The lists are built after the last AddEvent, so that they can take in all 16 events.
        Event_BuildObjectLists();
        Instance_SpriteHooks().shape = SpriteShape16;
        Room_ViewHooks().cameraQuad = CameraQuad;
    }
};

std::vector<float> Positions(int64_t n)
{
    // The fixed seed gives the engine and the floor loop the same positions for the same n, stored
    // as x, y pairs.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(100, 900);
    std::vector<float> xy(static_cast<size_t>(2 * n));
    for (float& v : xy) v = place(random);
    return xy;
}

void MakeInstances(int64_t n)
{
    static World* world = new World();
    (void)world;
    // The library may call a benchmark several times, so instances of an earlier call are removed
    // first and exactly n remain.
    Instance_DeleteAll();
    CRoom* room = Room_Running();
    room->width = room->height = 1000;
    room->viewsEnabled = true;
    for (int v = 0; v < kViews; ++v) room->views[v].visible = true, room->views[v].camera = v;
    g_NewRoom = ROOM_CHANGE_NONE;
    const std::vector<float> xy = Positions(n);
    for (int64_t i = 0; i < n; ++i) {
        CInstance* instance = Instance_Create(xy[2 * i], xy[2 * i + 1], 100001 + static_cast<int32_t>(i), 0);
        instance->m_spriteIndex = 0;
        // The box depends on the sprite, so it is computed after the sprite is set, and here
        // rather than in the timed loop.
        instance->ComputeBoundingBox();
    }
}

void BM_ViewEvents(benchmark::State& state)
{
    MakeInstances(state.range(0));
    for (auto _ : state) Instance_CheckOtherEvents();
    // One item is an instance with all its 16 event tests, not a single test.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- The floor ------------------------------------------------------------------------------

struct Box {
    float left, top, right, bottom;
};

// A turned view as its upright bounds and four edges. A point p is within an edge when nx * px +
// ny * py <= d, the normals pointing outward.
struct Area {
    float left, top, right, bottom;
    float nx[4], ny[4], d[4];
};

Area AreaOf(int32_t camera)
{
    float c[8];
    Corners(camera, c);
    Area a{};
    // Truncation goes toward zero: at 10 degrees the bounds -658.46 and 1658.46 become -658 and
    // 1658.
    a.left = std::trunc(std::min({c[0], c[2], c[4], c[6]})), a.right = std::trunc(std::max({c[0], c[2], c[4], c[6]}));
    a.top = std::trunc(std::min({c[1], c[3], c[5], c[7]})), a.bottom = std::trunc(std::max({c[1], c[3], c[5], c[7]}));
    for (int k = 0; k < 4; ++k) {
        const float px = c[2 * k], py = c[2 * k + 1];
        // The normal is the edge to the next corner turned by a right angle; the modulo leads
        // corner 3 back to corner 0. It is flipped if the centre lies on its positive side. Its
        // length does not matter, since d scales with it.
        a.nx[k] = c[(2 * k + 3) % 8] - py, a.ny[k] = px - c[(2 * k + 2) % 8];
        if (a.nx[k] * (kCentre - px) + a.ny[k] * (kCentre - py) > 0) a.nx[k] = -a.nx[k], a.ny[k] = -a.ny[k];
        a.d[k] = a.nx[k] * px + a.ny[k] * py;
    }
    return a;
}

bool Outside(const Area& a, const Box& b)
{
    if (b.right < a.left || b.left > a.right || b.bottom < a.top || b.top > a.bottom) return true;
    // Taking the smaller product on each axis picks the box corner deepest inside the edge. If
    // even that one is beyond it, the whole box is.
    for (int k = 0; k < 4; ++k)
        if (std::min(a.nx[k] * b.left, a.nx[k] * b.right) + std::min(a.ny[k] * b.top, a.ny[k] * b.bottom) > a.d[k]) return true;
    return false;
}

bool Inside(const Area& a, const Box& b)
{
    // Here the larger products pick the corner farthest out, so one pass per edge covers all four
    // corners. Touching an edge still counts as inside.
    for (int k = 0; k < 4; ++k)
        if (std::max(a.nx[k] * b.left, a.nx[k] * b.right) + std::max(a.ny[k] * b.top, a.ny[k] * b.bottom) > a.d[k]) return false;
    return true;
}

void BM_Floor_PlainBoxLoop(benchmark::State& state)
{
    const std::vector<float> xy = Positions(state.range(0));
    std::vector<Box> boxes;
    for (size_t i = 0; i < xy.size(); i += 2) boxes.push_back({xy[i], xy[i + 1], xy[i] + 16, xy[i + 1] + 16});
    Area areas[kViews];
    for (int v = 0; v < kViews; ++v) areas[v] = AreaOf(v);
    for (auto _ : state) {
        int64_t fired = 0;
        // One pass per view for Outside View, then one for Boundary View, which is a box neither
        // outside nor inside. With every box inside, no edge loop ends early and fired stays 0.
        for (const Area& a : areas)
            for (const Box& b : boxes) fired += Outside(a, b);
        for (const Area& a : areas)
            for (const Box& b : boxes) fired += !Outside(a, b) && !Inside(a, b);
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ViewEvents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_PlainBoxLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
