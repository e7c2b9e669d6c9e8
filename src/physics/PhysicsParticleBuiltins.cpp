// The particle built-ins: one table of names, argument counts, the name
// their no-world message carries, and what they do to the room's particles.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "draw/Sprite.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "gfx/DrawColour.h"
#include "physics/PhysicsArguments.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/InstanceVariables.h"

#include <cmath>
#include <utility>

using namespace physics;
using world_vars::SetNumber;

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.1415927f;
// Matches the engine's own vertex limit, so DeleteRegionPolygon passes b2PolygonShape::Set no more
// points than a polygon can hold.
constexpr int32_t kMaxRegionPoints = b2_maxPolygonVertices;

// What a handler works on.
struct Call {
    RValue& result;
    RValue* args;
    CPhysicsWorld& world;
    PhysicsParticles& particles;
    b2ParticleSystem& system;
    float s;  // metres per room unit

    float F(int32_t i) const { return QZGF(args, i); }
    int32_t I(int32_t i) const { return QZGI32(args, i); }
    uint32_t U(int32_t i) const { return QZGU32(args, i); }
    // Takes argument positions, not values. With s at 0.1, Metres(1, 2) on arguments holding 320
    // and 160 gives (32, 16).
    b2Vec2 Metres(int32_t x, int32_t y) const { return {F(x) * s, F(y) * s}; }
    // Null for an id outside the table or one whose slot is empty, so each caller tests the
    // result.
    b2ParticleGroup* Group(int32_t i) const { return particles.Group(I(i)); }
    // Box2D is locked while it steps, for instance inside a collision callback, and bodies or
    // particles must not be created or destroyed then.
    bool Locked() const { return world.engine()->IsLocked(); }
    // Const still allows this write, because result is a reference and only the reference belongs
    // to the Call.
    void Set(double value) const { SetNumber(&result, value); }
};

// One row of kBuiltins. Handler uses messageName and returnsValue before it calls run, so a run
// function can rely on a world being there and on the default result being set. messageName is
// separate because some rows report under another name: physics_particle_get_data says
// physics_particle_data.
struct ParticleBuiltin {
    const char* name;
    int32_t argc;
    const char* messageName;  // the name the no-world message starts with
    bool returnsValue;        // such handlers give -1 unless they set more
    void (*run)(const Call&);
};

// The null is still handed back after the error is raised, so a caller has to test it before
// writing.
IBuffer* BufferArg(const Call& c, int32_t i)
{
    const int32_t id = QZGRef(c.args, i, REFKIND_BUFFER, false);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) Error_Raise("Illegal Buffer Index");
    return buffer;
}

// bufferArg and bitsArg are argument positions, while start and end are particle indices with end
// excluded. The range is not checked here; WriteData drops one that does not fit the current
// particle count.
void WriteRange(const Call& c, int32_t bufferArg, int32_t bitsArg, int32_t start, int32_t end)
{
    IBuffer* buffer = BufferArg(c, bufferArg);
    const uint32_t bits = c.U(bitsArg);
    if (buffer) c.particles.WriteData(buffer, bits, start, end);
}

void WriteGroupData(const Call& c)
{
    // A group's particles lie side by side in the engine's buffers, from m_firstIndex up to but
    // not including m_lastIndex, so one range covers them.
    b2ParticleGroup* group = c.Group(0);
    // An id naming no group writes nothing: an empty range.
    const int32_t first = group ? group->m_firstIndex : -1;
    // With no group the start is -1, which WriteData refuses. The call is still made, so a bad
    // buffer id raises its error whether or not the group exists.
    WriteRange(c, 1, 2, first, group ? group->m_lastIndex : -1);
}

