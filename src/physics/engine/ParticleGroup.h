// A particle group: a run of consecutive particles filled from one shape,
// with its statistics cached per step.
#pragma once

#include "physics/engine/ParticleSystem.h"

namespace physics {

struct b2ParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position;
    float angle = 0.0f;
    b2Vec2 linearVelocity;
    float angularVelocity = 0.0f;
    b2ParticleColor color;
    float strength = 1.0f;
    const b2Shape* shape = nullptr;  // none gives an empty group
    bool destroyAutomatically = true;
    void* userData = nullptr;
};

class b2ParticleGroup {
public:
    int32_t GetBufferIndex() const { return m_firstIndex; }
    int32_t GetParticleCount() const { return m_lastIndex - m_firstIndex; }
    uint32_t GetGroupFlags() const { return m_groupFlags; }
    b2ParticleGroup* GetNext() { return m_next; }
    const b2Transform& GetTransform() const { return m_transform; }

    // These compute the statistics at most once per step.
    float GetMass();
    float GetInertia();
    b2Vec2 GetCenter();
    b2Vec2 GetLinearVelocity();
    float GetAngularVelocity();

    b2ParticleSystem* m_system = nullptr;
    int32_t m_firstIndex = 0;
    int32_t m_lastIndex = 0;
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    b2ParticleGroup* m_prev = nullptr;
    b2ParticleGroup* m_next = nullptr;
    int32_t m_timestamp = -1;
    float m_mass = 0.0f;
    float m_inertia = 0.0f;
    b2Vec2 m_center;
    b2Vec2 m_linearVelocity;
    float m_angularVelocity = 0.0f;
    b2Transform m_transform;
    bool m_destroyAutomatically = true;
    bool m_toBeDestroyed = false;
};

}  // namespace physics
