// The built-in effects through their built-ins in a running room: the rate
// scale on the types, the size variants, the black second burst, rain and
// snow over the room, layer and depth systems, clearing, the systems and
// types taken back when a script has taken their slots, and every effect
// against tests/particles/effects_model.py.
#include "BuiltinFixture.h"

#include "particles/BuiltinEffects.h"
#include "startup/GameSpeed.h"
#include "support/PythonCheck.h"
#include "world/FrameLoop.h"
#include "world/ParticleHooks.h"

#include <cstdio>

namespace builtin_effect_test {

// Runs the built-in effects as a script would, by calling effect_create_* in the VM, then reads
// the types, emitters and layers directly to see what came of it. SetUp pins the game speed and
// the measured rate at 30, where the rate scale is 1, so type fields hold their unscaled numbers
// until a test sets other rates. Tests that need exact particle counts empty the tables first. The
// last test skips the VM and writes particle records to a file that a Python model checks.
class BuiltinEffectTest : public ParticleBuiltinTest {
protected:
    void SetUp() override
    {
        ParticleBuiltinTest::SetUp();
        Particles_Install();
        GameSpeed_Set(30);
        g_FrameTiming.fps = 30;
    }
    void TearDown() override
    {
        // Both rates are globals; left set, they would scale the effects of later tests in the
        // same process.
        GameSpeed_Reset();
        g_FrameTiming.fps = 0;
        ParticleBuiltinTest::TearDown();
    }
    // effect_create_below or _above with the kind, position, size and colour.
    std::string Effect(const char* where, int32_t kind, double x, double y, int32_t size, int32_t colour)
    {
        return Call(std::string("effect_create_") + where, {Real(kind), Real(x), Real(y), Real(size), Real(colour)});
    }
    // The slot must already hold a live type, so an effect has to be created before this is
    // called.
    CParticleType& EffectType(int32_t slot) { return *ParticleType_Get(Effect_Type(slot)); }
    // Null for a missing system or one without emitters. An effect's particles are looked for in
    // emitter 0, where the newest is last.
    const CParticleEmitter* FirstEmitter(int32_t system)
    {
        const CParticleSystem* ps = ParticleSystem_Get(system);
        return ps && ps->EmitterCount() ? ps->Emitter(0) : nullptr;
    }
};

TEST_F(BuiltinEffectTest, TheRateScaleShapesTheSmallExplosion)
{
    // 60/40 gives 30/40 = 0.75, so lives of 10 and 15 become 13 (from 13.33) and 20. 60/25 would
    // give 1.2 but the scale stops at 1.
    const struct {
        int32_t speed, fps;
        float s;
        int32_t lifeMin, lifeMax;
    } cases[] = {{60, 60, 0.5f, 20, 30}, {60, 40, 0.75f, 13, 20}, {30, 60, 1, 10, 15}, {60, 25, 1, 10, 15}};
    for (const auto& c : cases) {
        GameSpeed_Set(c.speed);
        g_FrameTiming.fps = c.fps;
        // Nothing is reset between the cases, so each call has to bring the type fields to the
        // rate now in force; values kept from the case before would fail.
        Effect("below", EFFECT_EXPLOSION, 10, 20, 0, 0xFF);
        const CParticleType& a = EffectType(0);
        // Speeds and growth are multiplied by the scale and lives divided by it: at 0.5 a particle
        // moves half as far per step for twice as many steps.
        EXPECT_FLOAT_EQ(a.speed_min, 2 * c.s) << c.speed << "/" << c.fps;
        EXPECT_FLOAT_EQ(a.speed_incr, -0.1f * c.s);
        EXPECT_FLOAT_EQ(a.size_xincr, 0.05f * c.s);
        EXPECT_EQ(a.life_min, c.lifeMin);
        EXPECT_EQ(a.life_max, c.lifeMax);
        EXPECT_EQ(EffectType(1).life_min, c.lifeMax);
    }
}

TEST_F(BuiltinEffectTest, SizesPickTheirVariantAndTheSecondBurstIsBlack)
{
    // Sizes 3 and -1 lie outside the range on either side and must end up with the same types as
    // size 1, slots 2 and 3.
    for (int32_t size : {1, 3, -1}) {
        Effect_Reset();
        // Empty tables make the count of 21 below exact; particles of the previous size would add
        // to it.
        Particles_Shutdown();
        Effect("above", EFFECT_EXPLOSION, 100, 50, size, 0x00FF00);
        EXPECT_FLOAT_EQ(EffectType(2).size_xmin, 0.3f) << size;
        EXPECT_FLOAT_EQ(EffectType(3).size_xincr, 0.2f);
        const CParticleEmitter* e = FirstEmitter(Effect_AboveSystem());
        ASSERT_TRUE(e);
        ASSERT_EQ(e->count, 21);
        EXPECT_EQ(e->particles[0].colour, 0x00FF00u);
        // The last record has the slot 3 type and stays black although the call passed green,
        // which the first record carries.
        EXPECT_EQ(e->particles[20].colour, 0u);
        EXPECT_EQ(e->particles[20].type, Effect_Type(3));
        // The below system was made too, empty.
        EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    }
    // An unknown kind makes nothing, but the systems and types are there.
    Particles_Shutdown();
    // Kinds run from 0 to 11, so 12 is the first unknown one. The tables were just emptied, so
    // this call has to make the systems and types again.
    Effect("below", 12, 0, 0, 0, 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    EXPECT_NE(Effect_Type(kEffectTypeCount - 1), -1);
}

TEST_F(BuiltinEffectTest, RainNeedsARoomAndSnowFallsFromAboveIt)
{
    // Without a room there is no area to rain over, so the call must end with no particles instead
    // of reading a null room.
    g_World.room = nullptr;
    Effect("below", EFFECT_RAIN, 0, 0, 2, 0xFFFFFF);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
    g_World.room = &room;
    room.width = 500;
    // Each call adds one particle at a random place, and no update moves it, so 200 calls sample
    // the starting area widely.
    for (int32_t i = 1; i <= 200; ++i) {
        Effect("below", EFFECT_SNOW, 0, 0, 0, 0xFFFFFF);
        const CParticleEmitter* e = FirstEmitter(Effect_BelowSystem());
        ASSERT_EQ(e->count, i);
        const CParticle& p = e->particles[i - 1];
        EXPECT_GE(p.x, -60);
        // The band is 1.2 times the room's width, shifted left by 60: for 500 it runs from -60 up
        // to, but not including, 540.
        EXPECT_LT(p.x, 1.2f * 500 - 60);
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
    }
    EXPECT_EQ(EffectType(34).life_min, 240);
}

TEST_F(BuiltinEffectTest, LayerAndDepthSystemsStayWhenTheGlobalOnesClear)
{
    Layer_Create(&room, 100, "Sky", LAYER_KIND_ROOM);
    RValue name{};
    RValue_InitString(&name, "nowhere");
    EXPECT_EQ(Call("effect_create_layer", {name, Real(0), Real(0), Real(0), Real(0), Real(0)}),
              "error: Specified layer does not exist");
    // The layer was made as "Sky"; finding it as "sky" shows that case is ignored.
    RValue_InitString(&name, "sky");
    Call("effect_create_layer", {name, Real(EFFECT_RING), Real(5), Real(5), Real(0), Real(0xFF)});
    // The test made no layer at depth -70, so this call has to make one, which is looked up by
    // depth below.
    Call("effect_create_depth", {Real(-70), Real(EFFECT_STAR), Real(5), Real(5), Real(0), Real(0xFF)});
    Effect("below", EFFECT_CLOUD, 0, 0, 0, 0);
    Effect("above", EFFECT_FLARE, 0, 0, 0, 0);
    CLayer* sky = Layer_FindByName(&room, "Sky");
    CLayer* deep = Layer_FindByDepth(&room, -70, true);
    ASSERT_TRUE(deep);
    // The link must hold both ways: the layer names its system, and that system's element sits on
    // the same layer.
    EXPECT_EQ(ElementLayer(sky->effectSystem), sky);
    EXPECT_EQ(ElementLayer(deep->effectSystem), deep);
    // A second effect on the layer goes to the same system.
    const int32_t skySystem = sky->effectSystem;
    // Call frees its arguments, so the string is built again before each use.
    RValue_InitString(&name, "Sky");
    Call("effect_create_layer", {name, Real(EFFECT_RING), Real(5), Real(5), Real(0), Real(0xFF)});
    EXPECT_EQ(sky->effectSystem, skySystem);
    EXPECT_EQ(ParticleSystem_ParticleCount(skySystem), 2);
    // effect_clear and the start of a room empty the global systems only.
    for (const std::function<void()>& clear : std::initializer_list<std::function<void()>>{
             [&] { Call("effect_clear", {}); }, [] { World_ParticleHooks().roomBegin(); }}) {
        // Refills the below system each round, so the second way of clearing also has something to
        // remove.
        Effect("below", EFFECT_CLOUD, 0, 0, 0, 0);
        clear();
        EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 0);
        EXPECT_EQ(ParticleSystem_ParticleCount(Effect_AboveSystem()), 0);
        EXPECT_EQ(ParticleSystem_ParticleCount(skySystem), 2);
        EXPECT_EQ(ParticleSystem_ParticleCount(deep->effectSystem), 1);
    }
    // The global systems go to their depths at the deferred changes.
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(ElementLayer(Effect_BelowSystem())->depth, 50);
    EXPECT_EQ(ElementLayer(Effect_AboveSystem())->depth, -15000);
}

// A script that destroys the effects' systems or types by index and makes
// its own in their slots keeps them: the effects make new ones.
TEST_F(BuiltinEffectTest, SlotsTakenByAScriptAreLeftToIt)
{
    Layer_Create(&room, 100, "Sky", LAYER_KIND_ROOM);
    RValue name{};
    RValue_InitString(&name, "Sky");
    Call("effect_create_layer", {name, Real(EFFECT_RING), Real(5), Real(5), Real(0), Real(0xFF)});
    CLayer* sky = Layer_FindByName(&room, "Sky");
    const int32_t below = Effect_BelowSystem(), layerSystem = sky->effectSystem, ring = Effect_Type(6);
    // A freed index is the next one given out, so the script's new system sits at exactly the
    // index the effects still remember.
    for (int32_t gone : {below, layerSystem}) {
        Call("part_system_destroy", {Sys(gone)});
        EXPECT_EQ(NewSystem(), gone);
    }
    Call("part_type_destroy", {Type(ring)});
    EXPECT_EQ(Call("part_type_create", {}), "particle_type " + std::to_string(ring));
    // A life of 7 marks the type as the script's; an effect writing its own settings into the slot
    // would change it.
    Call("part_type_life", {Type(ring), Real(7), Real(7)});
    // The remembered slots are occupied again, so checking that something exists there is not
    // enough: the effects must see that it is not theirs.
    Effect("below", EFFECT_RING, 0, 0, 0, 0xFF);
    RValue_InitString(&name, "Sky");
    Call("effect_create_layer", {name, Real(EFFECT_RING), Real(5), Real(5), Real(0), Real(0xFF)});
    EXPECT_NE(Effect_BelowSystem(), below);
    EXPECT_NE(sky->effectSystem, layerSystem);
    EXPECT_NE(Effect_Type(6), ring);
    EXPECT_EQ(ParticleType_Get(ring)->life_min, 7);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(layerSystem), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(sky->effectSystem), 1);
}

