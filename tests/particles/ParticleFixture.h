// In-process particle tests: a fresh type and system table, a fixed seed,
// and the world's script state so that raised errors reach the test.
#pragma once

#include "world/WorldFixture.h"

#include "core/Random.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"
#include "particles/Particles.h"

#include <functional>

class ParticleTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Particles_Shutdown();
        Random_SetSeed(7);
        system = ParticleSystem_Create(-1, true, nullptr);
        emitter = ParticleEmitter_Create(system);
        type = ParticleType_Create();
    }
    void TearDown() override
    {
        Particles_Shutdown();
        WorldTest::TearDown();
    }

    CParticleSystem& System() { return *ParticleSystem_Get(system); }
    CParticleEmitter& Emitter() { return *System().Emitter(emitter); }
    CParticleType& Type() { return *ParticleType_Get(type); }
    const CParticle& First() { return Emitter().particles[0]; }
    int32_t Count() { return ParticleSystem_ParticleCount(system); }
    void Update(int32_t times = 1)
    {
        for (int32_t i = 0; i < times; ++i) ParticleSystem_Update(system);
    }
    // One particle of the type at (0, 0).
    void Spawn() { ParticleSystem_CreateParticles(&System(), &Emitter(), 0, 0, type, 1, false, 0); }

    int32_t system = -1, emitter = -1, type = -1;
};
