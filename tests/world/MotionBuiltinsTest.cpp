// The motion built-ins through their registered handlers: contact and
// outside moves, snapping and motion, move_and_collide's slides and
// limits, distances, wrapping, seeded random placement and the handle
// forms of the place tests.
#include "WorldFixture.h"

#include "../vm/RaiseCapture.h"
#include "core/Random.h"
#include "core/ScriptArray.h"
#include "vm/RefKind.h"
#include "world/CollisionSpaces.h"
#include "world/InstanceBuiltins.h"
#include "world/InstanceSpriteHooks.h"
#include "PixelSprite.h"

#include <gmock/gmock.h>

#include <set>

namespace motion_builtins_test {

namespace {

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }
RValue Handle(int32_t kind, int32_t index)
{
    RValue v{{0.0}, 0, RV_REF};
    v.i64 = RefKind_MakeHandle(kind, index);
    return v;
}

// Each built-in is looked up by name and run through Function_Call, and its result stays in
// results until TearDown, because an array result has to outlive the call while a test reads it.
class MotionBuiltins : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Instance_SpriteHooks().shape = PixelSprite;
        Collision_ClearAllObjectsQueried();
        Collision_ResetTrees();
        room = Room_Running();
        InitInstanceFunctions();
    }
    void TearDown() override
    {
        // Releases what the tests collected before the base fixture takes the world down. The
        // sprite hook goes back to null at the end, so a later fixture does not pick up
        // PixelSprite.
        for (RValue& v : results) RValue_Free(&v);
        WorldTest::TearDown();
        Collision_ResetTrees();
        Instance_SpriteHooks().shape = nullptr;
    }

    // A w x h box at (x, y).
    CInstance* Put(int32_t objectIndex, float x, float y, float w = 16, float h = 16, bool solid = false)
    {
        CInstance* i = Make(objectIndex);
        i->SetSpriteIndex(0);
        // The size goes in as a scale, so w x h is a size in pixels only for a sprite of one
        // pixel. The box is computed once scale, position and solid flag are set, and the flush
        // comes last so that collision queries see the finished box.
        i->m_xScale = w, i->m_yScale = h;
        i->SetPosition(x, y);
        if (solid) i->m_instanceFlags |= INSTANCE_SOLID;
        i->ComputeBoundingBox(true);
        Collision_FlushDirty();
        return i;
    }
    CInstance* Wall(float x, float y, float w = 16, float h = 16) { return Put(kLoner, x, y, w, h, true); }

    // The instance is passed as both self and other, and is null in the tests for errors. The
    // reference points into results, whose elements can move at the next push_back, so read it
    // before calling again.
    const RValue& Call(const char* name, std::vector<RValue> args, CInstance* self)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result{{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, self, self, static_cast<int32_t>(args.size()), args.data());
        results.push_back(result);
        return results.back();
    }
    // Takes the number field without looking at the kind, so it suits only built-ins that return a
    // number.
    double Real(const char* name, std::vector<RValue> args, CInstance* self)
    {
        return Call(name, std::move(args), self).real;
    }
    // The ids of the instance references in an array result.
    std::vector<int32_t> Ids(const RValue& v)
    {
        EXPECT_EQ(RV_ARRAY, RValue_GetKind(&v));
        std::vector<int32_t> ids;
        // An element's i64 packs kind and index together; the index alone is kept so it can be
        // compared with m_id.
        for (int32_t n = 0; n < v.arr->length; ++n) ids.push_back(RefKind_IndexOf(v.arr->items[n].i64));
        return ids;
    }
    static std::pair<float, float> At(const CInstance* i) { return {i->m_x, i->m_y}; }

    CRoom* room = nullptr;
    std::vector<RValue> results;
};

using Position = std::pair<float, float>;

