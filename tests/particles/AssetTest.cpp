// Particle assets from a builder-made data file: templates become types,
// system assets become live systems in template order, embedded images
// replace shapes, and damaged chunks stop the load with a message naming
// the chunk and the entry.
#include "ParticleFixture.h"

#include "builder/GameBuilder.h"
#include "particles/ParticleAssets.h"
#include "particles/ParticleBuiltins.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <functional>

namespace asset_test {

// SetUp only describes the game and registers the chunk readers; a test calls Load() itself to
// build the file and read it back. The built file is a member, so the bytes handed to the loader
// stay in place until TearDown has freed what was loaded.
class ParticleAssetTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Particles_Shutdown();
        Load_SetChunkOwner(Wad_Tag("PSEM"), PSEM_Load);
        Load_SetChunkOwner(Wad_Tag("PSYS"), PSYS_Load);
        int32_t id;
        // Skipped when the name is already registered, so a later test in the same process does
        // not add the functions again.
        if (!Function_Find("part_system_create", &id)) InitParticleFunctions();
        GameParticleTemplateDesc burst;
        burst.name = "burst";
        burst.mode = EMITTER_BURST;
        burst.number = 4;
        burst.width = burst.height = 10;
        burst.colours[0] = 0x80FF0000u;
        GameParticleTemplateDesc stream = burst;
        stream.name = "stream";
        stream.mode = EMITTER_STREAM;
        stream.number = 1;
        stream.intervalMin = stream.intervalMax = 5;
        GameParticleTemplateDesc delayed = burst;
        delayed.name = "delayed";
        delayed.delayMin = delayed.delayMax = 2;
        game.particleTemplates = {burst, {}, stream, delayed};
        // Entry 1 stays in the table as an empty slot, so the templates keep indexes 0, 2 and 3
        // while the types made from them are numbered without a gap.
        game.particleTemplates[1].present = false;
        game.particleSystems = {{true, "ps_three", 3, 4, 0, false, {0, 2, 3}}, {true, "ps_newfirst", 0, 0, 1, true, {0}}};
        TPE page;
        page.w = page.h = page.cropWidth = page.cropHeight = page.untrimmedWidth = page.untrimmedHeight = 64;
        game.pageEntries = {page};
        // The shape's name sits in the middle of the second image's name, so finding it takes a
        // search within the name rather than an exact comparison.
        game.embeddedImages = {{"other", 0}, {"a_pt_shape_star_b", 0}};
    }
    void TearDown() override
    {
        ParticleAssets_Free();
        Load_Reset();
        WadFile_Free();
        // Taken back so that loads in other tests do not reach these readers.
        Load_SetChunkOwner(Wad_Tag("PSEM"), nullptr);
        Load_SetChunkOwner(Wad_Tag("PSYS"), nullptr);
        ParticleTest::TearDown();
    }

    // Builds the game, lets `damage` change its bytes, and loads it.
    bool Load(const std::function<void(BuiltGame&)>& damage = nullptr)
    {
        std::string error;
        // A failed build returns false just like a refused load, which the damage test expects;
        // the recorded failure keeps the two apart.
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // Damage comes after the build because it needs the chunk and entry positions that the
        // builder recorded.
        if (damage) damage(built);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }
    // Overwrites four bytes in place without checking the position, so `at` must leave room for
    // them inside the built file.
    static void SetU32(BuiltGame& g, uint32_t at, uint32_t v) { Wad_WriteU32(g.bytes.data() + at, v); }

    GameDescription game;
    BuiltGame built;
};

TEST_F(ParticleAssetTest, TemplatesBecomeTypesAndAnEmptyEntryMakesNone)
{
    ASSERT_TRUE(Load()) << g_WadFile.error;
    EXPECT_EQ(ParticleType_TableLength(), 3);
    EXPECT_TRUE(ParticleTemplate_Get(0) && !ParticleTemplate_Get(1) && ParticleTemplate_Get(2));
    EXPECT_EQ(ParticleTemplate_Get(0)->parttype, 0);
    // Template 2 gets type 1 because the empty entry before it used up no type.
    EXPECT_EQ(ParticleTemplate_Get(2)->parttype, 1);
    const CParticleType& t = *ParticleType_Get(0);
    EXPECT_EQ(t.color_mode, PARTICLE_COLOUR_THREE);
    // The top byte of 0x80FF0000 is the alpha, 0x80 or 128, scaled to 0..1; the low 24 bits are
    // the colour checked next.
    EXPECT_NEAR(t.alpha1, 128 / 255.0f, 1e-6);
    EXPECT_EQ(static_cast<uint32_t>(t.color[0]) & 0xFFFFFF, 0xFF0000u);
    // The width of 10 lies evenly about the centre, so the left edge is at -5.
    EXPECT_FLOAT_EQ(ParticleTemplate_Get(0)->xmin, -5);
    EXPECT_FALSE(ParticleAsset_Get(1)->drawOrder == 0);
}

