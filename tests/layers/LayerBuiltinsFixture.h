// The layer built-ins through their registered handlers: a game with a
// four-frame sprite and a tile set of ten 16 x 16 tiles, the running room
// with a layer, and calls that show the result, the raised message and
// what the console printed.
#pragma once

#include "world/WorldFixture.h"

#include "builder/GameBuilder.h"
#include "core/DebugConsole.h"
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "gfx/TextureTable.h"
#include "layers/Layer.h"
#include "sequences/Sequence.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace layer_builtins_test {

// SetUp builds a small game in memory, loads it through the chunk owners it registers and puts one
// layer into the running room. A test then names a built-in and its arguments: Call writes a short
// script around them, runs it in the harness, stores the printed text in console and turns the
// result into text with Show. Check does this for a table of rows and compares both texts. The
// tables filled on the way are global, so TearDown empties them for the next test.
class LayerBuiltinsTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GameDescription game;
        GameSpriteDesc s;
        s.name = "spr_four";
        s.width = s.height = 16;
        s.frames.assign(4, std::vector<uint32_t>(256, 0xFFFFFFFFu));
        game.sprites = {s};
        GameBackgroundDesc b;
        b.name = "ts_ten";
        b.tileWidth = b.tileHeight = 16;
        b.columns = 5;
        b.frameCount = 1;
        b.tileCount = 10;
        b.sprite = 0;
        for (uint32_t t = 0; t < 10; ++t) b.frames.push_back(t);
        TPE page;
        // Ten tiles in 5 columns make 2 rows of 16 x 16 tiles, so the page entry is 5 * 16 = 80
        // wide and 2 * 16 = 32 high. The crop and untrimmed sizes are the same, so nothing is
        // trimmed.
        page.x = 16, page.y = 8, page.w = page.cropWidth = page.untrimmedWidth = 80;
        page.h = page.cropHeight = page.untrimmedHeight = 32;
        game.pageEntries = {page};
        b.pageEntry = 0;
        game.backgrounds = {b};
        GameFontDesc font;
        font.name = "fnt_a";
        game.fonts = {font};
        game.rooms = {FarRoom()};
        game.sequences = {{"seq_file", 12}};
        std::string error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
        Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
        Load_SetChunkOwner(Wad_Tag("SEQN"), SEQN_Load);
        Layers_Install();
        LayerSequences_Install();
        // The bytes belong to a member because packed tile cells are still read from the image
        // after loading.
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData()) << g_WadFile.error;
        Tileset_InitTextures();
        int32_t id;
        // The registry outlives a single test, so the functions are registered only when they are
        // not there yet.
        if (!Function_Find("layer_get_id", &id)) InitLayerFunctions();
        room = Room_Running();
        layer = Layer_Create(room, 100, "Main", LAYER_KIND_ROOM);
    }
    void TearDown() override
    {
        Layer_SetTargetRoom(-1);
        g_TilemapGlobalMask = 0x7FFFFFFF;
        // Elements marked as destroyed leave their layers here, while the layers still exist.
        Layer_ProcessPendingRemovals(room);
        Layer_ClearRoomLayers(room);
        {
            // UI layers outlive rooms: the ones a test left go with it.
            CRoom scratch;
            // Attached to the scratch room, the layers form a list that the loop empties from its
            // head.
            Layer_AttachCarriedLayers(&scratch);
            while (scratch.layers->layers.head) Layer_Destroy(&scratch, scratch.layers->layers.head->id);
        }
        // The list of rooms is emptied before the base TearDown runs, so that no deleted room is
        // left in it.
        for (CRoom* r : g_Rooms.templates) {
            Layer_ClearRoomLayers(r);
            delete r;
        }
        g_Rooms.templates.clear();
        WorldTest::TearDown();
        Layer_Hooks() = LayerHooks();
        Sprite_FreeAll();
        Sequence_FreeAll();
        Font_FreeAll();
        Background_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
        Load_SetChunkOwner(Wad_Tag("FONT"), nullptr);
        Load_SetChunkOwner(Wad_Tag("ROOM"), nullptr);
        Load_SetChunkOwner(Wad_Tag("SEQN"), nullptr);
    }

    // Room 0 of the game data: a 4 x 2 tile layer whose cells stay packed
    // in the image until a built-in touches them, a text element and an
    // element playing the file's sequence.
    static GameRoomDesc FarRoom()
    {
        GameRoomDesc r;
        r.name = "r_far";
        GameLayerDesc tiles;
        tiles.name = "far_tiles";
        tiles.id = 1;
        tiles.type = 4;
        tiles.tileWidth = 4, tiles.tileHeight = 2;
        tiles.cells = {1, 2, 3, 4, 5, 6, 7, 8};
        GameLayerDesc assets;
        assets.name = "far_assets";
        assets.id = 2;
        assets.type = 3;
        // The element fields are 32-bit words, so the floats 1 and -1 are given as their bit
        // patterns.
        const uint32_t one = 0x3F800000u, minusOne = 0xBF800000u;
        assets.assets[4].push_back(
            {"caption", {0, 0, 0, one, one, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, minusOne, minusOne, 0}, "from the file"});
        assets.assets[2].push_back({"far_seq", {0, 5, 6, one, one, 0xFFFFFFFFu, one, 0, 0, 0}, ""});
        r.layers = {tiles, assets};
        return r;
    }

    // Call frees its arguments after the run, so each call is given a new string.
    static RValue Str(const char* text)
    {
        RValue v{};
        RValue_InitString(&v, text);
        return v;
    }
    static std::string Show(const RValue& v)
    {
        // A reference keeps its kind in the upper 32 bits and its id in the lower 32, read as
        // signed, so a missing layer shows as "layer -1".
        if (RValue_GetKind(&v) == RV_REF)
            return std::string(RefKind_GetName(static_cast<int32_t>(v.i64 >> 32))) + " " +
                   std::to_string(static_cast<int32_t>(v.i64));
        if (RValue_GetKind(&v) == RV_INT32) return "int32 " + std::to_string(static_cast<int32_t>(v.i64));
        if (RValue_GetKind(&v) != RV_ARRAY) return ShowValue(v, "%.10g");
        std::string all = "array";
        for (int32_t i = 0; i < v.arr->length; ++i) all += " [" + Show(v.arr->items[i]) + "]";
        return all;
    }

    // The result shown, or "error: " and the raised message; `console`
    // holds what the call printed.
    std::string Call(const std::string& name, std::vector<RValue> args)
    {
        std::string text;
        // Arguments are pushed last to first: two of them give $argument1$, then $argument0$. The
        // unsigned index is tested before it is decremented, so an empty list pushes nothing.
        for (size_t i = args.size(); i-- > 0;) text += "push.v $argument" + std::to_string(i) + "$ {argument}\n";
        text += "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\nret.v\n";
        CaptureFd out;
        const VMRun run = harness->Run(text, args);
        console = out.Finish();
        for (RValue& a : args) RValue_Free(&a);
        return run.error.empty() ? Show(run.value) : "error: " + run.error;
    }
    double Number(const std::string& name, std::vector<RValue> args)
    {
        // The number is whatever follows the last space, so "real 12" gives 12. A result that ends
        // in a word, such as an error, makes std::stod throw and fails the test.
        const std::string shown = Call(name, std::move(args));
        return std::stod(shown.substr(shown.rfind(' ') + 1));
    }
    RValue Id(int32_t id) { return Real(id); }
    RValue LayerRef(const CLayer* l) { return Ref(REFKIND_LAYER, l->id); }

    // Table rows: a call and what it shows.
    struct Row {
        std::string name;
        std::vector<RValue> args;
        std::string expected;
        // A row that leaves this out expects the call to print nothing.
        std::string printed = "";
    };
    void Check(std::vector<Row> rows)
    {
        // Rows run in order on the same room, so a later row sees what an earlier one changed.
        for (Row& r : rows) {
            const std::string got = Call(r.name, std::move(r.args));
            EXPECT_EQ(r.expected, got) << r.name;
            EXPECT_EQ(r.printed, console) << r.name;
        }
    }

    BuiltGame built;
    CRoom* room = nullptr;
    CLayer* layer = nullptr;
    std::string console;
};

}  // namespace layer_builtins_test
