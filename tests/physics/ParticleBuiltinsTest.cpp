// The particle built-ins called by name: the no-world messages, group ids
// and slots, the pending shape, angles and radii, data export into
// buffers and the argument errors.
#include "core/Error.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsWorld.h"
#include "vm/FunctionTable.h"
#include "vm/RaiseCapture.h"
#include "vm/RefKind.h"
#include "gfx/VertexBatch.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace particle_builtins_test {

using namespace physics;

namespace {

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// Looks the built-in up by name and passes the numbers as real arguments in the order given. A
// result of another kind comes back as -999, which no expectation in these tests uses, so a
// missing number is not mistaken for an id or for the -1 that several built-ins return.
double Call(const char* name, std::vector<double> numbers)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(Num(d));
    // Starting as undefined means a built-in that sets no result reads as -999 instead of a
    // plausible 0.
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return RValue_GetKind(&result) == RV_NUMBER ? result.real : -999;
}

// The raised message without the report's lines about where it happened.
std::string Raised(const std::function<void()>& code)
{
    std::string text = RaisedBy(code);
    // The text up to and including this line is cut, so a report ending in "for object
    // <undefined>:\nIllegal Buffer Index\n" becomes "Illegal Buffer Index". A text without the
    // marker is kept from its start.
    const std::string marker = "for object <undefined>:\n";
    const size_t at = text.find(marker);
    if (at != std::string::npos) text = text.substr(at + marker.size());
    // back() on an empty string is undefined behaviour, so emptiness is tested first. One newline
    // at most is dropped.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The presence of one name stands for the whole set. The function table outlives a single test, so
// this lets each test run alone or after others without registering twice.
void RegisterOnce()
{
    int32_t id = -1;
    if (!Function_Find("physics_particle_count", &id)) Physics_RegisterFunctions();
}

// The no-world test walks this list and pins its length at 44, so a name added here needs that
// number raised as well.
const char* const kNames[] = {
    "physics_particle_create", "physics_particle_delete", "physics_particle_delete_region_circle",
    "physics_particle_delete_region_box", "physics_particle_delete_region_poly", "physics_particle_set_flags",
    "physics_particle_set_category_flags", "physics_particle_set_group_flags", "physics_particle_get_group_flags",
    "physics_particle_group_begin", "physics_particle_group_circle", "physics_particle_group_box",
    "physics_particle_group_polygon", "physics_particle_group_add_point", "physics_particle_group_end",
    "physics_particle_group_join", "physics_particle_group_delete", "physics_particle_draw",
    "physics_particle_draw_ext", "physics_particle_count", "physics_particle_get_data",
    "physics_particle_get_data_particle", "physics_particle_group_count", "physics_particle_group_get_data",
    "physics_particle_group_get_mass", "physics_particle_group_get_inertia", "physics_particle_group_get_centre_x",
    "physics_particle_group_get_centre_y", "physics_particle_group_get_vel_x", "physics_particle_group_get_vel_y",
    "physics_particle_group_get_ang_vel", "physics_particle_group_get_x", "physics_particle_group_get_y",
    "physics_particle_group_get_angle", "physics_particle_get_max_count", "physics_particle_get_radius",
    "physics_particle_get_density", "physics_particle_get_damping", "physics_particle_get_gravity_scale",
    "physics_particle_set_max_count", "physics_particle_set_radius", "physics_particle_set_density",
    "physics_particle_set_damping", "physics_particle_set_gravity_scale",
};

TEST(ParticleBuiltins, WithoutAWorldEachRaisesItsMessage)
{
    RegisterOnce();
    // Catches a name dropped from or added to the list, which the loop below would not notice.
    ASSERT_EQ(44u, std::size(kNames));
    // The names their messages carry where those differ from their own.
    const std::map<std::string, std::string> named = {
        {"physics_particle_draw", "physics_particles_draw"},
        {"physics_particle_draw_ext", "physics_particles_draw"},
        {"physics_particle_get_data", "physics_particle_data"},
        {"physics_particle_get_max_count", "physics_particle_max_count"},
        {"physics_particle_get_radius", "physics_particle_radius"},
        {"physics_particle_get_density", "physics_particle_density"},
        {"physics_particle_get_damping", "physics_particle_damping"},
        {"physics_particle_get_gravity_scale", "physics_particle_gravity_scale"},
    };
    // The loop needs the path where no room is current. The fixture below puts back the room it
    // found, so this holds whichever test ran first.
    ASSERT_EQ(nullptr, g_World.room);
    for (const char* name : kNames) {
        const auto other = named.find(name);
        // A name found in the map is replaced by its mapped one: physics_particle_draw_ext is
        // expected to raise "physics_particles_draw() The current room does not have a physics
        // world representation".
        const std::string expected = (other == named.end() ? std::string(name) : other->second) +
                                     "() The current room does not have a physics world representation";
        // Twelve zeros are as many arguments as the longest call in these tests,
        // physics_particle_group_begin, so one call form serves the whole list.
        EXPECT_EQ(expected, Raised([&] { Call(name, std::vector<double>(12, 0.0)); })) << name;
    }
}

// Gives each test its own room and physics world, so group slots, the pending shape and the
// particle settings kept by that world start afresh. The built-ins reach the world through
// g_World.room, which is swapped for the length of the test.
class ParticleBuiltinsInARoom : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterOnce();
        room.physics = new CPhysicsWorld(0.1f, 60);
        // The previous room is remembered in the same step that installs this one, so TearDown can
        // put it back.
        saved = std::exchange(g_World.room, &room);
    }
    void TearDown() override
    {
        // The global goes back before the world is deleted, so it never points at a room whose
        // world is gone. The pointer is then cleared because the room member itself lives on until
        // the fixture is destroyed.
        g_World.room = saved;
        delete room.physics;
        room.physics = nullptr;
    }

    // A group of the pending shape at (x, y) room units, particle radius 2.5.
    void Begin(double x, double y, double angle = 0)
    {
        // The position and angle vary; the velocities are zero and the colour is white at full
        // alpha. This only starts a definition: a shape call and physics_particle_group_end must
        // follow before any particle exists.
        Call("physics_particle_group_begin", {0, 0, x, y, angle, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
    }
    // Takes half extents and returns how many particles fill that box. The group is not deleted,
    // so repeated calls pile groups up at the origin, but the count is read from the new id alone.
    double BoxCount(double hw, double hh)
    {
        Begin(0, 0);
        Call("physics_particle_group_box", {hw, hh, 0});
        return Call("physics_particle_group_count", {Call("physics_particle_group_end", {})});
    }
    // Advances the engine directly by a sixtieth of a second, with 8 velocity and 3 position
    // iterations. Particles marked for deletion disappear during a step, so tests that expect them
    // gone call this first.
    void Step() { room.physics->engine()->Step(1.0f / 60.0f, 8, 3); }

    // Owned by the fixture; its physics pointer is valid from SetUp to TearDown.
    CRoom room;
    CRoom* saved = nullptr;
};

TEST_F(ParticleBuiltinsInARoom, GroupIdsTakeTheLowestEmptySlot)
{
    Begin(100, 100);
    Call("physics_particle_group_box", {10, 10, 0});
    EXPECT_EQ(0, Call("physics_particle_group_end", {}));
    // Ending a group does not use up the pending definition, so a second end builds another group
    // of the same shape under the next id.
    EXPECT_EQ(1, Call("physics_particle_group_end", {}));
    EXPECT_EQ(Call("physics_particle_group_count", {0}), Call("physics_particle_group_count", {1}));
    Call("physics_particle_group_delete", {0});
    // The id reads as empty at once, with no step in between.
    EXPECT_EQ(0, Call("physics_particle_group_count", {0}));
    // Slot 0 is free again and is taken first. Slots 0 and 1 are then both in use, so the next two
    // groups get 2 and 3.
    EXPECT_EQ(0, Call("physics_particle_group_end", {}));
    EXPECT_EQ(2, Call("physics_particle_group_end", {}));
    EXPECT_EQ(3, Call("physics_particle_group_end", {}));
}

TEST_F(ParticleBuiltinsInARoom, PendingShapesTakeTheirOddArguments)
{
    // Small particles make the counts sensitive to extents of 1 and below; with coarse ones, boxes
    // of different sizes could hold the same number.
    Call("physics_particle_set_radius", {0.25});
    // Half extents of 0 are 1 room unit.
    EXPECT_EQ(BoxCount(1, 1), BoxCount(0, 0));
    // Only 0 is replaced by 1. A half extent of 0.5 is used as given, so it must not give the
    // count of the 1 by 1 box.
    EXPECT_NE(BoxCount(1, 1), BoxCount(0.5, 0.5));
    // A negative circle radius counts by its size.
    auto circle = [&](double r) {
        Begin(0, 0);
        Call("physics_particle_group_circle", {r, 0});
        return Call("physics_particle_group_count", {Call("physics_particle_group_end", {})});
    };
    // Without this the comparison below would also pass if both circles came out empty.
    EXPECT_GT(circle(5), 0);
    EXPECT_EQ(circle(5), circle(-5));
    // A 33rd point is ignored, so a far one does not widen the polygon.
    auto polygon = [&](int points) {
        Begin(0, 0);
        Call("physics_particle_group_polygon", {0});
        // The angle step is 2π / 32 = 0.19634954, so 32 points go once round a circle of radius 2
        // and fill the polygon to its limit.
        for (int k = 0; k < 32; ++k)
            Call("physics_particle_group_add_point",
                 {2 * std::cos(k * 0.19634954), 2 * std::sin(k * 0.19634954), 0});
        // If this point were accepted, the outline would stretch to (50, 50) and the count would
        // change.
        if (points > 32) Call("physics_particle_group_add_point", {50, 50, 0});
        return Call("physics_particle_group_count", {Call("physics_particle_group_end", {})});
    };
    EXPECT_GT(polygon(32), 0);
    EXPECT_EQ(polygon(32), polygon(33));
}

TEST_F(ParticleBuiltinsInARoom, AnglesGoInNegatedAndComeOutAsTheyAre)
{
    Begin(20, 30, 30);
    Call("physics_particle_group_box", {4, 4, 0});
    const double id = Call("physics_particle_group_end", {});
    // The 30 passed in is stored as -30, and the getter does not turn the sign back. A script that
    // feeds the value it read into a new group would therefore flip the rotation.
    EXPECT_NEAR(-30, Call("physics_particle_group_get_angle", {id}), 1e-4);
    EXPECT_NEAR(20, Call("physics_particle_group_get_x", {id}), 1e-4);
    EXPECT_NEAR(30, Call("physics_particle_group_get_y", {id}), 1e-4);
    Call("physics_particle_set_radius", {3.5});
    EXPECT_NEAR(3.5, Call("physics_particle_get_radius", {}), 1e-5);
    // Zero and negative radii and densities keep the previous value.
    Call("physics_particle_set_radius", {0});
    // Three rejected calls follow a good one, so the radius must still be 3.5, while the density,
    // never set in this test, must still be its default of 1.
    Call("physics_particle_set_radius", {-2});
    Call("physics_particle_set_density", {0});
    EXPECT_NEAR(3.5, Call("physics_particle_get_radius", {}), 1e-5);
    EXPECT_EQ(1, Call("physics_particle_get_density", {}));
}

TEST_F(ParticleBuiltinsInARoom, ValuesThatAreNotFiniteAreIgnored)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    // NaN sits in the position here and an infinity in the velocity below. Both calls return -1,
    // and the count of 0 shows that no particle was made.
    EXPECT_EQ(-1, Call("physics_particle_create", {0, nan, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(-1, Call("physics_particle_create", {0, 0, 0, -inf, 0, 0, 1, 0}));
    EXPECT_EQ(0, Call("physics_particle_count", {}));
    // A group begun at NaN keeps the last good start; NaN shapes and points keep theirs.
    Begin(20, 30);
    // This start is dropped, so the group must still appear at x = 20 from the Begin above.
    Call("physics_particle_group_begin", {0, 0, nan, 0, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
    Call("physics_particle_group_box", {4, 4, 0});
    // The NaN half width leaves the 4 by 4 box pending, which the comparison with BoxCount(4, 4)
    // proves.
    Call("physics_particle_group_box", {nan, 4, 0});
    const double box = Call("physics_particle_group_end", {});
    EXPECT_NEAR(20, Call("physics_particle_group_get_x", {box}), 1e-4);
    EXPECT_EQ(BoxCount(4, 4), Call("physics_particle_group_count", {box}));
    Call("physics_particle_group_polygon", {0});
    // Skipping the third pair leaves the triangle (0, 0), (8, 0), (8, 8), which is still a
    // fillable shape.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {8.0, 0.0}, {nan, nan}, {8.0, 8.0}})
        Call("physics_particle_group_add_point", {x, y, 0});
    EXPECT_GT(Call("physics_particle_group_count", {Call("physics_particle_group_end", {})}), 0);
    Call("physics_particle_set_density", {nan});
    Call("physics_particle_set_gravity_scale", {inf});
    EXPECT_EQ(1, Call("physics_particle_get_density", {}));
    EXPECT_EQ(1, Call("physics_particle_get_gravity_scale", {}));
    // A NaN that had slipped into one particle would spread through the solver to the group's
    // centre, so a finite centre after five steps shows that none did.
    for (int k = 0; k < 5; ++k) Step();
    EXPECT_TRUE(std::isfinite(Call("physics_particle_group_get_centre_x", {box})));
}

TEST_F(ParticleBuiltinsInARoom, GetDataWritesTheSelectedFieldsAndKeepsThePosition)
{
    Call("physics_particle_create", {0, 10, 20, 0, 0, 0x3020FF, 0.5, 7});
    Call("physics_particle_create", {0, -30, 40, 0, 0, 0x000001, 1, 8});
    const int32_t id = Buffer_Create(64, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(id);
    // A start other than 0 shows that the export writes from the buffer's position and not from
    // its beginning.
    buffer->Seek(0, 4);
    // Mask 2 selects the position and 8 the colour, giving 12 bytes a particle: two floats and a
    // 32-bit word. The two particles fill bytes 4 to 27. The return value is -1 even though the
    // export succeeds.
    EXPECT_EQ(-1, Call("physics_particle_get_data", {static_cast<double>(id), 2 | 8}));
    EXPECT_EQ(4, buffer->m_position);
    struct Record {
        float x, y;
        uint32_t colour;
    } records[2];
    std::memcpy(records, buffer->m_data + 4, sizeof records);
    EXPECT_FLOAT_EQ(10, records[0].x);
    EXPECT_FLOAT_EQ(20, records[0].y);
    // The input 0x3020FF holds blue 0x30, green 0x20 and red 0xFF from the top. The output puts
    // alpha first, then red, green and blue; alpha 0.5 × 255 = 127.5 is cut to 0x7F.
    EXPECT_EQ(0x7FFF2030u, records[0].colour);
    EXPECT_FLOAT_EQ(-30, records[1].x);
    EXPECT_EQ(0xFF010000u, records[1].colour);
    // Byte 28 is the first one after the two records, so a third record or a longer one would show
    // here.
    EXPECT_EQ(0, buffer->m_data[4 + 2 * 12]);
    // One particle's category alone; an index out of range writes nothing.
    EXPECT_EQ(-1, Call("physics_particle_get_data_particle", {1, static_cast<double>(id), 16}));
    int32_t category = 0;
    std::memcpy(&category, buffer->m_data + 4, 4);
    EXPECT_EQ(8, category);
    // With two particles the last valid index is 1. Since -1 comes back in good and bad cases
    // alike, the unchanged 8 in the buffer is the proof that nothing was written; the unused group
    // slot 5 is checked the same way.
    Call("physics_particle_get_data_particle", {2, static_cast<double>(id), 16});
    EXPECT_EQ(-1, Call("physics_particle_group_get_data", {5, static_cast<double>(id), 16}));
    std::memcpy(&category, buffer->m_data + 4, 4);
    EXPECT_EQ(8, category);
    // Buffers are kept outside the room, so the fixture's teardown does not free this one.
    Buffer_FreeSlot(id);
}

TEST_F(ParticleBuiltinsInARoom, BadBuffersListsAndSpritesRaise)
{
    Call("physics_particle_create", {0, 10, 20, 0, 0, 0, 1, 0});
    EXPECT_EQ("Illegal Buffer Index", Raised([] { Call("physics_particle_get_data", {12345, 2}); }));
    EXPECT_EQ("Data structure with index does not exist.",
              Raised([] { Call("physics_particle_delete_region_poly", {12345}); }));
    // The sprite is the third value passed, which the message counts from one as argument 3. Only
    // part of the message is matched.
    EXPECT_NE(std::string::npos, Raised([] { Call("physics_particle_draw", {0, 0, 99, 0}); })
                                     .find("argument 3 invalid reference to (sprite) - requested 99"));
}

TEST_F(ParticleBuiltinsInARoom, AGroupTheEngineFreedLeavesAnEmptySlot)
{
    Begin(0, 0);
    Call("physics_particle_group_box", {5, 5, 0});
    const double id = Call("physics_particle_group_end", {});
    ASSERT_GT(Call("physics_particle_group_count", {id}), 0);
    // All its particles go by region, not by group: the compaction frees it.
    Call("physics_particle_delete_region_box", {0, 0, 100, 100});
    // Deleting by region only marks the particles; the step removes them and frees the group they
    // leave empty.
    Step();
    EXPECT_EQ(0, Call("physics_particle_count", {}));
    // The id must now read as an empty slot, giving 0 for count and mass, and deleting it again
    // must do nothing.
    EXPECT_EQ(0, Call("physics_particle_group_count", {id}));
    EXPECT_EQ(0, Call("physics_particle_group_get_mass", {id}));
    Call("physics_particle_group_delete", {id});
    // Getting the same id back shows that the slot was really released.
    EXPECT_EQ(id, Call("physics_particle_group_end", {}));
}

TEST_F(ParticleBuiltinsInARoom, JoinsConsumeTheSecondIdExceptWithItself)
{
    Begin(0, 0);
    Call("physics_particle_group_box", {5, 5, 0});
    const double a = Call("physics_particle_group_end", {});
    Begin(30, 0);
    // No new shape is given, so the box is still pending and the second group has as many
    // particles as the first. The 2 * each below depends on that.
    const double b = Call("physics_particle_group_end", {});
    const double each = Call("physics_particle_group_count", {a});
    Call("physics_particle_group_join", {a, a});
    EXPECT_EQ(each, Call("physics_particle_group_count", {a}));
    // Slot 7 was never filled, so the join has to leave the first group as it is.
    Call("physics_particle_group_join", {a, 7});
    EXPECT_EQ(each, Call("physics_particle_group_count", {a}));
    Call("physics_particle_group_join", {a, b});
    EXPECT_EQ(2 * each, Call("physics_particle_group_count", {a}));
    EXPECT_EQ(0, Call("physics_particle_group_count", {b}));
}

TEST_F(ParticleBuiltinsInARoom, AnEmptyGroupJoinsAGroupBeforeIt)
{
    // This loose particle comes before the group in the engine's buffer and the one at x = 40
    // after it, so the join has to move its runs without disturbing neighbours on either side.
    Call("physics_particle_create", {0, -40, 0, 0, 0, 0, 1, 0});
    Begin(0, 0);
    Call("physics_particle_group_box", {5, 5, 0});
    const double full = Call("physics_particle_group_end", {});
    // A triangle between the fill's grid points makes an empty group, its run just past the full one's.
    Begin(0, 0);
    Call("physics_particle_group_polygon", {0});
    for (const auto& [x, y] : {std::pair{0.1, 0.1}, {0.2, 0.1}, {0.1, 0.2}})
        Call("physics_particle_group_add_point", {x, y, 0});
    const double empty = Call("physics_particle_group_end", {});
    Call("physics_particle_create", {0, 40, 0, 0, 0, 0, 1, 0});
    const double each = Call("physics_particle_group_count", {full});
    const double total = Call("physics_particle_count", {});
    // Both conditions are the point of the setup: if the triangle caught a grid point, or the box
    // had none, the join below would test something else.
    ASSERT_GT(each, 0);
    ASSERT_EQ(0, Call("physics_particle_group_count", {empty}));
    // The first id receives the particles, although it is the empty group and its run lies after
    // the other's.
    Call("physics_particle_group_join", {empty, full});
    EXPECT_EQ(each, Call("physics_particle_group_count", {empty}));
    EXPECT_EQ(0, Call("physics_particle_group_count", {full}));
    EXPECT_EQ(total, Call("physics_particle_count", {}));
    Step();
    // The box is centred on x = 0. A loose particle from -40 or 40 taken in place of one of the
    // group's own would pull the centre away.
    EXPECT_NEAR(0, Call("physics_particle_group_get_centre_x", {empty}), 0.5);
}

TEST_F(ParticleBuiltinsInARoom, FlagsSetByIndexOrCategory)
{
    Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 3});
    Call("physics_particle_create", {0, 50, 0, 0, 0, 0, 1, 4});
    // Sets a mark on particle 0 that takes effect in the next step. Writing flags of 0 before then
    // replaces the mark, so the particle survives.
    Call("physics_particle_delete", {0});
    // Clearing the mark keeps the particle.
    Call("physics_particle_set_flags", {0, 0});
    Call("physics_particle_set_category_flags", {4, b2_wallParticle});
    Step();
    b2ParticleSystem& system = room.physics->engine()->GetParticleSystem();
    ASSERT_EQ(2, Call("physics_particle_count", {}));
    EXPECT_EQ(0u, system.GetFlagsBuffer()[0]);
    EXPECT_EQ(static_cast<uint32_t>(b2_wallParticle), system.GetFlagsBuffer()[1]);
    // Category 0 matches whatever category a particle has: these two have 3 and 4, and both are
    // removed.
    Call("physics_particle_set_category_flags", {0, b2_zombieParticle});
    Step();
    EXPECT_EQ(0, Call("physics_particle_count", {}));
}

}  // namespace

namespace {

// Vertex runs as the batch would hand them out, kept for reading.
struct Runs {
    // Growing the outer list moves the inner vectors but not their elements, so pointers already
    // handed out stay valid.
    std::vector<std::vector<Vertex24>> runs;
    // Static so that it can be passed as a plain function pointer; the list to append to arrives
    // through the context.
    static Vertex24* Request(void* context, int32_t vertices)
    {
        auto* self = static_cast<Runs*>(context);
        self->runs.emplace_back(static_cast<size_t>(vertices));
        return self->runs.back().data();
    }
};

TEST_F(ParticleBuiltinsInARoom, TenThousandParticlesGoOutInWholeRunsEachOnce)
{
    // Particle i stands at column i % 100 and row i / 100, so each has its own whole-number
    // position: 1234 is at (34, 12).
    for (int32_t i = 0; i < 10000; ++i)
        Call("physics_particle_create", {0, static_cast<double>(i % 100), static_cast<double>(i / 100), 0, 0, 0, 1, 0});
    ParticleSpriteFrame frame;
    // The unit frame, with no offset, puts the first vertex of each quad on its particle, which is
    // how the loop below recognises it.
    frame.right = frame.bottom = 1;
    Runs runs;
    room.physics->Particles().WriteQuads(0, 0, frame, {}, Runs::Request, &runs);
    size_t vertices = 0;
    std::vector<int> seen(10000, 0);
    for (const auto& run : runs.runs) {
        // 16380 vertices are 2730 quads of six, so 60000 vertices need at least four runs. A size
        // divisible by 6 shows that no quad is split between two of them.
        EXPECT_LE(run.size(), 16380u);
        EXPECT_EQ(0u, run.size() % 6);
        vertices += run.size();
        for (size_t q = 0; q < run.size(); q += 6) {
            const auto x = static_cast<int>(std::lround(run[q].x)), y = static_cast<int>(std::lround(run[q].y));
            // Turns the position back into the index: (34, 12) gives 12 * 100 + 34 = 1234.
            ++seen[static_cast<size_t>(y * 100 + x)];
        }
    }
    EXPECT_EQ(60000u, vertices);
    // The total alone could hide one particle drawn twice and another left out; the count for each
    // index cannot.
    EXPECT_EQ(std::vector<int>(10000, 1), seen);
    // A particle with flags 4 matches mask 4, not mask 8; flags 0 match any.
    Call("physics_particle_set_flags", {0, 4});
    Runs masked;
    room.physics->Particles().WriteQuads(8, 0, frame, {}, Runs::Request, &masked);
    size_t quads = 0;
    for (const auto& run : masked.runs) quads += run.size() / 6;
    // Particle 0 has flags 4, and 4 & 8 is 0, so it alone is left out of the 10000.
    EXPECT_EQ(9999u, quads);
}

}  // namespace

}  // namespace particle_builtins_test
