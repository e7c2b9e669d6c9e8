// Instances on paths: random walks against the float32 model in tools/,
// the end actions with End Of Path, a scale of 0 at speed 0, and the
// messages of path_start and path_end.
#include "EventFixture.h"

#include "startup/Path.h"
#include "world/InstancePathBuiltins.h"
#include "support/PythonCheck.h"
#include "world/InstanceBuiltins.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace event_test {
namespace instance_path_test {
namespace {

constexpr int32_t kEndOfPath = 8;

// Only kBase gets an End Of Path event, which says "end"; tests that watch for the event make
// kBase instances, the others kLoner.
class InstancePath : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        InitInstanceFunctions();
        On(kBase, EVENT_OTHER, kEndOfPath, SayText("end"));
        Inherit();
    }
    void TearDown() override
    {
        // The path table outlives a test, so it is emptied here. The last test needs its paths at
        // 0, 1 and 2 and a table size of 3 in the message.
        Path_FreeAll();
        EventTest::TearDown();
    }

    // A straight open path of the points (speed factor 100).
    static int32_t Straight(std::initializer_list<std::pair<float, float>> points)
    {
        const int32_t index = Path_Add();
        CPath* path = Path_Get(index);
        path->kind = 0;
        path->closed = false;
        int32_t n = 0;
        // Inserting at n++ appends, so the path runs through the points in the order they are
        // listed.
        for (const auto& [x, y] : points) path->InsertPoint(n++, x, y, 100);
        return index;
    }
};

// Nine significant digits are enough to bring a float32 back from text exactly, so the model
// starts from the same bits. The leading space separates the fields.
void Put(std::ofstream& out, float v)
{
    char text[32];
    snprintf(text, sizeof text, " %.9g", static_cast<double>(v));
    out << text;
}

TEST_F(InstancePath, RandomWalksEqualTheFloat32Model)
{
    // A fixed seed repeats the same walks on each run with one standard library. Adding, dropping
    // or reordering a draw changes all the values drawn after it.
    std::mt19937 random(44);
    std::uniform_real_distribution<float> coordinate(-300, 300), pointSpeed(20, 200), speed(-8, 8),
        scale(0.25f, 2), angle(0, 360);
    const std::string file = PythonCheckFile("ravlin-path-walks.txt");
    std::ofstream out(file);
    for (int32_t n = 0; n < 200; ++n) {
        const int32_t index = Path_Add();
        CPath* path = Path_Get(index);
        path->kind = static_cast<int32_t>(random() % 2);
        path->closed = random() % 2 == 0;
        path->precision = static_cast<int32_t>(random() % 9);
        out << path->kind << ' ' << path->closed << ' ' << path->precision;
        const int32_t points = 2 + static_cast<int32_t>(random() % 7);
        for (int32_t k = 0; k < points; ++k) {
            // Points 0, 3 and 6 keep the speed factor 100, the others get a random one.
            const float x = coordinate(random), y = coordinate(random), s = k % 3 ? pointSpeed(random) : 100;
            path->InsertPoint(k, x, y, s);
            Put(out, x), Put(out, y), Put(out, s);
        }
        // Every tenth walk stands still, and every fifteenth has its scale below 0.
        const float x = coordinate(random), y = coordinate(random);
        // Of the 200 walks 20 have speed 0 and 14 have scale -1; multiples of 30 have both. A
        // fixed value makes no draw, so the random sequence shifts there.
        const float walkSpeed = n % 10 == 0 ? 0 : speed(random), walkScale = n % 15 == 0 ? -1 : scale(random);
        const float orientation = angle(random);
        const bool relative = random() % 2 == 0;
        // 7 stands for the values outside 0 to 3, which the next test expects to stop like 0.
        const int32_t endActions[] = {0, 1, 2, 3, 7};
        const int32_t endAction = endActions[random() % 5];
        // One line per walk: kind, closed and precision, then x, y and speed of each point; after
        // the bar the arguments of the start; after the colon 150 triples of x, y and whether the
        // step ended the path.
        out << " |";
        Put(out, x), Put(out, y), Put(out, walkSpeed), Put(out, walkScale), Put(out, orientation);
        out << ' ' << relative << ' ' << endAction << " :";
        CInstance* i = Make(kLoner);
        i->SetPosition(x, y);
        i->StartPath(index, walkSpeed, walkScale, orientation, relative, endAction);
        for (int32_t step = 0; step < 150; ++step) {
            const bool ended = i->StepPath();
            Put(out, i->m_x), Put(out, i->m_y), Put(out, ended ? 1.0f : 0.0f);
        }
        out << '\n';
    }
    // Closing flushes the text; without it the script could read a file whose last lines are
    // missing.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tools/pathstep.py", file, 200));
    std::remove(file.c_str());
}