TEST_F(MotionBuiltins, ContactAndOutsideMoves)
{
    Wall(2000, 0);
    Wall(100, 100, 32, 16);
    CInstance* far = Put(kBase, 0, 0);
    CInstance* near = Put(kBase, 1950, 0);
    CInstance* inside = Put(kBase, 104, 100);
    CInstance* free = Put(kBase, 0, 300);
    // A maxDist of 0 or less means the limit of 1000 steps: far stops at 1000 with -1, while near,
    // given 0, still covers the 34 units to 1984, where its 16 wide box meets the wall at 2000.
    struct Case {
        const char* name;
        CInstance* mover;
        double direction, maxDist;
        Position expected;
    } cases[] = {
        {"move_contact_solid", far, 0, -1, {1000, 0}},  // 1000 unit steps, the wall 2000 away
        {"move_contact_solid", near, 0, 0, {1984, 0}},  // stops touching it
        {"move_contact_all", inside, 0, 50, {104, 100}},  // a blocked start does nothing
        {"move_outside_all", free, 90, 50, {0, 300}},     // a free start does nothing
        {"move_outside_solid", inside, 90, 50, {104, 84}},
    };
    // The rows run in order on shared movers. inside has to come through the blocked contact move
    // unmoved, since its last row starts from (104, 100) and goes up 16 steps until its bottom
    // edge rests on the wall's top at 100.
    for (const Case& c : cases) {
        Call(c.name, {Num(c.direction), Num(c.maxDist)}, c.mover);
        EXPECT_EQ(c.expected, At(c.mover)) << c.name;
    }
    // One unit past the resting place already overlaps the wall, so 1984 was the last free
    // position.
    EXPECT_FALSE(CInstance::PlaceFree(near, 1985, 0));
}

TEST_F(MotionBuiltins, SnappingAndMotion)
{
    CInstance* i = Put(kBase, 32.0005f, 48);
    // A grid size of 0 leaves that axis unchecked. With 16 the x of 32.0005 still counts as
    // snapped, so a small tolerance applies; with 32 the y of 48 lies halfway between two lines
    // and fails.
    EXPECT_EQ(1.0, Real("place_snapped", {Num(0), Num(0)}, i));
    EXPECT_EQ(1.0, Real("place_snapped", {Num(16), Num(16)}, i));
    EXPECT_EQ(0.0, Real("place_snapped", {Num(16), Num(32)}, i));
    // 32.0005 rounds to the nearest multiple of 10, which is 30, and the size of 0 leaves y at 48.
    Call("move_snap", {Num(10), Num(0)}, i);
    EXPECT_EQ(Position(30, 48), At(i));

    Call("motion_set", {Num(-270), Num(2)}, i);  // 90: straight up
    EXPECT_EQ(90.0f, i->m_direction);
    EXPECT_EQ(-2.0f, i->m_vspeed);
    // Towards the own position: no velocity, then the speed along the old direction.
    Call("move_towards_point", {Num(30), Num(48), Num(0)}, i);
    EXPECT_EQ(0.0f, i->m_hspeed);
    EXPECT_EQ(0.0f, i->m_vspeed);
    Call("move_towards_point", {Num(30), Num(48), Num(3)}, i);
    EXPECT_EQ(0.0f, i->m_hspeed);
    EXPECT_EQ(-3.0f, i->m_vspeed);
    // The target is 4 right and 3 down, a distance of 5, so a speed of 10 doubles both parts to 8
    // and 6. Positive vspeed is downwards.
    Call("move_towards_point", {Num(34), Num(51), Num(10)}, i);
    EXPECT_EQ(8.0f, i->m_hspeed);
    EXPECT_EQ(6.0f, i->m_vspeed);
    Call("motion_set", {Num(0), Num(4)}, i);
    // Adds two vectors of length 4 at right angles: hspeed 4 and vspeed -4 give direction 45 and
    // speed sqrt(32), about 5.656854.
    Call("motion_add", {Num(90), Num(4)}, i);
    EXPECT_EQ(45.0f, i->m_direction);
    EXPECT_NEAR(5.656854, i->m_speed, 1e-5);

    EXPECT_THAT(RaisedBy([&] { Call("motion_set", {Num(0), Num(1)}, nullptr); }),
                testing::HasSubstr("current self is not an instance"));
}