void Create(const Call& c)
{
    // A locked world gives 0, while a non-finite argument below gives -1.
    if (c.Locked()) return c.Set(0);
    b2ParticleDef def;
    def.flags = c.U(0);
    def.position = c.Metres(1, 2);
    def.velocity = c.Metres(3, 4);
    const b2Vec2 p = def.position, v = def.velocity;
    // Checked after scaling, so a product that overflows to infinity is caught as well as a bad
    // argument.
    if (!Physics_FiniteOrIgnore("physics_particle_create", {p.x, p.y, v.x, v.y})) return c.Set(-1);
    // Alpha is left out of the finite check because PhysicsParticles_Colour turns NaN or infinity
    // into an alpha of 0.
    def.color = PhysicsParticles_Colour(c.I(5), c.F(6));
    def.userData = PhysicsParticles_Category(c.I(7));
    c.Set(c.system.CreateParticle(def));
}

void DeleteRegionCircle(const Call& c)
{
    b2CircleShape circle;
    // The radius is a length like the centre, so it needs the same scale to metres.
    circle.m_radius = c.F(2) * c.s;
    c.particles.DeleteInShape(circle, b2Transform(c.Metres(0, 1), b2Rot()));
}

void DeleteRegionBox(const Call& c)
{
    b2PolygonShape box;
    // SetAsBox takes half extents, so arguments of 10 and 5 cover an area 20 by 10 room units.
    box.SetAsBox(c.F(2) * c.s, c.F(3) * c.s);
    c.particles.DeleteInShape(box, b2Transform(c.Metres(0, 1), b2Rot()));
}

// The list is flat, x then y for each corner, in room units.
void DeleteRegionPolygon(const Call& c)
{
    const CDSList* list = g_DSLists.At(c.I(0));
    if (!list) return static_cast<void>(Error_Raise("Data structure with index does not exist."));
    // An empty list deletes nothing and is no error, unlike an id that names no list.
    if (list->m_count <= 0) return;
    b2Vec2 points[kMaxRegionPoints];
    // Halving drops an odd last entry, so 7 entries give 3 points. The cap keeps the loop inside
    // points, and corners past it are left out.
    const int32_t count = std::min(list->m_count / 2, kMaxRegionPoints);
    for (int32_t k = 0; k < count; ++k)
        points[k] = {static_cast<float>(RValue_ToReal(&list->m_entries[2 * k])) * c.s,
                     static_cast<float>(RValue_ToReal(&list->m_entries[2 * k + 1])) * c.s};
    b2PolygonShape polygon;
    polygon.Set(points, count);
    c.particles.DeleteInShape(polygon, b2Transform());
}

void SetFlags(const Call& c)
{
    const int32_t index = c.I(0);
    const uint32_t flags = c.U(1);
    // The flags buffer is written directly, so this range test is what keeps a bad index out of
    // memory. The new value replaces the old flags instead of being merged with them.
    if (index >= 0 && index < c.system.GetParticleCount()) c.system.GetFlagsBuffer()[index] = flags;
}

void SetCategoryFlags(const Call& c)
{
    const int32_t category = c.I(0);
    const uint32_t flags = c.U(1);
    void* const* userData = c.system.PeekUserDataBuffer();
    for (int32_t i = 0; i < c.system.GetParticleCount(); ++i) {
        // Without a user data buffer no particle has a category, so each counts as 0 and a
        // non-zero category matches none.
        const int32_t own = userData ? PhysicsParticles_CategoryOf(userData[i]) : 0;
        // Category 0 acts as a wildcard and sets the flags of the whole system.
        if (category == 0 || own == category) c.system.GetFlagsBuffer()[i] = flags;
    }
}

// Fills the pending definition that the shape calls add to and EndGroup turns into a group. The
// shape is not touched here, so one set earlier stays until another shape call replaces it.
void GroupBegin(const Call& c)
{
    const char* name = "physics_particle_group_begin";
    // One bad value refuses the whole call and leaves the pending definition as it was. Alpha,
    // argument 9, is missing from the list because the colour conversion copes with it.
    if (!Physics_FiniteOrIgnore(name, {c.F(2), c.F(3), c.F(4), c.F(5), c.F(6), c.F(7), c.F(10)})) return;
    b2ParticleGroupDef& def = c.particles.pending;
    def.flags = c.U(0);
    def.groupFlags = c.U(1);
    def.position = c.Metres(2, 3);
    // The sign is turned over along with the unit: 90 degrees becomes about -1.571 radians.
    def.angle = -c.F(4) * kDegToRad;
    def.linearVelocity = c.Metres(5, 6);
    def.angularVelocity = c.F(7) * kDegToRad;
    def.color = PhysicsParticles_Colour(c.I(8), c.F(9));
    def.strength = c.F(10);
    def.userData = PhysicsParticles_Category(c.I(11));
    // Lets the engine drop the group once its last particle has gone. DeleteGroup depends on this,
    // as it destroys only the particles and never the group itself.
    def.destroyAutomatically = true;
}