// With a start at x 10, restart ends at 10 + 8 * 4 = 42. Continue has moved on by two whole paths,
// 10 + 600 + 32 = 642. Reverse is back at the start on step 152 and then goes 8 steps forward, to
// 42 again.
TEST_F(InstancePath, EndActionsAtTheEndsOfA300LongPath)
{
    const int32_t path = Straight({{10, 50}, {310, 50}});
    struct Case {
        const char* name;
        int32_t endAction;
        float x;                       // after 160 steps
        int32_t pathIndex;             // after 160 steps
        std::vector<int32_t> endSteps;  // the steps with End Of Path
    };
    // 4 / 300 of the way a step reaches the far end (in floats) on the
    // 76th step; 160 steps reach an end twice and go 8 steps on.
    const Case cases[] = {
        {"stop", 0, 310, -1, {76}},
        {"restart", 1, 42, 0, {76, 152}},
        {"continue", 2, 642, 0, {76, 152}},
        {"reverse", 3, 42, 0, {76, 152}},
        {"any other", 7, 310, -1, {76}},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(kBase);
        i->StartPath(path, 4, 1, 0, false, c.endAction);
        std::vector<int32_t> endSteps;
        for (int32_t step = 1; step <= 160; ++step) {
            Instance_StepMotionAll(true);
            // The step lists hold only if Said clears the text it returns; otherwise each step
            // after the 76th would be listed too.
            if (!Said().empty()) endSteps.push_back(step);
            if (step == 76 && c.endAction == 3) {
                EXPECT_EQ(-4.0f, i->m_path->speed) << "turns at the end";
            }
        }
        // The position adds up rounded steps, so x gets a tolerance; y is 50 at both points and is
        // compared exactly.
        EXPECT_NEAR(c.x, i->m_x, 1e-3) << c.name;
        EXPECT_EQ(50.0f, i->m_y) << c.name;
        EXPECT_EQ(c.pathIndex, i->m_path->pathIndex) << c.name;
        if (c.pathIndex < 0) {
            EXPECT_EQ(1.0f, i->m_path->position) << c.name;
        }
        // Reverse has changed the sign twice by now, so it too reads 4; stopping leaves the speed
        // as it was.
        EXPECT_EQ(4.0f, i->m_path->speed) << c.name;
        EXPECT_EQ(c.endSteps, endSteps) << c.name;
        // The motion step moves all instances. A restarting one left over would reach its third
        // end on its 228th step, which is step 68 of the next case, and add a false entry there.
        Instance_Destroy(i);
        Room_SweepDeadInstances(false);
    }
}

TEST_F(InstancePath, ThePathMovesThePositionWhileTheSpeedsReadZeroAndTheDirectionFollows)
{
    const int32_t path = Straight({{0, 0}, {0, -300}});
    CInstance* absolute = Make(kLoner);
    absolute->SetPosition(100, 200);
    // An absolute start jumps to the first point of the path at once, before any step.
    absolute->StartPath(path, 4, 1, 0, false, 0);
    EXPECT_EQ(0.0f, absolute->m_x);
    EXPECT_EQ(0.0f, absolute->m_y);
    CInstance* relative = Make(kLoner);
    relative->SetPosition(100, 200);
    relative->m_speed = 3;
    relative->StartPath(path, 4, 1, 0, true, 0);
    EXPECT_EQ(100.0f, relative->m_x);
    relative->StepPath();
    EXPECT_EQ(100.0f, relative->m_x);
    // One step of 4 up the path from 200 gives 196, as y grows downwards; up is direction 90.
    EXPECT_EQ(196.0f, relative->m_y);
    EXPECT_EQ(0.0f, relative->m_hspeed);
    EXPECT_EQ(0.0f, relative->m_vspeed);
    EXPECT_EQ(0.0f, relative->m_speed);
    EXPECT_EQ(90.0f, relative->m_direction);
}

