#include "particles/Particles.h"

#include "particles/ParticleSystem.h"
#include "particles/ParticleType.h"

#include "stdlib/ResourceTables.h"
#include "world/ParticleHooks.h"

namespace {

bool SystemExists(int32_t index) { return ParticleSystem_Exists(index); }
bool TypeExists(int32_t index) { return ParticleType_Exists(index); }

template <int32_t (*Length)(), int32_t (*Live)(), bool (*Exists)(int32_t)>
void CountsOf(ResourceCounts* out)
{
    out->live = Live();
    out->allocated = Length();
    for (int32_t i = 0; i < Length(); ++i)
        if (Exists(i)) out->maxIndex = i;
}

void EmitterCounts(ResourceCounts* out) { out->live = ParticleEmitter_LiveCount(); }

}  // namespace

void Particles_Install()
{
    Resource_Lookup(RESOURCE_PARTICLE_SYSTEM) = {SystemExists,
                                                 CountsOf<ParticleSystem_TableLength, ParticleSystem_LiveCount, SystemExists>};
    Resource_Lookup(RESOURCE_PARTICLE_TYPE) = {TypeExists,
                                               CountsOf<ParticleType_TableLength, ParticleType_LiveCount, TypeExists>};
    Resource_Lookup(RESOURCE_PARTICLE_EMITTER).counts = EmitterCounts;
    World_ParticleHooks().update = ParticleSystem_UpdateAll;
}

void Particles_Shutdown()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
}