void GroupBox(const Call& c)
{
    const float hw = c.F(0), hh = c.F(1);
    if (!Physics_FiniteOrIgnore("physics_particle_group_box", {hw, hh})) return;
    // A half size of 0 stands for one room unit, so at a scale of 0.1 it becomes 0.1 metres. The
    // test comes before scaling, so the replacement is scaled too.
    c.particles.SetBox((hw == 0 ? 1.0f : hw) * c.s, (hh == 0 ? 1.0f : hh) * c.s);
}

// The sprite is argument 2 in both draw built-ins, which is why the position is fixed here.
const CSprite* SpriteArg(const Call& c)
{
    const int32_t id = QZGRefChecked(c.args, 2, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
    return Sprite_Get(id);
}

// Shared by both draw built-ins: the plain one passes a default style and DrawExt fills one from
// its extra arguments. A null sprite draws nothing.
void Draw(const Call& c, const ParticleQuadStyle& style)
{
    const uint32_t mask = c.U(0);
    const int32_t category = c.I(1);
    const CSprite* sprite = SpriteArg(c);
    const int32_t subImage = c.I(3);
    if (sprite) c.particles.Draw(mask, category, *sprite, subImage, style);
}

void DrawExt(const Call& c)
{
    ParticleQuadStyle style;
    style.xscale = c.F(4);
    style.yscale = c.F(5);
    style.angle = c.F(6) * kDegToRad;
    // Once corner colours are set, WriteQuads uses them for each quad in place of the particles'
    // own colours.
    style.cornerColours = Draw_GetVertexColours(c.I(7), c.F(8));
    Draw(c, style);
}

// A statistics getter: 0 for an id naming no group.
template <typename Read>
void GroupValue(const Call& c, Read read)
{
    // The explicit 0 replaces the -1 that Handler stored beforehand, so a missing group does not
    // read as -1.
    if (b2ParticleGroup* group = c.Group(0)) c.Set(read(group));
    else c.Set(0);
}

// Handlers read arguments by position and never see a count, so argc must cover the highest
// position used: GroupBegin reads position 11 and its row says 12. A row that returns a value but
// never calls Set, such as the data getters, leaves the caller with -1.
constexpr ParticleBuiltin kBuiltins[] = {
    {"physics_particle_create", 8, "physics_particle_create", true, Create},
    {"physics_particle_delete", 1, "physics_particle_delete", false,
     [](const Call& c) { c.system.DestroyParticle(c.I(0), false); }},
    {"physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle", false, DeleteRegionCircle},
    {"physics_particle_delete_region_box", 4, "physics_particle_delete_region_box", false, DeleteRegionBox},
    {"physics_particle_delete_region_poly", 1, "physics_particle_delete_region_poly", false, DeleteRegionPolygon},
    {"physics_particle_set_flags", 2, "physics_particle_set_flags", false, SetFlags},
    {"physics_particle_set_category_flags", 2, "physics_particle_set_category_flags", false, SetCategoryFlags},
    {"physics_particle_set_group_flags", 2, "physics_particle_set_group_flags", false,
     [](const Call& c) {
         const uint32_t flags = c.U(1);
         if (b2ParticleGroup* group = c.Group(0)) group->m_groupFlags = flags;
     }},
    {"physics_particle_get_group_flags", 1, "physics_particle_get_group_flags", true,
     [](const Call& c) { GroupValue(c, [](b2ParticleGroup* g) { return g->GetGroupFlags(); }); }},
    {"physics_particle_group_begin", 12, "physics_particle_group_begin", false, GroupBegin},
    {"physics_particle_group_circle", 2, "physics_particle_group_circle", false,
     [](const Call& c) {
         // The sign is dropped after scaling, so -8 at a scale of 0.1 gives the same 0.8 metre
         // circle as 8.
         const float radius = c.F(0);
         if (Physics_FiniteOrIgnore("physics_particle_group_circle", {radius}))
             c.particles.SetCircle(std::fabs(radius * c.s));
     }},
    {"physics_particle_group_box", 3, "physics_particle_group_box", false, GroupBox},
    {"physics_particle_group_polygon", 1, "physics_particle_group_polygon", false,
     [](const Call& c) { c.particles.SetPolygon(); }},
    {"physics_particle_group_add_point", 3, "physics_particle_group_add_point", false,
     [](const Call& c) {
         // The point is an offset from the group's position, since the engine moves the shape by
         // the pending position and angle when it fills it.
         const b2Vec2 point = c.Metres(0, 1);
         if (Physics_FiniteOrIgnore("physics_particle_group_add_point", {point.x, point.y}))
             c.particles.AddPoint(point);
     }},
    {"physics_particle_group_end", 0, "physics_particle_group_end", true,
     [](const Call& c) { c.Set(c.particles.EndGroup()); }},
    {"physics_particle_group_join", 2, "physics_particle_group_join", false,
     [](const Call& c) { c.particles.JoinGroups(c.I(0), c.I(1)); }},
    {"physics_particle_group_delete", 1, "physics_particle_group_delete", false,
     [](const Call& c) { c.particles.DeleteGroup(c.I(0)); }},
    {"physics_particle_draw", 4, "physics_particles_draw", false, [](const Call& c) { Draw(c, {}); }},
    {"physics_particle_draw_ext", 9, "physics_particles_draw", false, DrawExt},
    {"physics_particle_count", 0, "physics_particle_count", true,
     [](const Call& c) { c.Set(c.system.GetParticleCount()); }},
    {"physics_particle_get_data", 2, "physics_particle_data", true,
     [](const Call& c) { WriteRange(c, 0, 1, 0, c.system.GetParticleCount()); }},
    {"physics_particle_get_data_particle", 3, "physics_particle_get_data_particle", true,
     [](const Call& c) {
         // One particle is the range from index to index + 1, so index 4 writes particle 4 alone.
         // WriteData refuses a negative index or one at or past the count.
         const int32_t index = c.I(0);
         WriteRange(c, 1, 2, index, index + 1);
     }},
    {"physics_particle_group_count", 1, "physics_particle_group_count", true,
     [](const Call& c) { GroupValue(c, [](b2ParticleGroup* g) { return g->GetParticleCount(); }); }},
    {"physics_particle_group_get_data", 3, "physics_particle_group_get_data", true, WriteGroupData},
    {"physics_particle_group_get_mass", 1, "physics_particle_group_get_mass", true,
     [](const Call& c) { GroupValue(c, [](b2ParticleGroup* g) { return g->GetMass(); }); }},
    {"physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia", true,
     [](const Call& c) { GroupValue(c, [](b2ParticleGroup* g) { return g->GetInertia(); }); }},
    {"physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetCenter().x / c.s; }); }},
    {"physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetCenter().y / c.s; }); }},
    {"physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetLinearVelocity().x / c.s; }); }},
    {"physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetLinearVelocity().y / c.s; }); }},
    {"physics_particle_group_get_ang_vel", 1, "physics_particle_group_get_ang_vel", true,
     [](const Call& c) { GroupValue(c, [](b2ParticleGroup* g) { return g->GetAngularVelocity() * kRadToDeg; }); }},
    {"physics_particle_group_get_x", 1, "physics_particle_group_get_x", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetTransform().p.x / c.s; }); }},
    {"physics_particle_group_get_y", 1, "physics_particle_group_get_y", true,
     [](const Call& c) { GroupValue(c, [&c](b2ParticleGroup* g) { return g->GetTransform().p.y / c.s; }); }},
    {"physics_particle_group_get_angle", 1, "physics_particle_group_get_angle", true,
     [](const Call& c) {
         GroupValue(c, [](b2ParticleGroup* g) { return g->GetTransform().q.GetAngle() * kRadToDeg; });
     }},
    {"physics_particle_get_max_count", 0, "physics_particle_max_count", true,
     [](const Call& c) { c.Set(c.system.GetMaxParticleCount()); }},
    {"physics_particle_get_radius", 0, "physics_particle_radius", true,
     [](const Call& c) { c.Set(c.system.GetRadius() / c.s); }},
    {"physics_particle_get_density", 0, "physics_particle_density", true,
     [](const Call& c) { c.Set(c.system.GetDensity()); }},
    {"physics_particle_get_damping", 0, "physics_particle_damping", true,
     [](const Call& c) { c.Set(c.system.GetDampingStrength()); }},
    {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale", true,
     [](const Call& c) { c.Set(c.system.GetGravityScale()); }},
    {"physics_particle_set_max_count", 1, "physics_particle_set_max_count", false,
     [](const Call& c) { c.system.SetMaxParticleCount(c.I(0)); }},
    {"physics_particle_set_radius", 1, "physics_particle_set_radius", false,
     [](const Call& c) {
         const float radius = c.F(0) * c.s;
         // Written as an accepting test so that NaN, which fails every comparison, is refused
         // along with radii that are negative or too small. The return skips the message.
         if (radius >= b2_minParticleRadius) return c.system.SetRadius(radius);
         g_DebugConsole.Output("physics_particle_set_radius: radii below %g metres are refused\n",
                               static_cast<double>(b2_minParticleRadius));
     }},
    {"physics_particle_set_density", 1, "physics_particle_set_density", false,
     [](const Call& c) {
         // A refused value leaves the old density in place; the damping and gravity scale setters
         // work the same way.
         if (Physics_FiniteOrIgnore("physics_particle_set_density", {c.F(0)})) c.system.SetDensity(c.F(0));
     }},
    {"physics_particle_set_damping", 1, "physics_particle_set_damping", false,
     [](const Call& c) {
         if (Physics_FiniteOrIgnore("physics_particle_set_damping", {c.F(0)})) c.system.SetDampingStrength(c.F(0));
     }},
    {"physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale", false,
     [](const Call& c) {
         if (Physics_FiniteOrIgnore("physics_particle_set_gravity_scale", {c.F(0)})) c.system.SetGravityScale(c.F(0));
     }},
};

// Function_Add gets a plain function with no context argument, so the row number is a template
// parameter and each row has its own instance.
template <size_t I>
void Handler(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const ParticleBuiltin& builtin = kBuiltins[I];
    result.kind = RV_UNDEFINED;
    // Set before the world test, so a value-returning built-in already holds -1 when the error is
    // raised.
    if (builtin.returnsValue) SetNumber(&result, -1);
    // No current room and a room without physics are treated alike.
    CPhysicsWorld* world = g_World.room ? g_World.room->physics : nullptr;
    if (!world) {
        Error_Raise("%s() The current room does not have a physics world representation", builtin.messageName);
        return;
    }
    // The scale is read afresh on each call, so a handler works with the world's present value.
    builtin.run({result, args, *world, world->Particles(), world->engine()->GetParticleSystem(), world->scale});
}

// The comma fold registers the rows in table order.
template <size_t... I>
void RegisterAll(std::index_sequence<I...>)
{
    (Function_Add(kBuiltins[I].name, Handler<I>, kBuiltins[I].argc), ...);
}

}  // namespace

// The count comes from the table at compile time, so a new row needs no other change to be
// registered.
void Physics_RegisterParticleFunctions() { RegisterAll(std::make_index_sequence<std::size(kBuiltins)>()); }
