/*
 * Reads bytes as a small program of physics joint calls and runs it on two boxed instances. Each
 * round picks a built-in, makes up its arguments, calls it by name and then uses one more byte to
 * step the world or to unbind or rebind the first instance. Positive results are remembered and
 * handed to later calls as joint ids. The current room, the engine's assert hook and the error
 * suppression are globals, replaced for the run and restored at the end.
 */
#include "builder/PhysicsJointsFuzz.h"

#include "core/Error.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Settings.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"

#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace physics;

namespace {

// Name and argument count.
const std::pair<const char*, int> kJointBuiltins[] = {
    {"physics_joint_distance_create", 7}, {"physics_joint_rope_create", 8},
    {"physics_joint_revolute_create", 11}, {"physics_joint_prismatic_create", 13},
    {"physics_joint_pulley_create", 12}, {"physics_joint_wheel_create", 12},
    {"physics_joint_gear_create", 5}, {"physics_joint_weld_create", 8},
    {"physics_joint_friction_create", 7}, {"physics_joint_enable_motor", 2},
    {"physics_joint_get_value", 2}, {"physics_joint_set_value", 3},
    {"physics_joint_delete", 1},
};

// A cursor that yields zeros once the input runs out, so a call begun near the end still gets its
// full argument count, the remaining values being NaN.
class JointFuzzBytes {
public:
    JointFuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Self, other, missing instances, joint ids made so far, value codes,
    // and the values that break arithmetic.
    double Value(const std::vector<int32_t>& joints)
    {
        switch (Byte() % 20) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 3.0e38;
        case 4: return 0;
        case 5: case 6: return -1;
        case 7: return -2;
        case 8: return -3;
        // Ids are not removed from the list when a joint is deleted, so a stale one can be drawn
        // again; 1 stands in while the list is empty.
        case 9: return joints.empty() ? 1 : joints[Byte() % joints.size()];
        case 10: return Byte() % 26;
        // Gives -16 to 47.75 in quarter steps: byte 104 becomes 10.
        default: return (static_cast<double>(Byte()) - 64.0) / 4.0;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void ThrowOnFailure(bool condition, const char* text)
{
    if (!condition) throw std::runtime_error(text);
}

void Bind(CPhysicsWorld& world, CPhysicsFixture& box, CInstance* instance)
{
    // An instance that already has a physics object is left alone, so binding again is harmless to
    // call at any time.
    if (!instance->m_physicsObject) world.BindFixture(&box, instance, 0, 0, false);
}

}  // namespace

int32_t PhysicsJointsFuzz_Run(const uint8_t* data, size_t size)
{
    int32_t id = -1;
    // The lookup tells whether the built-ins are in the function table already, so that repeated
    // runs do not register them again.
    if (!Function_Find("physics_joint_delete", &id)) Physics_RegisterFunctions();
    JointFuzzBytes in(data, size);
    // Built-in errors are suppressed and go on; with debugging on, failed
    // engine checks throw out of the built-ins as raised script errors do.
    const bool suppressed = std::exchange(g_ErrorState.suppressed, true);
    const b2AssertFunction savedHook = b2AssertHook;
    if (in.Byte() & 1) b2AssertHook = ThrowOnFailure;
    CRoom room;
    room.physics = new CPhysicsWorld(0.1f, 60);
    // The room lives on the stack, so the global must be set back before this function returns.
    CRoom* saved = std::exchange(g_World.room, &room);
    CPhysicsFixture box(0);
    box.SetBoxShape(8, 4);
    box.definition.density = 1;
    CInstance self(40, 30, 0, -1, false);
    CInstance other(70, 30, 0, -1, false);
    Bind(*room.physics, box, &self);
    Bind(*room.physics, box, &other);

    std::vector<int32_t> joints;
    std::vector<RValue> args;
    while (!in.Empty()) {
        // The byte wraps over the 13 entries: 14 picks entry 1, the rope joint, which takes 8
        // arguments.
        const auto& [name, argc] = kJointBuiltins[in.Byte() % std::size(kJointBuiltins)];
        args.clear();
        for (int a = 0; a < argc; ++a) args.push_back({{in.Value(joints)}, 0, RV_NUMBER});
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        try {
            if (Function_Find(name, &id)) Function_Call(id, result, &self, &other, argc, args.data());
        } catch (const std::runtime_error&) {
            // A call that threw must not leave a number behind that the test below would record.
            result.kind = RV_UNDEFINED;
        }
        // NaN fails the comparisons and the upper bound keeps the cast in range; 2.5 is stored as
        // 2.
        if (result.kind == RV_NUMBER && result.real > 0 && result.real < INT32_MAX) joints.push_back(static_cast<int32_t>(result.real));
        RValue_Free(&result);
        const uint8_t action = in.Byte();
        // One action value in four steps the world; 254 and 255 are not multiples of 4, so those
        // rounds change the binding without a step.
        if (action % 4 == 0) room.physics->Update(60, false);
        if (action == 255) room.physics->DestroyObject(&self);
        if (action == 254) Bind(*room.physics, box, &self);
    }
    // The global lets go of the room before its world is deleted.
    g_World.room = saved;
    delete room.physics;
    room.physics = nullptr;
    b2AssertHook = savedHook;
    g_ErrorState.suppressed = suppressed;
    return static_cast<int32_t>(joints.size());
}
