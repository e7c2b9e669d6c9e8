/*
 * Runs the engine world of a room and keeps instances and bodies in line with each other. Update
 * is the frame's entry: instances on paths push their bodies, positions are noted, the engine
 * steps, poses are copied back to the instances, and the recorded contact pairs are fired as
 * collision events. Bodies lead back to instances through their user data, and instances to bodies
 * through m_physicsObject, so both links have to be cut together. Room and body coordinates differ
 * by the factor scale.
 */
#include "physics/PhysicsWorld.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

using namespace physics;

namespace {

constexpr int32_t kEndOfPathEvent = 8;
// Either bit bars an instance from collision events, whereas its body is removed only once
// INSTANCE_DESTROYED is set.
constexpr uint32_t kNotAlive = INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY;

void RaiseAssertion(bool condition, const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    if (!condition) Error_Raise("%s", text);
}

// Turns the offset by an angle in radians: (1, 0) by pi / 2 gives (0, 1). A zero offset skips the
// trigonometry.
b2Vec2 Rotated(float x, float y, float angle)
{
    if (x == 0 && y == 0) return {0, 0};
    const float c = std::cos(angle), s = std::sin(angle);
    return {x * c - y * s, x * s + y * c};
}

// Null for a body without an instance, so callers have to test it.
CInstance* InstanceOf(b2Body* body) { return static_cast<CInstance*>(body->m_userData); }

void Wake(b2Body* body)
{
    body->m_flags |= b2Body::e_awakeFlag;
    // The rest timer restarts too, or the body could fall asleep again at once.
    body->m_sleepTime = 0;
}

}  // namespace

CPhysicsWorld::CPhysicsWorld(float worldScale, int32_t speed)
    : updateSpeed(speed), scale(worldScale), m_engine(std::make_unique<b2World>(b2Vec2{0, 10}))
{
    m_pairs.resize(10);
    m_engine->SetContactListener(&m_listener);
    m_engine->SetDestructionListener(&m_goodbyes);
}

void PhysicsGoodbyes::SayGoodbye(b2ParticleGroup* group) { m_world->Particles().SayGoodbye(group); }

CPhysicsWorld::~CPhysicsWorld()
{
    // Contacts that end during the teardown must not reach the listener any more.
    m_engine->SetContactListener(nullptr);
    DestroyAllJoints();
    // Every instance of any list loses its object here, so none is left
    // pointing at a freed body (deactivated and carried instances too).
    for (CPhysicsObject* object : m_objects) {
        if (CInstance* instance = InstanceOf(object->body)) instance->m_physicsObject = nullptr;
        delete object;
    }
    m_objects.clear();
    // Cleared before the members are destroyed, so the engine's own destruction cannot call back
    // into this world.
    m_engine->SetDestructionListener(nullptr);
}

// The hook is global to the engine, so the switch acts on every world at once.
void CPhysicsWorld::SetDebug(bool on) { b2AssertHook = on ? RaiseAssertion : b2AssertIgnore; }

void CPhysicsWorld::SetGravity(float x, float y)
{
    m_engine->SetGravity({x, y});
    // Without gravity there is no new pull that sleeping bodies would have to feel.
    if (x == 0 && y == 0) return;
    for (b2Body* b = m_engine->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) Wake(b);
}

void CPhysicsWorld::AddObject(CPhysicsObject* object)
{
    object->worldPosition = m_objects.size();
    m_objects.push_back(object);
}

// Constant time: the last object takes the freed place and its stored position is updated first.
// Dropping position 1 of four moves object 3 there, so the list's order is not kept.
void CPhysicsWorld::DropObject(CPhysicsObject* object)
{
    CPhysicsObject* last = m_objects.back();
    last->worldPosition = object->worldPosition;
    m_objects[object->worldPosition] = last;
    m_objects.pop_back();
}

void CPhysicsWorld::DestroyObject(CInstance* instance)
{
    CPhysicsObject* object = instance->m_physicsObject;
    if (!object) return;
    instance->m_physicsObject = nullptr;
    // Everything that refers to the body is released before the engine frees it, joints included.
    ForgetBody(object->body);
    DropObject(object);
    DestroyJointsOf(object->body);
    m_engine->DestroyBody(object->body);
    delete object;
}

bool CPhysicsWorld::RemoveFixture(CPhysicsObject* object, int32_t id)
{
    b2Fixture* fixture = object->FindFixture(id);
    if (!fixture) return false;
    ForgetFixture(fixture);
    if (!m_engine->IsLocked()) object->body->DestroyFixture(fixture);
    object->fixtures.erase(id);
    return true;
}

void CPhysicsWorld::Update(int32_t gameSpeed, bool pathFollowed)
{
    if (gameSpeed <= 0) return;
    // Paths advance even while the physics is paused.
    if (pathFollowed) StepPaths();
    if (paused) return;
    ForgetDestroyedAndNotePositions();
    SubSteps(gameSpeed);
    CopyBack();
    FireCollisionEvents();
}

