// Drawing without a device still walks the particles in their order and
// switches the blend states only where additive runs begin and end.
#include "ParticleFixture.h"

#include "particles/ParticleDraw.h"

namespace draw_test {

TEST_F(ParticleTest, AdditiveRunsSwitchTheBlendOnlyAtTheirEdges)
{
    const int32_t glow = ParticleType_Create();
    ParticleType_Get(glow)->additive = true;
    // plain, glow, glow, plain, glow, glow, glow: two runs, four switches
    // (the last run's end included).
    for (int32_t t : {type, glow, glow, type, glow, glow, glow})
        ParticleSystem_CreateParticles(&System(), &Emitter(), 0, 0, t, 1, false, 0);
    const int64_t before = ParticleDraw_BlendSwitches();
    ParticleSystem_Draw(system, 0xFFFFFF, 1);
    EXPECT_EQ(ParticleDraw_BlendSwitches() - before, 4);
    // Newest first gives the same runs.
    System().oldtonew = false;
    ParticleSystem_Draw(system, 0xFFFFFF, 1);
    EXPECT_EQ(ParticleDraw_BlendSwitches() - before, 8);
    // A particle of a destroyed type is not drawn: the runs merge.
    ParticleType_Destroy(type);
    ParticleSystem_Draw(system, 0xFFFFFF, 1);
    EXPECT_EQ(ParticleDraw_BlendSwitches() - before, 10);
}

}  // namespace draw_test
