// The per-instance steps of one update at 100k instances: previous
// position and image index (a sprite of eight frames at image_speed 0.5),
// motion (half of them with speed, friction and gravity) and paths (a tenth
// on a looping path), through MainLoop_Update over an object without
// events, beside a plain C++ loop doing the same arithmetic over a flat
// array of records (the floor). Times are per instance.
#include "startup/GameSpeed.h"
#include "startup/Path.h"
#include "world/EventLists.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"

#include "MedianSummary.h"
#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Times the engine's update over animated, moving and path-following instances, and a hand-written
// imitation over flat records, then prints the ratio of the two. MakeInstances fills the room
// through the engine's calls, and one iteration is one MainLoop_Update; the floor gives its
// records the same positions and settings and steps them in two passes. The mix of instances is
// written out on both sides, so a change to one has to be repeated in the other or the ratio loses
// its meaning.
constexpr int32_t kFrames = 8;
constexpr float kImageSpeed = 0.5f;
constexpr float kSpeed = 3, kFriction = 0.01f, kGravity = 0.02f;
constexpr float kPathSpeed = 2;

// Answers for sprite 0 alone, the index World gives its object type; for other sprites it returns
// false and leaves the output untouched.
bool EightFrames(int32_t sprite, SpriteShape* out)
{
    if (sprite != 0) return false;
    *out = SpriteShape{};
    out->width = out->height = 16;
    out->bboxRight = out->bboxBottom = 15;
    out->frameCount = kFrames;
    out->playbackSpeed = 1;
    out->playbackSpeedType = 1;
    return true;
}

