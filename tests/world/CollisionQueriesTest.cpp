// Collision queries: what the shape and place queries find and never find,
// the counts of instances waiting for the upkeep, snapping, bouncing off
// blocked cells, the caller put back after a test, and the errors and
// neutral results of the instance queries.
#include "WorldFixture.h"

#include "support/PythonCheck.h"
#include "core/Error.h"
#include "vm/RefKind.h"
#include "world/CollisionBuiltins.h"
#include "world/InstanceBuiltins.h"
#include "world/CollisionQueries.h"
#include "world/TilemapTests.h"
#include "world/CollisionSpaces.h"
#include "world/InstanceSpriteHooks.h"
#include "PixelSprite.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

namespace collision_queries_test {

namespace {

// Boxes of known size are placed in a room, and the tests compare what the queries return for them
// with answers worked out by hand or by Shapely. The fixture installs a sprite shape whose scale
// is its size, places instances through its helpers, and turns raised script errors into text that
// a test can search. Each test starts with empty trees and no type marked as queried. The list
// fixture near the end adds hooks that record appended ids in one global, so that the list
// functions can be called by name and their finds checked.
class CollisionQueries : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Instance_SpriteHooks().shape = PixelSprite;
        Collision_ClearAllObjectsQueried();
        Collision_ResetTrees();
        Room_Running();
    }
    void TearDown() override
    {
        // The struct test leaves errors suppressed when it ends. Without this line, later tests
        // that expect a raised error would get a quiet neutral result instead.
        g_ErrorState.suppressed = false;
        WorldTest::TearDown();
        Collision_ResetTrees();
        Instance_SpriteHooks().shape = nullptr;
    }

    // A w x h box at (x, y) (16 x 16 unless given).
    CInstance* Put(int32_t objectIndex, float x, float y, float w = 16, float h = 16)
    {
        // The sprite measures one unit at scale 1, so the scale given here is the size: w = 16
        // makes a box 16 units wide.
        CInstance* i = Make(objectIndex);
        i->SetSpriteIndex(0);
        i->m_xScale = w, i->m_yScale = h;
        i->SetPosition(x, y);
        // The previous position is made equal to the current one, so the instance starts at rest
        // instead of seeming to have come from elsewhere.
        i->m_xPrevious = x, i->m_yPrevious = y;
        // The box is computed at once because tests read m_bbox straight after Put, for example
        // when they write it out for the Python checker.
        i->ComputeBoundingBox(true);
        return i;
    }
    CInstance* PutSolid(int32_t objectIndex, float x, float y)
    {
        CInstance* i = Put(objectIndex, x, y);
        // The bit is written directly, with no setter to react to it. The box therefore has to be
        // marked stale and the dirty list flushed before a query can meet the wall.
        i->m_instanceFlags |= INSTANCE_SOLID;
        i->MarkBoxStale();
        Collision_FlushDirty();
        return i;
    }
    CInstance* InSpace(CInstance* i, uint32_t layerBits)
    {
        // Collision_SetLayerFlags takes the whole flag word, so the present flags are merged in.
        // INSTANCE_UI_LAYER alone leads to space 1, together with INSTANCE_GUI_LAYER to space 2,
        // and an instance with neither is in space 0.
        Collision_SetLayerFlags(i, i->m_instanceFlags | INSTANCE_ON_LAYER | layerBits);
        return i;
    }
    // The caller has to release the struct with CScriptObject::Free.
    CScriptObject* Struct() { return CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT); }

    // The message a call raised; "" when it raised nothing.
    static std::string Raised(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const ZAVOZIrorezedu& raised) {
            const RValue* text = raised.m_value.obj ? raised.m_value.obj->FindVariableByName("message") : nullptr;
            // A raised value without a text message still gives "<raised>", so it can't be
            // mistaken for the empty string that means no error.
            return text && RValue_GetKind(text) == RV_STRING && text->str ? text->str->text : "<raised>";
        }
        return "";
    }
};

using Found = std::vector<CInstance*>;