// Every kind and size from one seed, and some at faster game speeds, made
// into the below system and stepped 30 times, against the model.
TEST_F(BuiltinEffectTest, EveryEffectMatchesTheModel)
{
    struct Case {
        int32_t kind, size, speed, fps;
    };
    std::vector<Case> cases;
    for (int32_t kind = 0; kind < 12; ++kind)
        for (int32_t size : {0, 1, 2}) cases.push_back({kind, size, 30, 30});
    // These repeat at scales 0.5 (60/60) and 0.75 (60/40), bringing the 36 cases at scale 1 to 44.
    for (int32_t kind : {EFFECT_EXPLOSION, EFFECT_FIREWORK, EFFECT_SMOKEUP, EFFECT_SNOW}) {
        cases.push_back({kind, 2, 60, 60});
        cases.push_back({kind, 1, 60, 40});
    }
    // Rain and snow depend on the room's size, so it is fixed here and passed to the model in each
    // case line.
    room.width = 400;
    room.height = 300;
    const std::string path = PythonCheckFile("effects-model.txt");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    int32_t records = 0, seed = 100;
    for (const Case& c : cases) {
        Particles_Shutdown();
        GameSpeed_Set(c.speed);
        g_FrameTiming.fps = c.fps;
        // Effect_Create takes a system index, so the systems must exist before it is called.
        Effect_EnsureSystems();
        const int32_t system = Effect_BelowSystem(), colour = 0x3060C0 + c.kind;
        // Seeded right before the effect is made: a random draw in between would shift the
        // sequence the model replays from the same seed.
        Random_SetSeed(++seed);
        Effect_Create(system, c.kind, 120.5f, 80.25f, c.size, colour);
        std::fprintf(f, "case %d %d %.9g %d %d 120.5 80.25 %d %d\n", c.kind, c.size, Effect_FrameRateScale(),
                     room.width, room.height, colour, seed);
        // Update 0 records the particles as created, before any step, so a wrong start can be told
        // from wrong motion.
        for (int32_t update = 0; update <= 30; ++update) {
            if (update > 0) ParticleSystem_Update(system);
            std::fprintf(f, "update %d\n", update);
            const CParticleEmitter* e = FirstEmitter(system);
            for (int32_t i = 0; e && i < e->count; ++i, ++records) {
                const CParticle& p = e->particles[i];
                // Type indices depend on the table, so the record holds the effect slot instead;
                // kEffectTypeCount is written if no slot matches.
                int32_t slot = 0;
                while (slot < kEffectTypeCount && Effect_Type(slot) != p.type) ++slot;
                std::fprintf(f, "p %d %d %d %.9g %.9g %.9g %.9g %u %.9g %.9g %.9g\n", slot, p.age, p.life, p.x, p.y,
                             p.speed, p.direction, p.colour, p.alpha, p.sizeX, p.sizeY);
            }
        }
    }
    std::fclose(f);
    // Keeps the comparison from passing on an almost empty file.
    ASSERT_GT(records, 20000);
    EXPECT_TRUE(PythonCheckPasses("tests/particles/effects_model.py", path, records));
}

}  // namespace builtin_effect_test