// A closed square of four straight sides.
int32_t SquarePath()
{
    const int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    path->kind = 0;
    // Only the four corners are inserted; closing the path supplies the side from (0, 200) back to
    // (0, 0), for a perimeter of 800.
    path->closed = true;
    const float corners[4][2] = {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
    for (int32_t n = 0; n < 4; ++n) path->InsertPoint(n, corners[n][0], corners[n][1], 100);
    return index;
}

struct World {
    CObjectType type;
    int32_t path;
    World()
    {
        WorldBench_Start();
        type.m_index = 0;
        type.m_parentIndex = -1;
        type.m_spriteIndex = 0;
        Object_Add(&type);
        Event_BuildObjectLists();
        Instance_SpriteHooks().shape = EightFrames;
        GameSpeed_Set(60);
        path = SquarePath();
    }
};

// Every instance animates; odd ones move with friction and gravity, every
// tenth follows the path (restarting at its end).
void MakeInstances(int64_t n)
{
    // Object_Add is handed the address of a member of World, so the object is kept on the heap and
    // never deleted.
    static World* world = new World();
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; without this the instances of earlier calls would add up.
    Instance_DeleteAll();
    CRoom* room = Room_Running();
    room->width = 100000, room->height = 100000;
    g_NewRoom = ROOM_CHANGE_NONE;
    for (int64_t k = 0; k < n; ++k) {
        // A grid of 1000 per row, 50 apart: k = 1234 lands at (11700, 50). At 100k instances the
        // largest coordinates are 49950 and 4950, well inside the room.
        const float x = static_cast<float>(k % 1000) * 50, y = static_cast<float>(k / 1000) * 50;
        CInstance* i = Instance_Create(x, y, 100001 + static_cast<int32_t>(k), 0);
        i->m_imageSpeed = kImageSpeed;
        // Multiples of ten are even, so the two branches never compete: a tenth follow the path,
        // half move, and the remaining four tenths only animate.
        if (k % 10 == 0) {
            i->StartPath(world->path, kPathSpeed, 1, 0, true, 1);
        } else if (k % 2 == 1) {
            i->m_speed = kSpeed;
            i->SetDirection(static_cast<float>(k % 360));
            i->m_friction = kFriction;
            i->m_gravity = kGravity;
        }
    }
}

void BM_InstanceSteps(benchmark::State& state)
{
    MakeInstances(state.range(0));
    MainLoop_Update();  // the first update computes every box: not a step
    for (auto _ : state) MainLoop_Update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- The floor: the same arithmetic over a flat array of records -----------------------------

struct Record {
    // Velocity is held twice, as direction with speed and as hspeed with vspeed. Whoever changes
    // one form has to refresh the other, through Velocity or Direction. A negative path means
    // none.
    float x, y, xPrevious, yPrevious;
    float imageIndex, imageSpeed;
    float direction, speed, friction, gravity, gravityDirection, hspeed, vspeed;
    float pathPosition, pathSpeed, xOrigin, yOrigin;
    int32_t path;
};

// Angles run counterclockwise while y grows downward, hence the minus sign: direction 90 at speed
// 3 gives a vspeed of -3.
void Velocity(Record& r)
{
    const float d = r.direction * kWorldPi / 180.0f;
    r.hspeed = std::cos(d) * r.speed;
    r.vspeed = -std::sin(d) * r.speed;
}

void Direction(Record& r)
{
    const float d = std::atan2(r.vspeed, r.hspeed) * 180.0f / kWorldPi;
    // Turns atan2's range of -180 to 180 into 0 to 360 with the sign flipped: a vspeed of 3 alone
    // gives d = 90 and direction 270, and -3 gives d = -90 and direction 90.
    r.direction = d <= 0 ? -d : 360.0f - d;
    r.speed = std::sqrt(r.hspeed * r.hspeed + r.vspeed * r.vspeed);
}

void StepRecordPath(Record& r, const CPath& path, float xStart, float yStart)
{
    float x, y, pointSpeed;
    path.GetPosition(r.pathPosition, &x, &y, &pointSpeed);
    // With a point speed of 100, a path speed of 2 and a length of 800, each step adds 100 / 100 *
    // 2 / 800 = 0.0025, so a lap takes about 400 steps. The clamp drops any overshoot, and the
    // next line restarts at 0.
    r.pathPosition = std::clamp(r.pathPosition + pointSpeed / 100.0f * r.pathSpeed / path.length, 0.0f, 1.0f);
    if (r.pathPosition == 1) r.pathPosition = 0;
    // The first lookup served only for the point speed; this one gives the place after the
    // advance.
    path.GetPosition(r.pathPosition, &x, &y, &pointSpeed);
    // The path is shifted so that its start lies on the record's origin: with origin (500, 0), a
    // point 2 to the right of the start becomes (502, 0).
    const float nx = x - xStart + r.xOrigin, ny = y - yStart + r.yOrigin;
    r.hspeed = nx - r.x, r.vspeed = ny - r.y;
    Direction(r);
    // The displacement was stored as a speed only to derive the direction. It is cleared because
    // StepRecord still adds hspeed and vspeed afterwards, which would move the record twice.
    r.speed = 0, r.hspeed = 0, r.vspeed = 0;
    r.x = nx, r.y = ny;
}

void StepRecord(Record& r, const CPath& path, float xStart, float yStart)
{
    r.imageIndex += r.imageSpeed;
    // One subtraction is enough because the image speed of 0.5 is far below the 8 frames; a full
    // cycle takes 16 steps.
    if (r.imageIndex >= kFrames) r.imageIndex -= kFrames;
    if (r.friction != 0) {
        // Friction never turns the speed negative. The components are rebuilt from the reduced
        // speed before gravity adds to them, so the order of these two blocks matters.
        r.speed = std::max(r.speed - r.friction, 0.0f);
        Velocity(r);
    }
    if (r.gravity != 0) {
        const float g = r.gravityDirection * kWorldPi / 180.0f;
        r.hspeed += std::cos(g) * r.gravity;
        r.vspeed -= std::sin(g) * r.gravity;
        Direction(r);
    }
    if (r.path >= 0) StepRecordPath(r, path, xStart, yStart);
    r.x += r.hspeed, r.y += r.vspeed;
}

void BM_Floor_FlatRecords(benchmark::State& state)
{
    // Supplies the path index, so this benchmark also works when it is run by itself.
    static World* world = new World();
    const CPath& path = *Path_Get(world->path);
    float xStart, yStart, s;
    path.GetPosition(0, &xStart, &yStart, &s);
    std::vector<Record> records(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < records.size(); ++k) {
        Record& r = records[k];
        r = Record{};
        r.x = static_cast<float>(k % 1000) * 50, r.y = static_cast<float>(k / 1000) * 50;
        // Direction 270 makes gravity add to vspeed, which pulls the records down the screen.
        r.imageSpeed = kImageSpeed, r.gravityDirection = 270, r.path = -1;
        if (k % 10 == 0) {
            r.path = world->path, r.pathSpeed = kPathSpeed, r.xOrigin = r.x, r.yOrigin = r.y;
        } else if (k % 2 == 1) {
            r.speed = kSpeed, r.direction = static_cast<float>(k % 360), r.friction = kFriction, r.gravity = kGravity;
            Velocity(r);
        }
    }
    for (auto _ : state) {
        // A pass of its own: the previous positions of all records are saved before any record
        // moves.
        for (Record& r : records) r.xPrevious = r.x, r.yPrevious = r.y;
        for (Record& r : records) StepRecord(r, path, xStart, yStart);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// The argument becomes part of the reported name, BM_InstanceSteps/100000, which main passes to
// PrintRatio as text; change them together.
BENCHMARK(BM_InstanceSteps)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_FlatRecords)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    // The ratio needs the results of both benchmarks, so it is printed after the run, from the
    // reporter that received them.
    reporter.PrintRatio("Instance steps at 100k (one update)", "BM_InstanceSteps/100000", "BM_Floor_FlatRecords/100000", 2,
                        "us");
    benchmark::Shutdown();
    return 0;
}
