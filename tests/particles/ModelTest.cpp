// The simulation against tests/particles/model.py, an independent model
// written from the description of emission, ageing, spawning, motion,
// colour and alpha: the same seed and settings give the same counts and
// records over 200 updates.
#include "ParticleFixture.h"

#include "support/PythonCheck.h"

#include <cstdio>

namespace model_test {

namespace {

// Runs a fixed set of types and emitters for 200 updates and writes the settings, then every
// particle after each update, to a text file that a Python model checks. The settings go out
// before the random generator is seeded, so the model starts from the same state and draws the
// same sequence. Field order in the printed lines is a contract with the script: changing one side
// means changing the other. Floats are printed with nine significant digits, enough to read back
// the same value.
void WriteType(FILE* f, int32_t index, const CParticleType& t)
{
    std::fprintf(f, "type %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %d %d %d %d %d", index, t.size_xmin, t.size_xmax,
                 t.size_ymin, t.size_ymax, t.size_xincr, t.size_yincr, t.size_xwiggle, t.size_ywiggle, t.life_min,
                 t.life_max, t.death_type, t.death_number, t.step_type, t.step_number);
    std::fprintf(f, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", t.speed_min, t.speed_max,
                 t.speed_incr, t.speed_wiggle, t.dir_min, t.dir_max, t.dir_incr, t.dir_wiggle, t.grav_amount,
                 t.grav_dir, t.ang_min, t.ang_max, t.ang_incr, t.ang_wiggle);
    std::fprintf(f, " %d %d %d %d %d %d %d %.9g %.9g %.9g\n", t.color_mode, t.color[0], t.color[1], t.color[2],
                 t.color[3], t.color[4], t.color[5], t.alpha1, t.alpha2, t.alpha3);
}

// The delay and interval values get 17 digits, enough for a double to survive the trip through
// text; the float fields need just nine.
void WriteEmitter(FILE* f, int32_t index, const CParticleEmitter& e)
{
    std::fprintf(f, "emitter %d %d %d %.9g %d %.17g %d %.17g %.17g %d %.17g %.9g %.9g %.9g %.9g %d %d %d\n", index,
                 e.enabled, e.mode, e.number, e.relative, e.delayCountdown, e.delayUnit, e.intervalMin, e.intervalMax,
                 e.intervalUnit, e.intervalCountdown, e.xmin, e.xmax, e.ymin, e.ymax, e.distribution, e.shape,
                 e.parttype);
}

}  // namespace

class ModelAgreement : public ParticleTest {
protected:
    // Makes a type with the default fields, lets the callback change some, and returns its index
    // so that later types and emitters can refer to it.
    int32_t AddType(std::function<void(CParticleType&)> set)
    {
        const int32_t t = ParticleType_Create();
        set(*ParticleType_Get(t));
        return t;
    }
    void AddEmitter(std::function<void(CParticleEmitter&)> set)
    {
        CParticleEmitter& e = *System().Emitter(ParticleEmitter_Create(system));
        set(e);
    }
};

TEST_F(ModelAgreement, TwoHundredUpdatesMatchTheModel)
{
    // Clears away the fixture's own type and emitter, so that the file holds just the ones set up
    // below.
    ParticleType_Destroy(type);
    ParticleSystem_DestroyAllEmitters(system);
    // The types are made in the order they refer to each other: smoke spawns ember at each step
    // and spark at its death, and spark spawns ember. Ember names no further type, which ends the
    // chain.
    const int32_t ember = AddType([](CParticleType& t) {
        t.life_min = 3;
        t.life_max = 6;
        t.speed_min = t.speed_max = 0.5f;
        t.dir_min = 80;
        t.dir_max = 100;
        t.color_mode = PARTICLE_COLOUR_MIX;
        t.color[0] = 0x1020F0;
        t.color[1] = 0xF02010;
    });
    const int32_t spark = AddType([&](CParticleType& t) {
        t.life_min = 20;
        t.life_max = 40;
        t.speed_min = 1;
        t.speed_max = 3;
        t.speed_incr = -0.01f;
        t.speed_wiggle = 0.3f;
        t.dir_max = 360;
        t.dir_incr = 1.5f;
        t.dir_wiggle = 10;
        t.grav_amount = 0.1f;
        t.size_xincr = 0.01f;
        t.size_ymin = 0.5f;
        t.color_mode = PARTICLE_COLOUR_THREE;
        t.color[0] = 0xFF0000;
        t.color[1] = 0x00FF00;
        t.color[2] = 0x0000FF;
        t.alpha1 = 1;
        t.alpha2 = 0.6f;
        t.alpha3 = 0;
        t.death_type = ember;
        // Negative numbers, here and in smoke and the second emitter, exercise a different path
        // from positive counts such as smoke's death_number of 2.
        t.death_number = -2;
    });
    const int32_t smoke = AddType([&](CParticleType& t) {
        t.life_min = t.life_max = 12;
        t.speed_min = t.speed_max = 0.7f;
        t.dir_min = t.dir_max = 45;
        t.color_mode = PARTICLE_COLOUR_RGB;
        // Three pairs of lower and upper limits, one pair per colour channel; the last, 40 to 41,
        // is nearly fixed while the second spans the full byte.
        const int32_t ranges[] = {10, 200, 0, 255, 40, 41};
        std::copy(ranges, ranges + 6, t.color);
        t.step_type = ember;
        t.step_number = -5;
        t.death_type = spark;
        t.death_number = 2;
    });
    const int32_t fade = AddType([](CParticleType& t) {
        t.life_min = t.life_max = 30;
        t.grav_amount = 0.05f;
        t.grav_dir = 0;
        t.color_mode = PARTICLE_COLOUR_TWO;
        t.color[1] = 0x808080;
        t.alpha1 = 0.2f;
        t.alpha3 = 0.9f;
    });
    AddEmitter([&](CParticleEmitter& e) {
        e.mode = EMITTER_STREAM;
        // A fractional rate, so the handling of the half particle is compared as well.
        e.number = 2.5f;
        e.parttype = spark;
        e.xmax = 100;
        e.ymax = 40;
    });
    AddEmitter([&](CParticleEmitter& e) {
        e.mode = EMITTER_STREAM;
        e.number = -3;
        e.parttype = smoke;
        e.shape = EMITTER_ELLIPSE;
        e.distribution = DISTRIBUTION_GAUSSIAN;
        e.xmin = e.ymin = 50;
        e.xmax = e.ymax = 150;
    });
    AddEmitter([&](CParticleEmitter& e) {
        e.mode = EMITTER_STREAM;
        e.number = 10;
        // With relative set, 10 is not a plain particle count, so this emitter tests that reading
        // of the number.
        e.relative = true;
        e.parttype = fade;
        e.shape = EMITTER_DIAMOND;
        e.distribution = DISTRIBUTION_INVGAUSSIAN;
        e.xmax = e.ymax = 100;
        e.intervalMin = 3;
        e.intervalMax = 7;
        // The roll draws a random value before the seed is set. That is harmless because the
        // countdown it leaves is written to the file, and the model starts from there.
        ParticleEmitter_RollInterval(&e);
    });
    AddEmitter([&](CParticleEmitter& e) {
        e.mode = EMITTER_BURST;
        e.number = 6;
        e.parttype = spark;
        e.shape = EMITTER_LINE;
        e.distribution = DISTRIBUTION_INVGAUSSIAN;
        e.xmin = 10;
        e.xmax = 60;
        e.ymin = 5;
        e.ymax = 25;
        // Equal limits leave the roll nothing to vary, so the burst waits 30 units, well inside
        // the 200 updates.
        e.delayMin = e.delayMax = 30;
        ParticleEmitter_RollDelay(&e);
    });

    const std::string path = PythonCheckFile("particles-model.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    // Each entry is dereferenced, so the table must have no gaps; the types made above have to
    // fill the slot freed by the fixture's type.
    for (int32_t t = 0; t < ParticleType_TableLength(); ++t) WriteType(f, t, *ParticleType_Get(t));
    for (int32_t e = 0; e < System().EmitterCount(); ++e) WriteEmitter(f, e, *System().Emitter(e));
    // Seeded after all the setup, so that the first draw of update 1 is the first of the sequence
    // for seed 42.
    Random_SetSeed(42);
    int32_t records = 0;
    for (int32_t update = 1; update <= 200; ++update) {
        // The step comes before the writing, so the first block shows the state after update 1,
        // including newly emitted particles.
        ParticleSystem_Update(system);
        std::fprintf(f, "update %d\n", update);
        for (int32_t e = 0; e < System().EmitterCount(); ++e) {
            const CParticleEmitter& em = *System().Emitter(e);
            // Particles are written in array order, so a difference in the order of emission or
            // removal shows up too, not just one in the values.
            for (int32_t i = 0; i < em.count; ++i, ++records) {
                const CParticle& p = em.particles[i];
                std::fprintf(f, "p %d %d %d %d %.9g %.9g %.9g %.9g %u %.9g %.9g %.9g\n", e, p.type, p.age, p.life, p.x,
                             p.y, p.speed, p.direction, p.colour, p.alpha, p.sizeX, p.sizeY);
            }
        }
    }
    // Closing writes out the buffered text before the script reads the file.
    std::fclose(f);
    // Guards against a run that emits next to nothing and so agrees with the model trivially.
    ASSERT_GT(records, 2000);
    EXPECT_TRUE(PythonCheckPasses("tests/particles/model.py", path, records));
}

}  // namespace model_test