// Static and kinematic bodies follow their instances along paths.
void CPhysicsWorld::StepPaths()
{
    CRoom* room = g_World.room;
    for (CInstance* i = room ? room->activeHead : nullptr; i;) {
        // Taken now, since the end-of-path event may unlink the instance.
        CInstance* next = i->m_nextInRoom;
        if (i->m_path) {
            if (i->StepPath()) Event_Perform(i, i, EVENT_OTHER, kEndOfPathEvent);
            // Read after the event, which may have removed the object.
            CPhysicsObject* object = i->m_physicsObject;
            if (object && object->body->GetType() != b2_dynamicBody) {
                object->body->SetTransform({i->m_x * scale, i->m_y * scale}, object->body->GetAngle());
                Wake(object->body);
            }
        }
        i = next;
    }
}

void CPhysicsWorld::ForgetDestroyedAndNotePositions()
{
    for (b2Body* b = m_engine->GetBodyList(); b;) {
        // DestroyObject frees b, so its successor is fetched first.
        b2Body* next = b->GetNext();
        CInstance* instance = InstanceOf(b);
        if (instance && instance->m_physicsObject) {
            if (instance->m_instanceFlags & INSTANCE_DESTROYED) {
                DestroyObject(instance);
            } else {
                instance->m_physicsObject->previousX = b->GetPosition().x;
                instance->m_physicsObject->previousY = b->GetPosition().y;
            }
        }
        b = next;
    }
}

// One frame is 1 / game speed seconds in steps of at most 1 / update speed,
// the last one shortened to the remainder.
void CPhysicsWorld::SubSteps(int32_t gameSpeed)
{
    IndexPairs();
    if (updateSpeed > 0) {
        const float dt = 1.0f / static_cast<float>(updateSpeed);
        // The steps per frame. Update speed 100 at game speed 60 gives 1.67: one step of 0.01 s
        // and one of 0.0067 s, together 1/60 s. With 30 at 60 there is a single step of 1/60 s.
        float r = static_cast<float>(updateSpeed) / static_cast<float>(gameSpeed);
        if (r > static_cast<float>(kMaxSubStepsPerFrame)) {
            if (!m_subStepCapNoted)
                g_DebugConsole.Output("Physics: the update speed asks for %.0f steps a frame; %d are taken\n",
                                      static_cast<double>(std::ceil(r)), kMaxSubStepsPerFrame);
            m_subStepCapNoted = true;
            // Time beyond the cap is dropped, so the simulation runs slower than the game.
            r = static_cast<float>(kMaxSubStepsPerFrame);
        }
        for (; r > 0; r -= 1.0f) m_engine->Step(r > 1 ? dt : r * dt, iterations, iterations);
    }
    // Cleared once after all the steps, so a force applied by a script acts through the whole
    // frame.
    for (b2Body* b = m_engine->GetBodyList(); b; b = b->GetNext()) {
        b->m_force = {0, 0};
        b->m_torque = 0;
    }
}

void CPhysicsWorld::CopyBack()
{
    for (b2Body* b = m_engine->GetBodyList(); b; b = b->GetNext()) {
        CInstance* instance = InstanceOf(b);
        if (!instance || !instance->m_physicsObject) continue;
        const CPhysicsObject& object = *instance->m_physicsObject;
        const float a = b->GetAngle();
        const b2Vec2 offset = Rotated(object.offsetX, object.offsetY, a);
        // The offset is added after the division because it is already in room units.
        instance->m_x = b->GetPosition().x / scale + offset.x;
        instance->m_y = b->GetPosition().y / scale + offset.y;
        const float angle = -a * 180.0f / kPhysicsPi;
        // NaN differs from every number, so it always gets to the test below and the old angle
        // stays.
        if (angle != instance->m_angle) {
            if (std::isnan(angle)) {
                Error_Raise("Attempting to set image angle to NaN");
            } else {
                instance->m_angle = angle;
                instance->UpdateSimpleDrawFlag();
            }
        }
        instance->MarkBoxStale();
    }
}

// From the last recorded pair to the first; a pair left by an error stays
// for the next pass.
void CPhysicsWorld::FireCollisionEvents()
{
    while (m_pairCount > 0) {
        // Counted down before the events run, so a pair whose event fails is not fired again.
        const PhysicsContactPair& pair = m_pairs[static_cast<size_t>(--m_pairCount)];
        if (!pair.fixtureA || !pair.fixtureB || !pair.fixtureA->GetBody() || !pair.fixtureB->GetBody()) continue;
        CInstance* a = InstanceOf(pair.fixtureA->GetBody());
        CInstance* b = InstanceOf(pair.fixtureB->GetBody());
        if (!a || !b || (a->m_instanceFlags & kNotAlive) || (b->m_instanceFlags & kNotAlive)) continue;
        currentPair = &pair;
        // The destructor also resets currentPair when an event leaves by an exception.
        struct Clear {
            const PhysicsContactPair** p;
            ~Clear() { *p = nullptr; }
        } clear{&currentPair};
        Event_Perform(a, b, EVENT_COLLISION, b->m_objectIndex);
        Event_Perform(b, a, EVENT_COLLISION, a->m_objectIndex);
    }
}

CPhysicsWorld* Physics_RoomWorld() { return g_World.room ? g_World.room->physics : nullptr; }
