/*
 * Turns the input into a sequence of particle built-in calls on a temporary physics world. The
 * first bytes fill a list; after that each turn takes one byte to choose the built-in, one or more
 * for each argument and one to decide whether the world steps. The run puts its own room into
 * g_World.room for the calls and restores it, with the error suppression flag, before it returns.
 */
#include "builder/ParticleBuiltinsFuzz.h"

#include "core/Error.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"
#include "physics/engine/PolygonShape.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <limits>
#include <utility>
#include <vector>

using namespace physics;

namespace {

// Name and argument count.
const std::pair<const char*, int> kParticleBuiltins[] = {
    {"physics_particle_create", 8}, {"physics_particle_delete", 1},
    {"physics_particle_delete_region_circle", 3}, {"physics_particle_delete_region_box", 4},
    {"physics_particle_delete_region_poly", 1}, {"physics_particle_set_flags", 2},
    {"physics_particle_set_category_flags", 2}, {"physics_particle_set_group_flags", 2},
    {"physics_particle_get_group_flags", 1}, {"physics_particle_group_begin", 12},
    {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
    {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0}, {"physics_particle_group_join", 2},
    {"physics_particle_group_delete", 1}, {"physics_particle_count", 0},
    {"physics_particle_get_data", 2}, {"physics_particle_get_data_particle", 3},
    {"physics_particle_group_count", 1}, {"physics_particle_group_get_data", 3},
    {"physics_particle_group_get_mass", 1}, {"physics_particle_group_get_inertia", 1},
    {"physics_particle_group_get_centre_x", 1}, {"physics_particle_group_get_centre_y", 1},
    {"physics_particle_group_get_vel_x", 1}, {"physics_particle_group_get_vel_y", 1},
    {"physics_particle_group_get_ang_vel", 1}, {"physics_particle_group_get_x", 1},
    {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
    {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0},
    {"physics_particle_get_density", 0}, {"physics_particle_get_damping", 0},
    {"physics_particle_get_gravity_scale", 0}, {"physics_particle_set_max_count", 1},
    {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1},
    {"physics_particle_set_damping", 1}, {"physics_particle_set_gravity_scale", 1},
    {"physics_particle_draw", 4}, {"physics_particle_draw_ext", 9},
};

// Work is kept to a fuzzer's pace: the system holds at most this many
// particles (a game may ask for any number, but their contacts, with all
// particles on one spot, grow with its square).
constexpr int32_t kEnoughParticles = 1000;

// Past the end Byte gives 0, which Value turns into NaN, so arguments the input no longer covers
// are all NaN.
class ParticleFuzzBytes {
public:
    ParticleFuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Mostly small numbers and ids, sometimes the values that break
    // arithmetic or name what does not exist.
    double Value(int32_t buffer, int32_t list)
    {
        switch (Byte() % 20) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        // Close to the largest float, about 3.4e38: doubling it in single precision overflows to
        // infinity.
        case 3: return 3.0e38;
        case 4: return 0;
        case 5: return -1;
        // Positive, but its square is too small for a float and becomes 0, so a later division by
        // that square would be by zero.
        case 6: return 1.0e-30;
        case 7: return buffer;
        case 8: return list;
        case 9: return static_cast<double>(Byte() << 24 | Byte() << 16 | Byte() << 8 | Byte());
        // Taken for half of the 20 choices. The range is -8 to 23.875 in steps of an eighth; byte
        // 72 gives 1.
        default: return (static_cast<double>(Byte()) - 64.0) / 8.0;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// An unregistered name is skipped without a call. The arguments are plain numbers here, so only
// the result is freed.
void Call(const char* name, std::vector<RValue>& args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) return;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    RValue_Free(&result);
}

void AddBodies(CPhysicsWorld& world)
{
    b2PolygonShape box;
    // SetAsBox takes half extents, so each box is 4 wide and 1 high. The static one covers y 2.5
    // to 3.5 and the dynamic one 0.5 to 1.5, which leaves a gap of 1 between them.
    box.SetAsBox(2, 0.5f);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1;
    for (const b2BodyType type : {b2_staticBody, b2_dynamicBody}) {
        b2BodyDef def;
        def.type = type;
        def.position = {0, type == b2_staticBody ? 3.0f : 1.0f};
        world.engine()->CreateBody(&def)->CreateFixture(&fixture);
    }
}

// Uses one byte for the length, 0 to 11, and one for each element, from -16 to 15.875. The list
// lives in the global table until the run destroys it by its index.
int32_t MakeList(ParticleFuzzBytes* in)
{
    const int32_t list = DS_AllocListSlot();
    auto* made = new CDSList();
    g_DSLists.slots[list] = made;
    const int32_t n = in->Byte() % 12;
    for (int32_t k = 0; k < n; ++k) {
        const RValue v = {{(static_cast<double>(in->Byte()) - 128.0) / 8.0}, 0, RV_NUMBER};
        made->Add(&v);
    }
    return list;
}

}  // namespace

int32_t ParticleBuiltinsFuzz_Run(const uint8_t* data, size_t size)
{
    int32_t id = -1;
    // One name stands for the whole set: if it is found, the built-ins are taken as registered and
    // not added again.
    if (!Function_Find("physics_particle_count", &id)) Physics_RegisterFunctions();
    const bool suppressed = g_ErrorState.suppressed;
    g_ErrorState.suppressed = true;
    ParticleFuzzBytes in(data, size);
    CRoom room;
    room.physics = new CPhysicsWorld(0.1f, 60);
    CRoom* saved = std::exchange(g_World.room, &room);
    AddBodies(*room.physics);
    const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
    const int32_t list = MakeList(&in);
    b2ParticleSystem& system = room.physics->engine()->GetParticleSystem();
    // Set before the first call, so that the cap holds from the start.
    system.SetMaxParticleCount(kEnoughParticles);
    std::vector<RValue> args;
    while (!in.Empty()) {
        // The byte is taken modulo the table's 44 entries, so 0 and 44 choose the same one. Adding
        // or moving entries changes what stored inputs do.
        const auto& [name, argc] = kParticleBuiltins[in.Byte() % std::size(kParticleBuiltins)];
        args.clear();
        for (int a = 0; a < argc; ++a) args.push_back({{in.Value(buffer, list)}, 0, RV_NUMBER});
        const bool grows = std::string_view(name) == "physics_particle_group_end";
        // Keeps a call from lifting the cap: 3.0e38 becomes 1000, and -1 becomes 1.
        if (std::string_view(name) == "physics_particle_set_max_count")
            args[0].real = std::clamp(args[0].real, 1.0, double{kEnoughParticles});  // 0: no limit
        // Only the group's end is held back, once the count has reached the cap; at 999 particles
        // it is still called. Creating single particles is left to the system's own limit.
        if (!grows || system.GetParticleCount() < kEnoughParticles) Call(name, args);
        // A quarter of the byte values make a step. When the input has run out the byte is 0, so
        // such a last turn steps too.
        if (in.Byte() % 4 == 0) room.physics->Update(60, false);
    }
    // Read before the world is deleted, since the system belongs to it.
    const int32_t alive = system.GetParticleCount();
    // The former room goes back first, so the global room never refers to a deleted world.
    g_World.room = saved;
    delete room.physics;
    // The room itself is destroyed only on return and must not hold a dangling pointer by then.
    room.physics = nullptr;
    DSList_Destroy(list);
    Buffer_FreeSlot(buffer);
    g_ErrorState.suppressed = suppressed;
    return alive;
}
