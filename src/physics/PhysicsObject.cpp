/*
 * Ties an instance to its simulated body: ids given out here find its fixtures, and position or
 * velocity writes reach the engine only when finite, then wake the body.
 */
#include "physics/PhysicsObject.h"

#include "physics/PhysicsArguments.h"

using namespace physics;

CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* b, float ox, float oy, int32_t slot)
    : world(owner), body(b), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      categorySlot(slot)
{
    fixtures.reserve(16);
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // The id is used up even for a fixture the body does not hold; FindFixture then returns null
    // for it.
    const int32_t id = nextFixtureId++;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f == fixture) {
            fixtures[id] = fixture;
            break;
        }
    }
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    const auto it = fixtures.find(id);
    return it == fixtures.end() ? nullptr : it->second;
}

void CPhysicsObject::Wake()
{
    body->m_flags |= b2Body::e_awakeFlag;
    body->m_sleepTime = 0;
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Physics_FiniteOrIgnore("physics position", {x, y})) return;
    body->SetTransform({x, y}, body->GetAngle());
    Wake();
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!Physics_FiniteOrIgnore("physics velocity", {vx, vy})) return;
    // The type changes first because Box2D ignores a velocity set on a static body.
    if (vx * vx + vy * vy > 0 && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    body->SetLinearVelocity({vx, vy});
    Wake();
}