TEST_F(CollisionQueries, WhatTheQueriesFindAndNeverFind)
{
    // With 16-unit boxes, a covers 0 to 16 and b covers 10 to 26 on both axes, so they overlap.
    // The third instance begins at x 200, out of reach until a is tested at x 190, where it would
    // cover 190 to 206.
    CInstance* a = Put(kBase, 0, 0);
    CInstance* b = Put(kBase, 10, 10);
    CInstance* far = Put(kBase, 200, 0);
    // These three loners start at 4, 6 and 8 and so all contain the point (9, 9), but they lie in
    // spaces 1, 2 and 0. Which of them a query returns shows which spaces it looks into.
    CInstance* ui = InSpace(Put(kLoner, 4, 4), INSTANCE_UI_LAYER);
    CInstance* gui = InSpace(Put(kLoner, 6, 6), INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER);
    CInstance* room = Put(kLoner, 8, 8);
    // Collects the finds of a query that is given a list. With nullptr in place of the list, a
    // query hands back a single instance, which the table wraps in braces.
    const auto list = [](const std::function<void(Found*)>& query) {
        Found found;
        query(&found);
        return found;
    };
    // A miss of a single-result query is expected as a vector holding one nullptr, not as an empty
    // vector. Vectors compare in order, so the rows with several finds fix their order too.
    struct Case {
        const char* what;
        Found expected, actual;
    } cases[] = {
        {"place_meeting on its own type at its own position", {b},
         {CInstance::PlaceMeeting(a, 0, 0, kBase, nullptr)}},
        {"... and where it meets nothing else", {nullptr}, {CInstance::PlaceMeeting(a, 100, 0, kBase, nullptr)}},
        {"place_meeting against its own id", {nullptr}, {CInstance::PlaceMeeting(a, 0, 0, a->m_id, nullptr)}},
        {"place_meeting against another's id", {far}, {CInstance::PlaceMeeting(a, 190, 0, far->m_id, nullptr)}},
        {"every meeting, collected", {b}, list([&](Found* f) { CInstance::PlaceMeeting(a, 0, 0, kBase, f); })},
        {"not-me with its own id", {nullptr}, {Collision_Rectangle(a, 0, 0, 4, 4, 0, a->m_id, false, true, nullptr)}},
        {"not-me with its own id, by point", {nullptr}, {Collision_Point(a, 2, 2, a->m_id, false, true, nullptr)}},
        {"its own id without not-me", {a}, {Collision_Rectangle(a, 0, 0, 4, 4, 0, a->m_id, false, false, nullptr)}},
        {"not-me skips it among its type", {b}, {Collision_Point(a, 12, 12, kBase, false, true, nullptr)}},
        {"a point sees every space", {ui, gui, room},
         list([&](Found* f) { Collision_Point(nullptr, 9, 9, kLoner, false, false, f); })},
        {"an ellipse sees every space", {ui, gui, room},
         list([&](Found* f) { Collision_Ellipse(nullptr, 7, 7, 11, 11, kLoner, false, false, f); })},
        {"a rectangle sees its space", {ui},
         list([&](Found* f) { Collision_Rectangle(nullptr, 7, 7, 11, 11, 1, kLoner, false, false, f); })},
        {"a line sees its space", {gui},
         list([&](Found* f) { Collision_Line(nullptr, 7, 7, 11, 11, 2, kLoner, false, false, f); })},
        {"the instance at a position, of its space", {room}, {Collision_InstancePosition(9, 9, 0, kLoner, nullptr)}},
        {"a line from right to left", {far}, {Collision_Line(nullptr, 300, 8, 150, 8, 0, -3, false, false, nullptr)}},
        {"a negative target other than all", {nullptr}, {Collision_Point(nullptr, 2, 2, -1, false, false, nullptr)}},
        {"an object type without instances", {nullptr},
         {Collision_Rectangle(nullptr, 0, 0, 300, 300, 0, kGrandchild, false, false, nullptr)}},
    };
    // The queries already ran while the table was being filled; this loop just compares. A query
    // that disturbed the instances would therefore spoil the rows below its own.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
    // The place tests above tried a at x 100 and x 190, so its coordinate must be back at 0 here.
    EXPECT_EQ(0, a->m_x) << "put back";
}

