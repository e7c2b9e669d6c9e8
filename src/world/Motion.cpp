// Instance motion: position, speed and direction kept in step, and the
// per-frame motion step.
#include "startup/GameSpeed.h"
#include "vm/ProfileMarker.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/PhysicsHooks.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kSnap = 0.0001f;
constexpr int32_t kEndOfPath = 8;

// nearbyint without the library call: below 2^23 adding 2^23 leaves no
// fraction, rounded to even as nearbyint rounds; at and past it every float
// is whole. (The snap below then gives the same for every float, NaNs too.)
float NearestWhole(float v)
{
    const float a = std::fabs(v);
    return a < 0x1p23f ? std::copysign((a + 0x1p23f) - 0x1p23f, v) : v;
}

// Float noise from the trigonometry would make 90 degrees at speed 2 read
// as 1.9999999; values this close to a whole number become it.
float Snapped(float v)
{
    const float whole = NearestWhole(v);
    return std::fabs(v - whole) < kSnap ? whole : v;
}

void StepFriction(CInstance* i)
{
    const float speed = i->m_speed;
    const float next = speed > 0 ? speed - i->m_friction : speed + i->m_friction;
    if ((speed > 0 && next < 0) || (speed < 0 && next > 0)) {
        i->m_speed = 0;
    } else if (speed != 0 && next != speed) {
        i->m_speed = next;
    } else {
        return;
    }
    i->UpdateVelocityFromDirection();
}

// A direction's cosine and sine. The motion walk keeps the last one it
// made: the instances of a room mostly share a gravity direction, and the
// same degrees (to the bit) give the same values.
struct DirectionTrig {
    float c = 0, s = 0;
    uint32_t bits = 0;
    bool known = false;

    void Take(float degrees)
    {
        const uint32_t b = std::bit_cast<uint32_t>(degrees);
        if (known && b == bits) return;
        const float r = degrees * kWorldPi / 180.0f;
        c = std::cos(r), s = std::sin(r);
        bits = b, known = true;
    }
};

void AddMotionAlong(CInstance* i, const DirectionTrig& trig, float speed)
{
    i->m_hspeed += trig.c * speed;
    i->m_vspeed -= trig.s * speed;
    i->UpdateDirectionFromVelocity();
}

// fmod(d, 360) without the call for the directions already in range.
float Wrapped360(float d) { return d >= 0 && d < 360.0f ? d : std::fmod(d, 360.0f); }

void StepPosition(CInstance* i)
{
    const float x = i->m_x + i->m_hspeed;
    const float y = i->m_y + i->m_vspeed;
    if (x == i->m_x && y == i->m_y) return;
    i->m_x = x;
    i->m_y = y;
    i->MarkBoxStale();
}

}  // namespace

void CInstance::SetPosition(float x, float y)
{
    if (x == m_x && y == m_y) return;
    m_x = x;
    m_y = y;
    MarkBoxStale();
}

void CInstance::SetDirection(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    m_direction = d;
    UpdateVelocityFromDirection();
}

void CInstance::UpdateVelocityFromDirection()
{
    const float r = m_direction * kWorldPi / 180.0f;
    m_hspeed = Snapped(std::cos(r) * m_speed);
    m_vspeed = Snapped(-std::sin(r) * m_speed);
    MarkBoxStale();
}

void CInstance::UpdateDirectionFromVelocity()
{
    if (m_hspeed != 0) {
        const float d = std::atan2(m_vspeed, m_hspeed) * 180.0f / kWorldPi;
        m_direction = d <= 0 ? -d : 360.0f - d;
    } else if (m_vspeed > 0) {
        m_direction = 270.0f;
    } else if (m_vspeed < 0) {
        m_direction = 90.0f;
    }
    m_direction = Wrapped360(Snapped(m_direction));
    m_speed = Snapped(std::sqrt(m_hspeed * m_hspeed + m_vspeed * m_vspeed));
    MarkBoxStale();
}

void CInstance::AddMotion(float degrees, float speed)
{
    DirectionTrig trig;
    trig.Take(degrees);
    AddMotionAlong(this, trig, speed);
}

bool Instance_StepMotionAll(bool pathFollowed)
{
    const int64_t before = g_PhaseStamp++;
    if (!g_World.room) return false;
    const ProfileMarker marker(ENGINE_STEP_HANDLE_INSTANCE_MOVEMENT);
    // The world follows the paths and moves the instances from its bodies.
    if (g_World.room->physics && World_PhysicsHooks().update) {
        World_PhysicsHooks().update(g_World.room, static_cast<int32_t>(GameSpeed_Get()), pathFollowed);
        return true;
    }
    ActiveWalkAhead ahead(g_World.room, StepLines::motion);
    DirectionTrig gravity;
    for (CInstance* i = g_World.room->activeHead; i;) {
        CInstance* next = i->m_nextInRoom;
        ahead.Visit(i);
        if (i->m_friction != 0) StepFriction(i);
        if (i->m_gravity != 0) {
            gravity.Take(i->m_gravityDirection);
            AddMotionAlong(i, gravity, i->m_gravity);
        }
        if (i->m_path && i->StepPath() && i->m_creationStamp <= before) Event_Perform(i, i, EVENT_OTHER, kEndOfPath);
        StepPosition(i);
        i = next;
    }
    return false;
}