// A step turns the direction to each velocity component that changed, the
// horizontal first: when both fall to 0 the direction is the one the
// vertical speed alone gave.
TEST_F(InstancePath, AStepTurnsTheDirectionToEachChangedComponentInTurn)
{
    const int32_t up = Straight({{0, 0}, {0, -300}}), right = Straight({{0, 0}, {300, 0}});
    // The velocities are those before the step, the direction is the one after it. Case one: 3, -2
    // first becomes 0, -2, which gives 90, then 0, 0, which has no way and keeps 90. In the last
    // case 0, 5 becomes 4, 5 and then 4, 0, so the direction ends at 0.
    struct Case {
        int32_t path;
        float speed, hspeed, vspeed, direction;
    } cases[] = {
        {up, 0, 3, -2, 90},   // both fall to 0
        {up, 0, 3, 2, 270},   // both fall to 0
        {up, 0, 3, 0, 10},    // only the horizontal falls to 0: no way, the direction stays
        {up, 0, 0, -2, 10},   // only the vertical falls to 0
        {up, 4, 3, 0, 90},    // both change to a way up
        {right, 4, 0, 5, 0},  // both change to a way right
    };
    for (const Case& c : cases) {
        CInstance* i = Make(kLoner);
        i->StartPath(c.path, c.speed, 1, 0, true, 0);
        // Set after StartPath, so the start cannot overwrite them. A direction of 10 matches no
        // axis, so an untouched one shows.
        i->m_hspeed = c.hspeed, i->m_vspeed = c.vspeed, i->m_direction = 10;
        i->StepPath();
        EXPECT_EQ(c.direction, i->m_direction) << c.hspeed << " " << c.vspeed << " at speed " << c.speed;
        EXPECT_EQ(0.0f, i->m_speed);
        EXPECT_EQ(0.0f, i->m_hspeed);
        EXPECT_EQ(0.0f, i->m_vspeed);
    }
}

TEST_F(InstancePath, AnInstanceMadeDuringTheMotionStepGetsNoEndOfPath)
{
    const int32_t path = Straight({{0, 0}, {4, 0}});
    CInstance* i = Make(kBase);
    // A speed of 8 on a path 4 long passes the end in the first step.
    i->StartPath(path, 8, 1, 0, false, 0);
    // A stamp above the current phase marks the instance as made during the step.
    i->m_creationStamp = g_PhaseStamp + 1;
    Instance_StepMotionAll(true);
    // The path did end, so the silence checked next comes from the withheld event and not from a
    // path still running.
    EXPECT_EQ(-1, i->m_path->pathIndex);
    EXPECT_EQ("", Said());
}

TEST_F(InstancePath, AScaleOf0AtSpeed0LeavesThePositionAsItIs)
{
    const int32_t path = Straight({{0, 0}, {100, 0}});
    CInstance* i = Make(kLoner);
    i->StartPath(path, 0, 0, 0, true, 0);
    for (int32_t step = 0; step < 3; ++step) {
        EXPECT_FALSE(i->StepPath());
        // These comparisons also catch a division by the scale of 0, since a NaN equals nothing.
        EXPECT_EQ(0.0f, i->m_path->position);
        EXPECT_EQ(0.0f, i->m_x);
        EXPECT_TRUE(i->ComputeBoundingBox()) << "no invalid bound";
    }
}

TEST_F(InstancePath, StartingAndEndingNeedAnInstanceAndAPathInTheTable)
{
    // Fills indices 0 to 2, so 7 lies outside the table and 1 and 2 are valid.
    for (int32_t n = 0; n < 3; ++n) Straight({{0, 0}, {10, 0}});
    CInstance* i = Make(kLoner);
    // Arguments are pushed last first, so the path index goes on the stack last and is argument 1.
    // The string is a printf format: %d must stay its only percent sign.
    const std::string start = "push.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.i 4\nconv.i.v\npush.i %d\nconv.i.v\n"
                              "call.i path_start {argc=4}\npopz.v\n";
    auto startWith = [&](int32_t index) {
        char text[256];
        snprintf(text, sizeof text, start.c_str(), index);
        return std::string(text);
    };
    EXPECT_NE(std::string::npos,
              Result(startWith(7), InstanceAsObject(i)).find("path_start argument 1 invalid reference to (path) - "
                                                             "requested 7 max is 3"));
    // A refused start may leave no path record at all; that counts as no path.
    EXPECT_EQ(-1, i->m_path ? i->m_path->pathIndex : -1);
    // Path 1 exists, so the error can come only from running on global instead of an instance.
    EXPECT_NE(std::string::npos, Result(startWith(1), global)
                                     .find("path_start :: function cannot be called from outside the scope of an "
                                           "instance"));
    EXPECT_NE(std::string::npos, Result("call.i path_end {argc=0}\npopz.v\n", global)
                                     .find("path_end :: function cannot be called from outside the scope of an "
                                           "instance"));
    EXPECT_EQ("undefined", Result(startWith(2), InstanceAsObject(i)));
    EXPECT_EQ(2, i->m_path->pathIndex);
    EXPECT_EQ("undefined", Result("call.i path_end {argc=0}\npopz.v\n", InstanceAsObject(i)));
    // Ending the path clears its index but keeps the record, which is read here without a null
    // check.
    EXPECT_EQ(-1, i->m_path->pathIndex);
}

}  // namespace
}  // namespace instance_path_test
}  // namespace event_test