TEST_F(CollisionQueries, CountsTakeInInstancesChangedIntoTheTypeOrActivatedThisStep)
{
    Put(kBase, 0, 0);
    Put(kChild, 0, 0);
    CInstance* changing = Put(kLoner, 0, 0);
    CInstance* resting = Put(kGrandchild, 0, 0);
    Put(kLoner, 0, 0)->m_instanceFlags |= INSTANCE_DESTROYED;
    resting->Deactivate();
    // The upkeep settles the deactivation first. The counts are then 2 for kBase (the base and the
    // child) and 3 for all instances, the loner that is about to change being the third.
    World_ApplyDeferred();
    EXPECT_EQ(2, Instance_Count(kBase));
    EXPECT_EQ(3, Instance_Count(-3));

    // No upkeep runs between these two calls and the counts below, so the counts have to include
    // instances that still wait to be moved to their new lists.
    changing->ChangeObject(kChild);
    resting->Activate();
    // The four are the base, the child, the changed loner and the woken grandchild. The last three
    // also make up the 3 for kChild.
    EXPECT_EQ(4, Instance_Count(kBase)) << "changed into a descendant, and activated";
    EXPECT_EQ(3, Instance_Count(kChild));
    EXPECT_EQ(0, Instance_Count(kLoner)) << "changed away; the destroyed one never counts";
    World_ApplyDeferred();
    EXPECT_EQ(4, Instance_Count(kBase)) << "the same after the upkeep";
    EXPECT_EQ(1, Instance_Count(changing->m_id));
    // A negative target other than -3 and an index such as 99 count as 0 and raise nothing.
    EXPECT_EQ(0, Instance_Count(-7));
    EXPECT_EQ(0, Instance_Count(99));
}

TEST_F(CollisionQueries, SnappingRoundsToTheGridTiesToEven)
{
    // Both coordinates lie halfway between grid lines: 2.5 goes down to 2 and 3.5 goes up to 4.
    // Rounding halves upward would give 3 for the first.
    CInstance* i = Put(kBase, 2.5f, 3.5f);
    CInstance::MoveSnap(i, 1, 1);
    EXPECT_EQ(2.0f, i->m_x);
    EXPECT_EQ(4.0f, i->m_y);
    i->SetPosition(13, 7);
    // On the y axis 7 / 5 = 1.4 rounds to 1, which gives 5. The grid of 0 on the x axis must be
    // passed over, as it can't be divided by.
    CInstance::MoveSnap(i, 0, 5);
    EXPECT_EQ(13.0f, i->m_x) << "a grid of 0 leaves the coordinate";
    EXPECT_EQ(5.0f, i->m_y);
    CInstance::MoveSnap(i, 10, -5);
    EXPECT_EQ(10.0f, i->m_x);
    EXPECT_EQ(5.0f, i->m_y) << "a negative grid leaves it too";
}

TEST_F(CollisionQueries, PlaceTestsSeeSolidOrAllInstances)
{
    // The solid wall covers x 40 to 56 and the child, which isn't solid, covers y 40 to 56. A
    // mover tested at 30 reaches 46 and so overlaps whichever lies that way: PlaceFree minds just
    // the wall, PlaceEmpty also the child.
    CInstance* mover = Put(kBase, 0, 0);
    PutSolid(kLoner, 40, 0);
    Put(kChild, 0, 40);
    EXPECT_TRUE(CInstance::PlaceFree(mover, 0, 30));
    EXPECT_FALSE(CInstance::PlaceEmpty(mover, 0, 30));
    EXPECT_FALSE(CInstance::PlaceFree(mover, 30, 0));
    EXPECT_TRUE(CInstance::PlaceEmpty(mover, 100, 100));
    EXPECT_TRUE(CInstance::PlaceEmpty(mover, 0, 0)) << "never meets itself";

    // A rollback game takes another path to the answer, so the same two positions are asked again
    // and must give the same results.
    World_SetRollbackGameRunning(true);
    EXPECT_FALSE(CInstance::PlaceFree(mover, 30, 0)) << "the room walked during a rollback game";
    EXPECT_TRUE(CInstance::PlaceFree(mover, 0, 30));
    World_SetRollbackGameRunning(false);
}

