// The fixture an object type's physics properties describe, bound to each
// of its instances when they join a room with a physics world.
#include "physics/PhysicsInstance.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"

#include <cmath>

namespace {

// Any other collision shape value is handled as a polygon.
enum : uint32_t { kShapeCircle = 0 };

// Circle: the second vertex's x is the radius, the first vertex the centre.
bool SetCircle(CPhysicsFixture* definition, const CInstance* instance, float scale, float* ox, float* oy)
{
    const CObjectType& type = *instance->m_object;
    if (type.m_vertices.size() < 2) {
        Error_Raise("Corrupt shape data for %s\n", type.m_name.c_str());
        return false;
    }
    // Unequal scales would make an ellipse. Mirroring one axis fails too: 1 and -1 differ by 2.
    if (std::fabs(instance->m_xScale - instance->m_yScale) > 0.0001f) {
        Error_Raise("Image scale for physics object using circle collision should not vary across axes: %s\n",
                    type.m_name.c_str());
        return false;
    }
    // With a world scale of 0.1, a vertex x of 16 and an image scale of 2 the radius is 3.2
    // metres. The offsets are not multiplied by the world scale: a centre x of 16 gives -32.
    definition->SetCircleShape(scale * type.m_vertices[1].first * instance->m_xScale);
    *ox = -type.m_vertices[0].first * instance->m_xScale;
    *oy = -type.m_vertices[0].second * instance->m_xScale;
    return true;
}

// Box and polygon: the vertices scaled, reversed when the image is mirrored
// once so that they stay clockwise.
void SetPolygon(CPhysicsFixture* definition, const CInstance* instance, float scale)
{
    const auto& vertices = instance->m_object->m_vertices;
    // Mirroring one axis flips the winding, which AddPoint would reject. Mirroring both is a half
    // turn and keeps it, and the product is then positive.
    const bool reverse = instance->m_xScale * instance->m_yScale < 0;
    definition->SetPolygonShape();
    const size_t n = vertices.size();
    for (size_t k = 0; k < n; ++k) {
        // With four vertices the reversed order is 3, 2, 1, 0.
        const auto& [x, y] = vertices[reverse ? n - 1 - k : k];
        definition->AddPoint(x * scale * instance->m_xScale, y * scale * instance->m_yScale);
    }
}

void TakeProperties(CPhysicsFixture* definition, const CObjectType& type)
{
    definition->angularDamping = type.m_angularDamping;
    definition->linearDamping = type.m_linearDamping;
    definition->definition.isSensor = type.m_sensor;
    // The engine's group index has 16 bits, so larger values are cut.
    definition->definition.filter.groupIndex = static_cast<int16_t>(type.m_collisionGroup);
    definition->definition.density = type.m_density;
    definition->definition.restitution = type.m_restitution;
    definition->definition.friction = type.m_friction;
    definition->awake = type.m_awake;
    if (type.m_kinematic) definition->kinematic = true;
}

}  // namespace

// Makes a temporary definition, fills in shape and properties, binds it and deletes it again.
// Instances that do not qualify are left untouched.
void Physics_CreateInstanceFixture(CInstance* instance, CRoom* room)
{
    const CObjectType* type = instance->m_object;
    SpriteShape sprite;
    if (!type || !type->m_usesPhysics || !Instance_SpriteShape(instance->m_spriteIndex, &sprite) || !room ||
        !room->physics)
        return;
    if (type->m_vertices.empty()) {
        g_DebugConsole.Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    CPhysicsWorld* world = room->physics;
    // Registered only for the length of this call; the pointer is dead once the function returns.
    CPhysicsFixture* definition = PhysicsFixture_Create();
    const int32_t id = definition->id;
    float ox = 0, oy = 0;
    // The destructor removes the definition on each way out, including the early return when
    // SetCircle fails.
    struct Delete {
        int32_t id;
        ~Delete() { PhysicsFixture_Delete(id); }
    } deleteAfter{id};
    if (type->m_collisionShape == kShapeCircle) {
        if (!SetCircle(definition, instance, world->scale, &ox, &oy)) return;
    } else {
        SetPolygon(definition, instance, world->scale);
    }
    TakeProperties(definition, *type);
    // The offsets are still 0 for polygons; only SetCircle changes them.
    world->BindFixture(definition, instance, ox, oy, true);
}