TEST_F(MotionBuiltins, MoveAndCollide)
{
    CInstance* floor = Wall(0, 40, 400, 16);
    CInstance* mover = Put(kBase, 0, 0);
    const RValue wall = Num(kLoner);

    // Into the floor at 45 degrees: one step down, then along it (met in
    // two rounds, listed once).
    EXPECT_EQ(std::vector<int32_t>{floor->m_id}, Ids(Call("move_and_collide", {Num(60), Num(60), wall}, mover)));
    // The request is 84.85 long and a step is a quarter of it, 21.2132, or 15 on each axis. The
    // first ends at (15, 15) with the box bottom at 31; another would reach 46, past the floor's
    // top at 40, so two whole steps go sideways instead.
    EXPECT_NEAR(15 + 2 * 21.2132, mover->m_x, 1e-3);
    EXPECT_NEAR(15, mover->m_y, 1e-3);
    EXPECT_EQ(0.0, Real("place_meeting", {Num(mover->m_x), Num(mover->m_y), wall}, mover));

    // Met where it stands: nothing moves and nothing is listed.
    CInstance* stuck = Put(kBase, 100, 30);
    EXPECT_TRUE(Ids(Call("move_and_collide", {Num(10), Num(-10), wall}, stuck)).empty());
    EXPECT_EQ(Position(100, 30), At(stuck));

    // max_x_move clamps (the eight-argument form); noone meets nothing.
    CInstance* runner = Put(kBase, 0, 200);
    const RValue none{{0.0}, 0, RV_UNDEFINED};
    // The 50 is cut to the limit of 10, while -1 sets no limit on y and the full 5 is moved, from
    // (0, 200) to (10, 205).
    Call("move_and_collide", {Num(50), Num(5), wall, none, Num(0), Num(0), Num(10), Num(-1)}, runner);
    EXPECT_EQ(Position(10, 205), At(runner));
    for (const RValue& noone : {Num(-4), Handle(REFKIND_INSTANCE, -4)})
        EXPECT_TRUE(Ids(Call("move_and_collide", {Num(50), Num(0), noone}, runner)).empty());
    // With noone as the target the call does not move either: two requests of 50 to the right
    // leave the runner in place.
    EXPECT_EQ(Position(10, 205), At(runner));

    EXPECT_THAT(RaisedBy([&] { Call("move_and_collide", {Num(1), Num(1), wall}, nullptr); }),
                testing::HasSubstr("Error:: move_and_collide::current self is not an instance"));
}

TEST_F(MotionBuiltins, DistancesAndWrapping)
{
    CInstance* i = Put(kBase, 100, 100);
    // With no instance to measure to, the result is 1000000 and not an error.
    EXPECT_EQ(1000000.0, Real("distance_to_object", {Num(kLoner)}, i));
    EXPECT_EQ(1000000.0, Real("distance_to_object", {Num(-1)}, i));  // never self
    Put(kLoner, 119, 120);
    Put(kLoner, 500, 500);
    // The box ends at 116 on both axes, so the instance at (119, 120) is 3 and 4 away, which gives
    // 5. The one at (500, 500) shows that the nearest counts.
    EXPECT_EQ(5.0, Real("distance_to_object", {Num(kLoner)}, i));
    EXPECT_EQ(0.0, Real("distance_to_point", {Num(108), Num(104)}, i));
    EXPECT_EQ(5.0, Real("distance_to_point", {Num(96), Num(97)}, i));

    // Leaving by more than the margin shifts by the room size plus both margins: -30 + 640 + 40 is
    // 650, 700 - 680 is 20, and 510 - 520 is -10. An axis that is switched off keeps its value,
    // such as the y of -30.
    struct Case {
        Position from;
        bool horizontal, vertical;
        Position expected;
    } cases[] = {
        {{-30, -30}, true, false, {650, -30}},  // room 640 wide, margin 20
        {{700, 10}, true, true, {20, 10}},
        {{-15, 510}, true, true, {-15, -10}},  // within the margin stays; 480 high
    };
    for (const Case& c : cases) {
        i->SetPosition(c.from.first, c.from.second);
        Call("move_wrap", {Num(c.horizontal), Num(c.vertical), Num(20)}, i);
        EXPECT_EQ(c.expected, At(i));
    }
}