// Solid walls in the cells a 16-unit mover at (100, 100) tests when it
// moves by (20, 20): right of it, below it and diagonally.
TEST_F(CollisionQueries, BouncingReversesTheBlockedComponents)
{
    // Bit w selects cells[w], so the order of these values and of the cells below must match:
    // kBelow is 2, which is 1 << 1, and stands for cell 1 at (100, 120).
    enum : int { kRight = 1, kBelow = 2, kDiagonal = 4, kHere = 8 };
    struct Case {
        const char* what;
        int walls;
        float hspeed, vspeed;
        float expectedH, expectedV;
    } cases[] = {
        {"all free", 0, 20, 20, 20, 20},
        {"only the diagonal blocked", kDiagonal, 20, 20, -20, -20},
        {"horizontal free, vertical blocked", kBelow | kDiagonal, 20, 20, 20, -20},
        {"horizontal blocked, vertical free", kRight | kDiagonal, 20, 20, -20, 20},
        {"both blocked", kRight | kBelow, 20, 20, -20, -20},
        {"no hspeed and the horizontal test blocked", kHere, 0, 20, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* mover = Put(kBase, 100, 100);
        std::vector<CInstance*> walls;
        // Cells lie 20 units apart and boxes are 16 wide, which leaves a gap of 4. A wall thus
        // blocks just the one test position it stands on.
        const float cells[][2] = {{120, 100}, {100, 120}, {120, 120}, {100, 100}};
        for (int w = 0; w < 4; ++w)
            if (c.walls & (1 << w)) walls.push_back(PutSolid(kLoner, cells[w][0], cells[w][1]));
        mover->m_hspeed = c.hspeed, mover->m_vspeed = c.vspeed;
        // The speeds above are written straight to the fields, so direction and speed have to be
        // brought in line with them before the bounce.
        mover->UpdateDirectionFromVelocity();
        // The first flag chooses the advanced bounce and the second lets instances that aren't
        // solid block too. Here it is the plain bounce against solid walls.
        CInstance::MoveBounce(mover, false, false);
        EXPECT_EQ(c.expectedH, mover->m_hspeed);
        EXPECT_EQ(c.expectedV, mover->m_vspeed);
        // The y axis points down, so vspeed is negated to get an angle that counts anticlockwise.
        // For (20, 20) atan2 gives -45, and adding 360 before the fmod turns it into 315.
        const float direction = std::atan2(-c.expectedV, c.expectedH) * 180 / 3.1415927f;
        EXPECT_NEAR(std::fmod(direction + 360, 360), mover->m_direction, 1e-3);
        EXPECT_NEAR(std::hypot(c.expectedH, c.expectedV), mover->m_speed, 1e-4);
        // Every row uses the same cells, so a wall or mover left behind would block the rows after
        // it. Flagging them destroyed and emptying the trees gives the next row a free room.
        for (CInstance* w : walls) w->m_instanceFlags |= INSTANCE_DESTROYED;
        mover->m_instanceFlags |= INSTANCE_DESTROYED;
        Collision_ResetTrees();
    }
}

TEST_F(CollisionQueries, AdvancedBouncingTurnsOnlyWhenSomethingBlocks)
{
    CInstance* mover = Put(kBase, 100, 100);
    mover->SetDirection(0);
    mover->m_speed = 20;
    // m_speed is a plain field, so hspeed and vspeed follow from speed and direction only after
    // this call: direction 0 at speed 20 gives an hspeed of 20.
    mover->UpdateVelocityFromDirection();
    CInstance::MoveBounce(mover, true, true);
    EXPECT_EQ(0, mover->m_direction) << "free on both sides of the motion";
    EXPECT_EQ(20, mover->m_hspeed);

    // A wall straight ahead, as blocking on one side as on the other: back.
    Put(kLoner, 120, 60, 16, 96);
    // The wall covers y 60 to 156 and the mover y 100 to 116, so both are centred on y 108.
    // Neither side is freer than the other, which is why the bounce further down gives a full turn
    // to 180.
    CInstance::MoveBounce(mover, true, false);
    EXPECT_EQ(0, mover->m_direction) << "not solid";
    CInstance::MoveBounce(mover, true, true);
    EXPECT_NEAR(180, mover->m_direction, 1e-3);
    EXPECT_NEAR(-20, mover->m_hspeed, 1e-4);
    // Bouncing changes the motion but not the place; the positions it tried are undone.
    EXPECT_EQ(100, mover->m_x);
}

TEST_F(CollisionQueries, ATestPositionThatIsNoNumberPutsTheCallerBackAndRaises)
{
    CInstance* mover = Put(kBase, 10, 20);
    // Made right after the mover, this instance has the next id, which the call below with
    // mover->m_id + 1 relies on.
    Put(kBase, 100, 100);
    // The box is copied before the calls, because each call has to leave the same four edges
    // behind even though it is cut short by an error.
    const float box[4] = {mover->m_bbox[0], mover->m_bbox[1], mover->m_bbox[2], mover->m_bbox[3]};
    const std::function<void()> calls[] = {
        [&] { CInstance::PlaceMeeting(mover, NAN, 0, kBase, nullptr); },
        [&] { CInstance::PlaceMeeting(mover, INFINITY, 0, mover->m_id + 1, nullptr); },
        [&] { CInstance::PlaceEmpty(mover, 0, -INFINITY); },
        [&] { CInstance::PlaceFree(mover, NAN, NAN); },
    };
    for (const auto& call : calls) {
        // Raised gives "" when nothing was raised, and the search for the text then fails the
        // check as well.
        EXPECT_NE(std::string::npos, Raised(call).find("invalid bound"));
        EXPECT_EQ(10, mover->m_x);
        EXPECT_EQ(20, mover->m_y);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(box[k], mover->m_bbox[k]);
        // A stale flag would mean that the caller was moved back but its box was left to be worked
        // out again later.
        EXPECT_FALSE(mover->m_instanceFlags & INSTANCE_BBOX_STALE);
    }
    // The shape queries have no caller to move and answer a coordinate that is no number with
    // nullptr. They are called without Raised, so an error thrown here would fail the test.
    EXPECT_EQ(nullptr, Collision_Point(nullptr, NAN, 5, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, Collision_Rectangle(nullptr, NAN, 0, 1e30f, INFINITY, 0, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, Collision_Line(nullptr, -INFINITY, NAN, 1e30f, 5, 0, -3, false, false, nullptr));
}

TEST_F(CollisionQueries, AStructAsSelfRaisesAndGetsTheNeutralResult)
{
    Put(kBase, 0, 0);
    CScriptObject* s = Struct();
    // The struct is passed off as an instance, so the functions must check what they were given
    // before they use any instance field.
    CInstance* self = ObjectAsInstance(s);
    const std::string message = "current self is not an instance";
    EXPECT_NE(std::string::npos, Raised([&] { CInstance::PlaceMeeting(self, 0, 0, kBase, nullptr); }).find(message));
    EXPECT_NE(std::string::npos, Raised([&] { CInstance::MoveBounce(self, false, true); }).find(message));
    // From here the same misuse no longer throws. The calls return, and g_ErrorState.happened is
    // what remains of the error.
    g_ErrorState.suppressed = true;
    EXPECT_EQ(nullptr, CInstance::PlaceMeeting(self, 0, 0, kBase, nullptr));
    EXPECT_TRUE(CInstance::PlaceEmpty(self, 0, 0));
    EXPECT_TRUE(CInstance::PlaceFree(self, 0, 0));
    // Neither of these two has a result to compare, so what counts is that they return without
    // treating the struct as an instance.
    CInstance::MoveSnap(self, 4, 4);
    CInstance::MoveBounce(self, true, true);
    EXPECT_TRUE(g_ErrorState.happened);
    // The error was expected, so its mark is cleared before it can be taken for a failure
    // elsewhere.
    g_ErrorState.happened = false;
    CScriptObject::Free(s, false);
}

TEST_F(CollisionQueries, WithoutARoomEveryQueryIsNeutral)
{
    // The instance is made while the room still exists; the room is taken away just for the
    // queries.
    CInstance* i = Put(kBase, 0, 0);
    CRoom* room = g_World.room;
    g_World.room = nullptr;
    EXPECT_EQ(nullptr, Collision_Point(nullptr, 1, 1, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, Collision_Rectangle(nullptr, 0, 0, 9, 9, 0, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, Collision_Ellipse(nullptr, 0, 0, 9, 9, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, Collision_Line(nullptr, 0, 0, 9, 9, 0, -3, false, false, nullptr));
    EXPECT_EQ(nullptr, CInstance::PlaceMeeting(i, 0, 0, -3, nullptr));
    EXPECT_TRUE(CInstance::PlaceEmpty(i, 0, 0));
    EXPECT_TRUE(CInstance::PlaceFree(i, 0, 0));
    EXPECT_EQ(0, Instance_Count(-3));
    // The tear-down needs the room again. The checks above are EXPECTs for that reason: an ASSERT
    // would return early and leave the pointer null.
    g_World.room = room;
}

// The ids the list forms appended, in order (list 0 is the only list).
std::vector<int32_t> g_appended;

class CollisionLists : public CollisionQueries {
protected:
    void SetUp() override
    {
        CollisionQueries::SetUp();
        // List looks its functions up by name, so they have to be registered before a test calls
        // it.
        InitInstanceFunctions();
        // The first hook says which lists exist, the second receives what a query appends. It
        // keeps the index inside each reference, which is the id for an instance and the element
        // number for a tilemap.
        Collision_ListHooks() = {[](int32_t list) { return list == 0; },
                                 [](int32_t, const RValue* v) { g_appended.push_back(RefKind_IndexOf(v->i64)); }};
    }
    void TearDown() override
    {
        Collision_ListHooks() = {};
        g_appended.clear();
        CollisionQueries::TearDown();
    }
    // The ids a list form appends for the coordinates (every instance, not
    // precise, not ordered).
    std::vector<int32_t> List(const char* name, std::vector<double> coordinates)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id));
        std::vector<RValue> args;
        for (double c : coordinates) args.push_back(Real(c));
        // These follow the coordinates: target -3 for all instances, then not precise, not-me off,
        // list 0 and not ordered.
        for (double v : {-3.0, 0.0, 0.0, 0.0, 0.0}) args.push_back(Real(v));
        RValue result = Real(0);
        // Emptied before the call, so the count compared below covers the finds of this call
        // alone.
        g_appended.clear();
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        EXPECT_EQ(static_cast<double>(g_appended.size()), result.real);
        return g_appended;
    }
};

void WriteIds(std::ofstream& out, const std::vector<int32_t>& ids)
{
    // Ends a line of the check file, for instance "r 0 0 9 9 : 100001 100002". A shape that met
    // nothing keeps its colon with no ids after it.
    out << " :";
    for (int32_t id : ids) out << ' ' << id;
    out << '\n';
}

// 2,000 upright boxes of 8 to 32 units on whole pixels, and random
// rectangles (at least a unit wide), circles and ellipses (on whole pixels,
// as the ellipse test takes them) and segments.
TEST_F(CollisionLists, TheListFormsFindWhatShapelyFindsIntersecting)
{
    // The fixed seed repeats the same boxes and shapes on every run with the same standard
    // library, so a mismatch can be reproduced.
    std::mt19937 random(47);
    auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const std::string path = PythonCheckFile("collision-lists.txt");
    std::ofstream out(path);
    // Nine significant digits are enough to restore any float exactly, so the checker works with
    // the very box edges that the queries used.
    out.precision(9);
    for (int n = 0; n < 2000; ++n) {
        const CInstance* i = Put(n % 2 ? kBase : kLoner, whole(0, 2000), whole(0, 2000), whole(8, 32), whole(8, 32));
        out << "b " << i->m_id << ' ' << i->m_bbox[0] << ' ' << i->m_bbox[1] << ' ' << i->m_bbox[2] << ' '
            << i->m_bbox[3] << '\n';
    }
    for (int n = 0; n < 3000; ++n) {
        const double x = real(-20, 2040), y = real(-20, 2040), w = real(1, 60), h = real(1, 60);
        // Corners in either order.
        const double r[4] = {x, y, n % 3 ? x + w : x - w, n % 2 ? y + h : y - h};
        // At n = 0 both corners are swapped, at n = 1 neither, at n = 2 just y and at n = 3 just
        // x.
        out << "r " << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3];
        WriteIds(out, List("collision_rectangle_list", {r[0], r[1], r[2], r[3]}));
        const int cx = whole(0, 2040), cy = whole(0, 2040), radius = whole(1, 30);
        // A circle is written as the ellipse in its bounding square, so the checker needs one form
        // for both. Centre (100, 50) with radius 10 becomes "e 90 40 110 60".
        out << "e " << cx - radius << ' ' << cy - radius << ' ' << cx + radius << ' ' << cy + radius;
        WriteIds(out, List("collision_circle_list", {double(cx), double(cy), double(radius)}));
        const int ex = whole(0, 2040), ey = whole(0, 2040), ew = whole(2, 60), eh = whole(2, 60);
        out << "e " << ex << ' ' << ey << ' ' << ex + ew << ' ' << ey + eh;
        WriteIds(out, List("collision_ellipse_list", {double(ex), double(ey), double(ex + ew), double(ey + eh)}));
        const double lx = real(-20, 2040), ly = real(-20, 2040), lx2 = lx + real(-80, 80), ly2 = ly + real(-80, 80);
        out << "l " << lx << ' ' << ly << ' ' << lx2 << ' ' << ly2;
        WriteIds(out, List("collision_line_list", {lx, ly, lx2, ly2}));
    }
    // The file has to be closed first, or the script could read it without the lines still held in
    // the buffer.
    out.close();
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/world/collision_lists_shapely.py " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char printed[512] = "";
    const bool read = fgets(printed, sizeof printed, pipe) != nullptr;
    pclose(pipe);
    int rectangles = 0, ellipses = 0, lines = 0;
    // The script must print "ok" with three counts. Anything else it printed becomes the failure
    // message.
    ASSERT_TRUE(read && std::sscanf(printed, "ok r=%d e=%d l=%d", &rectangles, &ellipses, &lines) == 3) << printed;
    // The loop writes 3,000 rectangles, 6,000 ellipses and 3,000 lines. These floors catch a run
    // in which the script says ok after counting far fewer; ellipses are halved because each round
    // writes two.
    EXPECT_GE(rectangles + ellipses + lines, 10000) << printed;
    EXPECT_GE(std::min({rectangles, ellipses / 2, lines}), 2000) << printed;
}

// Tilemaps 7 and 9 cover everything (7 placed at x 300, 9 at x 50); any
// other element hits nothing.
bool CoversAll(int32_t element) { return element == 7 || element == 9; }

TEST_F(CollisionLists, TilemapTargetsAnswerWithTheirReferences)
{
    TilemapTestHooks& hooks = Tilemap_TestHooks();
    // A copy, while hooks is a reference to the shared set. The last line of the test puts the
    // copy back.
    const TilemapTestHooks saved = hooks;
    hooks.pointPlace = [](float, float, int32_t e, std::vector<RValue>*) { return CoversAll(e); };
    hooks.collisionRect = [](float, float, float, float, int32_t e, bool, bool, std::vector<RValue>*) { return CoversAll(e); };
    // The position matters for the ordered query alone. Whether a tilemap is hit is decided by the
    // two hooks above, so 7 counts as hit although it is placed outside the rectangle.
    hooks.elementPosition = [](int32_t e, float* x, float* y) {
        *x = e == 7 ? 300.0f : 50.0f, *y = 0;
        return true;
    };
    Put(kLoner, 100, 0);
    Put(kLoner, 200, 0);
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id));
        RValue result = Real(0);
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        // The arguments are freed once the call is done, so the code that uses this lambda doesn't
        // free what it passes in.
        for (RValue& a : args) RValue_Free(&a);
        return result;
    };
    auto ref = [](int32_t kind, int32_t index) {
        RValue v = Real(0);
        v.kind = RV_REF, v.i64 = RefKind_MakeHandle(kind, index);
        return v;
    };
    const RValue hit = call("collision_point", {Real(1), Real(1), ref(REFKIND_TILEMAP, 7), Real(0), Real(0)});
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_TILEMAP, 7), hit.i64);
    const RValue miss = call("collision_point", {Real(1), Real(1), ref(REFKIND_TILEMAP, 8), Real(0), Real(0)});
    // A miss is still a reference, of the instance kind with index -4, even though the target was
    // a tilemap.
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_INSTANCE, -4), miss.i64);

    // An array of a tilemap that misses, two that hit and the loners,
    // nearest the rectangle's centre (100, 0) first: the loner there,
    // tilemap 9 at 50, the loner at 200, tilemap 7 at 300.
    RValue targets = Real(0);
    Array_CreateReals(&targets, 0);
    for (RValue element : {ref(REFKIND_TILEMAP, 8), ref(REFKIND_TILEMAP, 7), ref(REFKIND_OBJECT, kLoner),
                           ref(REFKIND_TILEMAP, 9)})
        targets.arr->Push(&element);
    // The final 1 asks for the finds in order of distance, where List passes 0.
    const RValue count = call("collision_rectangle_list",
                              {Real(-50), Real(-50), Real(250), Real(50), targets, Real(0), Real(0), Real(0), Real(1)});
    EXPECT_EQ(4, count.real);
    // Distances from x 100 are 0, 50, 100 and 200. The result follows them and not the order in
    // the array, and mixes instance ids with tilemap numbers.
    EXPECT_EQ((std::vector<int32_t>{100001, 9, 100002, 7}), g_appended);
    hooks = saved;
}

}  // namespace

}  // namespace collision_queries_test