// The first asset lists templates 0, 2 and 3, so its emitters 0, 1 and 2 are delayed, stream and
// burst. The counts below depend on the exact number of updates made so far; an added or removed
// update shifts every later check.
TEST_F(ParticleAssetTest, AnAssetStartsItsEmittersLastTemplateFirst)
{
    ASSERT_TRUE(Load()) << g_WadFile.error;
    const int32_t ps = ParticleAsset_Instantiate(0, -1, false, nullptr);
    const CParticleSystem& s = *ParticleSystem_Get(ps);
    ASSERT_EQ(s.EmitterCount(), 3);
    EXPECT_EQ(s.Emitter(0)->name, "delayed");
    EXPECT_EQ(s.Emitter(2)->name, "burst");
    // The plain burst fired in the creating call; the delayed one waits two updates.
    EXPECT_EQ(s.Emitter(2)->count, 4);
    EXPECT_EQ(s.Emitter(0)->count, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(s.Emitter(0)->count, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(s.Emitter(0)->count, 4);
    // The stream with an interval of 5 frames first emits in update 5.
    EXPECT_EQ(s.Emitter(1)->count, 0);
    ParticleSystem_Update(ps);
    ParticleSystem_Update(ps);
    EXPECT_EQ(s.Emitter(1)->count, 0);
    ParticleSystem_Update(ps);
    EXPECT_EQ(s.Emitter(1)->count, 1);
    // The second asset has a non-zero drawOrder, and the system made from it has oldtonew off.
    EXPECT_FALSE(ParticleSystem_Get(ParticleAsset_Instantiate(1, -1, false, nullptr))->oldtonew);
}

TEST_F(ParticleAssetTest, InfoListsTemplatesLastToFirst)
{
    ASSERT_TRUE(Load()) << g_WadFile.error;
    RValue info{};
    ParticleAsset_GetInfo(info, 0);
    ASSERT_EQ(RValue_GetKind(&info), RV_OBJECT);
    EXPECT_STREQ(info.obj->FindVariableByName("name")->str->text, "ps_three");
    const RValue* emitters = info.obj->FindVariableByName("emitters");
    ASSERT_EQ(RValue_GetKind(emitters), RV_ARRAY);
    ASSERT_EQ(emitters->arr->length, 3);
    const char* names[] = {"delayed", "stream", "burst"};
    for (int32_t i = 0; i < 3; ++i) {
        CScriptObject* e = emitters->arr->items[i].obj;
        EXPECT_STREQ(e->FindVariableByName("name")->str->text, names[i]);
        // The reference holds more than the index, so the index is taken out before comparing. It
        // is the emitter's place in this list, not its type: "delayed" has index 0 here although
        // its template made the last type.
        EXPECT_EQ(RefKind_IndexOf(e->FindVariableByName("ind")->i64), i);
    }
    // Releases the object that the names and the emitter array were read from, so it has to come
    // after the last check.
    RValue_Free(&info);
}

TEST_F(ParticleAssetTest, AnEmbeddedImageNamingAShapeReplacesIt)
{
    ASSERT_TRUE(Load()) << g_WadFile.error;
    EXPECT_EQ(ParticleShapes_Embedded(4), &g_WadFile.embeddedImages[1]);
    EXPECT_EQ(ParticleShapes_Embedded(5), nullptr);
}

TEST_F(ParticleAssetTest, DamagedChunksStopTheLoadNamingChunkAndEntry)
{
    // These only tell listAt which chunk to look up; they are not positions in the file.
    const uint32_t psem = 0, psys = 1;
    struct Case {
        const char* what;
        std::function<void(BuiltGame&)> damage;
        const char* message;
    };
    // Gives the position of the chunk's list of 32-bit entry offsets. Entry 2 is therefore at +8
    // and entry 3 at +12 from here, and the entry count is in the four bytes just before the list.
    auto listAt = [](BuiltGame& g, uint32_t chunk) { return g.chunks.at(chunk == psem ? "PSEM" : "PSYS") + 8; };
    // Each row breaks one value and leaves the rest as built. In the last one, entry 3 starts 32
    // bytes before the recorded position of PSYS, so its start alone looks valid and only its
    // length gives it away.
    const Case cases[] = {
        {"entry offset past the chunk", [&](BuiltGame& g) { SetU32(g, listAt(g, psem) + 8, 0x7FFFFFF0); },
         "PSEM entry 2 lies outside the chunk"},
        {"entry offset before the chunk", [&](BuiltGame& g) { SetU32(g, listAt(g, psem), 16); }, "PSEM entry 0 lies outside"},
        {"entry count past the chunk", [&](BuiltGame& g) { SetU32(g, listAt(g, psys) - 4, 100000); }, "PSYS lists 100000 entries"},
        {"name offset past the file",
         [&](BuiltGame& g) { SetU32(g, g.particles.templateAt[0], static_cast<uint32_t>(g.bytes.size()) + 8); },
         "the name of PSEM entry 0"},
        {"template index past the table", [&](BuiltGame& g) { SetU32(g, g.particles.systemAt[1] + 0x18, 9); },
         "PSYS entry 1 names template 9"},
        {"template count past the chunk", [&](BuiltGame& g) { SetU32(g, g.particles.systemAt[1] + 0x14, 5000); },
         "PSYS entry 1 lists 5000 templates"},
        {"truncated entry", [&](BuiltGame& g) { SetU32(g, listAt(g, psem) + 12, g.chunks.at("PSYS") - 0x20); },
         "PSEM entry 3 lies outside the chunk"},
    };
    // SetUp runs once for the whole test, so each round first clears what the previous refused
    // load left behind. The chunk owners stay registered, since the next load needs them.
    for (const Case& c : cases) {
        Particles_Shutdown();
        ParticleAssets_Free();
        Load_Reset();
        WadFile_Free();
        EXPECT_FALSE(Load(c.damage)) << c.what;
        // Checking the text as well as the result shows that the load stopped at the damaged value
        // and not for some other reason.
        EXPECT_NE(g_WadFile.error.find(c.message), std::string::npos) << c.what << ": " << g_WadFile.error;
    }
}

}  // namespace asset_test