TEST_F(MotionBuiltins, SeededRandomPlacesRepeatAndAreFree)
{
    for (int32_t n = 0; n < 12; ++n) Wall(n * 50.0f, static_cast<float>(n * 37 % 440), 40, 40);
    CInstance* i = Put(kBase, 0, 0, 24, 24);
    auto walk = [&] {
        Random_SetSeed(48);
        std::vector<Position> places;
        for (int32_t n = 0; n < 40; ++n) {
            Call("move_random", {Num(8), Num(0)}, i);
            places.push_back(At(i));
        }
        return places;
    };
    const std::vector<Position> first = walk();
    // The second walk begins where the first one ended, so equal lists show that the places depend
    // on the seed and not on the starting position.
    EXPECT_EQ(first, walk());
    EXPECT_GT(std::set<Position>(first.begin(), first.end()).size(), 30u);
    for (const Position& p : first) {
        EXPECT_TRUE(CInstance::PlaceFree(i, p.first, p.second));
        // Only x was given a grid, of 8; the 0 for y leaves it unsnapped, so y is checked against
        // the room's bounds alone.
        EXPECT_EQ(0.0f, std::fmod(p.first, 8.0f));
        EXPECT_TRUE(p.first >= 0 && p.first + 24 <= 640 && p.second >= 0 && p.second + 24 <= 480);
    }
    // A box wider than the room keeps the range's low end.
    CInstance* wide = Put(kBase, 5, 0, 700, 8);
    Call("move_random", {Num(0), Num(0)}, wide);
    EXPECT_EQ(0.0f, wide->m_x);
}

TEST_F(MotionBuiltins, PlaceTestsTakeEveryHandleForm)
{
    CInstance* self = Put(kBase, 0, 0);
    CInstance* loner = Put(kLoner, 40, 0);
    RValue list{{0.0}, 0, RV_UNDEFINED};
    // The grandchild object has no instance here, so the list matches only if the search goes on
    // to its second entry. The array is put in results for TearDown to free, while the case table
    // merely refers to it.
    Array_CreateReals(&list, 2, static_cast<double>(kGrandchild), static_cast<double>(kLoner));
    results.push_back(list);
    struct Case {
        const char* name;
        RValue handle;
        double expected;
    } cases[] = {
        {"place_meeting", list, 1},
        {"place_meeting", Handle(REFKIND_INSTANCE, loner->m_id), 1},
        {"place_meeting", Handle(REFKIND_OBJECT, kBase), 0},
        {"place_meeting", Num(-1), 0},  // self's id: never met
        {"place_empty", Handle(REFKIND_OBJECT, kLoner), 0},
        {"place_empty", Num(kChild), 1},
    };
    // Tested at x 36 the 16 wide box reaches 52 and overlaps the loner at 40. The kBase row gives
    // 0 because the only such instance is self, and kChild has no instances at all.
    for (const Case& c : cases) EXPECT_EQ(c.expected, Real(c.name, {Num(36), Num(0), c.handle}, self)) << c.name;
    EXPECT_EQ(0.0, Real("place_empty", {Num(36), Num(0)}, self));
    EXPECT_EQ(1.0, Real("place_free", {Num(36), Num(0)}, self));  // the loner is not solid
    EXPECT_THAT(RaisedBy([&] { Call("place_meeting", {Num(0), Num(0), Handle(REFKIND_SPRITE, 0)}, self); }),
                testing::HasSubstr("Collision test being called with handle that isn't a tilemap, instance or "
                                   "object 16777217"));
}

}  // namespace

}  // namespace motion_builtins_test
