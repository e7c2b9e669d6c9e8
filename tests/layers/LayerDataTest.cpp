// Layers from the ROOM chunk: builder-made layer lists reach the template,
// the running copy holds data-file order with unpacked cells, damaged lists
// fail the load with a clear message, and packed cells never overrun.
#include "builder/GameBuilder.h"
#include "builder/RoomLayersFuzz.h"

#include "core/EngineThread.h"
#include "core/ScriptObject.h"
#include "layers/Layer.h"
#include "layers/LayerViewState.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"
#include "world/EventLists.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace layer_data_test {

namespace {

// Loads games built in memory through the ROOM chunk loader and checks the layers that result, in
// the room template, in a running copy and in a room started for real. The fixture's tests have
// Game_Build turn layer descriptions into bytes and load them into process-wide state: the WAD
// image, the room table, the chunk owners and the layer hooks. That state outlives a test, so it
// is undone before the next one runs. The tile unpacking and view state tests skip the loader and
// call their functions with hand-made input.
uint32_t Bits(float f)
{
    uint32_t b;
    // Copies the bit pattern instead of converting the value, as a pointer cast would break the
    // aliasing rules: 1.0f gives 0x3F800000.
    std::memcpy(&b, &f, 4);
    return b;
}

class LayerDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        Layers_Install();
    }
    // Rooms and objects go before the WAD image, because template names point into that image. The
    // ROOM owner is cleared and the hooks go back to a default LayerHooks, so the next test starts
    // without them.
    void TearDown() override
    {
        Room_FreeAll();
        Object_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("ROOM"), nullptr);
        Layer_Hooks() = LayerHooks();
    }

    static GameDescription OneRoom(std::vector<GameLayerDesc> layers)
    {
        GameDescription game;
        game.roomOrder = {0};
        game.rooms.emplace_back();
        game.rooms.back().name = "r0";
        game.rooms.back().layers = std::move(layers);
        return game;
    }

    // Leaves the bytes and the record offsets in built. A failure is only an EXPECT here, so
    // callers wrap the call in ASSERT_TRUE to stop before they load.
    bool Build(const GameDescription& game)
    {
        std::string error;
        const bool ok = Game_Build(game, &built, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
        WadFile_SetImage(bytes.data(), bytes.size());
        return Code_Load() && LoadGameData();
    }

    std::vector<CLayer*> Layers(CRoom* room)
    {
        std::vector<CLayer*> out;
        for (CLayer* l = room->layers->layers.head; l; l = l->next) out.push_back(l);
        return out;
    }

    BuiltGame built;
};

// Fields not named here keep the defaults of GameLayerDesc. The tests below pair type 1 with
// background fields, 2 with instances, 3 with assets, 4 with tiles and 6 with an effect.
GameLayerDesc Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    GameLayerDesc l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

GameLayerAssetDesc Sprite(const char* name, int32_t index, int32_t x)
{
    return {name, {static_cast<uint32_t>(index), static_cast<uint32_t>(x), 8, Bits(1), Bits(2), 0x80FFFFFFu, Bits(1), 0,
                   Bits(3), Bits(45)},
            ""};
}

TEST_F(LayerDataTest, EveryLayerTypeReachesTheTemplateAndTheRunningRoomInDataFileOrder)
{
    GameLayerDesc background = Layer("Background", 40, 1, 100);
    // The low 24 bits become the blend colour and the top byte the alpha: 0x80FF0000 gives blend
    // 0xFF0000 and alpha 128/255, about 0.502.
    background.background[6] = 0x80FF0000u;
    GameLayerDesc instances = Layer("Instances", 41, 2, 0);
    instances.instances = {100001, 100002};
    GameLayerDesc assets = Layer("Assets", 42, 3, -10);
    // The slot chooses the element kind: 0 holds tiles, 1 sprites and 4 texts. The running copy
    // lists the elements in that slot order.
    assets.assets[0] = {{"", {16, 32, 2, 0, 0, 16, 16, 0, 0, Bits(1), Bits(1), 0xFF0000FFu}, ""}};
    assets.assets[1] = {Sprite("first", 3, 10), Sprite("second", 4, 20)};
    assets.assets[4] = {{"label", {5, 6, 1, Bits(1), Bits(1), 0, 0xFFFFFFu, 0, 0, 0, 0, 0, Bits(-1), Bits(-1), 1},
                         "hello"}};
    GameLayerDesc tiles = Layer("Tiles", 43, 4, 50);
    tiles.tileSet = 2;
    tiles.tileWidth = 3;
    tiles.tileHeight = 2;
    tiles.cells = {7, 7, 7, 7, 1, 2 | kTileFlip};
    GameLayerDesc noTiles = Layer("NoTiles", 44, 4, 50);
    noTiles.tileSet = -1;
    GameLayerDesc effect = Layer("Effect", 45, 6, 60);
    effect.effectType = "blur";
    GameDescription game = OneRoom({background, instances, assets, tiles, noTiles, effect});
    ASSERT_TRUE(Build(game));
    ASSERT_TRUE(LoadBytes(built.bytes)) << g_WadFile.error;

    CRoom* tmpl = g_Rooms.templates[0];
    std::vector<int32_t> ids;
    for (CLayer* l : Layers(tmpl)) ids.push_back(l->id);
    EXPECT_EQ((std::vector<int32_t>{42, 41, 43, 44, 45, 40}), ids) << "by depth; equal depths keep list order";
    // The next free id must lie above the highest loaded one, 45, or a layer made at run time
    // could take an id already in use.
    EXPECT_GT(Layer_NextLayerId(), 45);
    const CLayer* bg = Layer_FindById(tmpl, 40);
    const auto* settings = static_cast<CLayerBackgroundElement*>(bg->elements.head)->settings;
    EXPECT_EQ(0xFF0000u, settings->blend);
    EXPECT_NEAR(128.0f / 255.0f, settings->alpha, 1e-6);
    EXPECT_EQ(bg->name, bg->elements.head->name);
    EXPECT_TRUE(Layer_InImage(bg->name));
    EXPECT_EQ(0, Layer_FindById(tmpl, 44)->elements.count) << "tile set -1 makes no tilemap";
    ASSERT_NE(nullptr, Layer_FindById(tmpl, 45)->effectData);
    EXPECT_FALSE(Layer_FindById(tmpl, 45)->effectData->singleLayer);

    CRoom running;
    Layer_CopyRoomLayers(&running, tmpl);
    CLayer* a = Layer_FindById(&running, 42);
    std::vector<uint32_t> kinds;
    for (CLayerElement* e = a->elements.head; e; e = e->next) kinds.push_back(e->kind);
    EXPECT_EQ((std::vector<uint32_t>{LAYER_ELEMENT_TILE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TEXT}),
              kinds);
    const auto* first = static_cast<CLayerSpriteElement*>(a->elements.head->next);
    EXPECT_STREQ("first", first->name);
    EXPECT_EQ(10.0f, first->x);
    EXPECT_EQ(3.0f, first->imageIndex);
    EXPECT_EQ(3.0f, first->sequenceHeadPosition);
    EXPECT_STREQ("hello", static_cast<CLayerTextElement*>(a->elements.tail)->text);
    const CLayer* in = Layer_FindById(&running, 41);
    EXPECT_EQ(100001, static_cast<CLayerInstanceElement*>(in->elements.head)->instanceId);
    EXPECT_EQ(in->elements.head, running.layers->instanceMap.Find(100001));

    const auto* map = static_cast<CLayerTilemapElement*>(Layer_FindById(&running, 43)->elements.head);
    // Template names point into the image, but unpacked cells need memory of their own, so this
    // pointer must lie outside it.
    EXPECT_FALSE(Layer_InImage(map->cells));
    EXPECT_EQ(tiles.cells, std::vector<uint32_t>(map->cells, map->cells + 6));
    EXPECT_EQ(0x7FFFFFFFu, map->mask);
}

TEST_F(LayerDataTest, EffectPropertiesFormParameters)
{
    GameLayerDesc l = Layer("Fx", 1, 2, 0);
    l.effectType = "tint";
    // Six properties give four parameters. The two amounts join into one list, 1.5 and -2. The two
    // of kind 2 leave one string parameter whose first value is spr_a, not x.png. #FF0000FF
    // becomes 1, 0, 0, 1, with FF as 255/255, and red, which is not in that form, becomes four
    // zeros.
    l.properties = {{0, "amount", "1.5"},     {0, "amount", "-2"},       {1, "colour", "#FF0000FF"},
                    {2, "texture", "x.png"},  {2, "texture2", "spr_a"},   {1, "shade", "red"}};
    ASSERT_TRUE(Build(OneRoom({l})));
    ASSERT_TRUE(LoadBytes(built.bytes)) << g_WadFile.error;
    const LayerEffectData* fx = Layer_FindById(g_Rooms.templates[0], 1)->effectData;
    ASSERT_NE(nullptr, fx);
    EXPECT_STREQ("tint", fx->type);
    EXPECT_TRUE(fx->singleLayer);
    ASSERT_EQ(4, fx->paramCount);
    auto floats = [&](int32_t i) {
        const auto* v = static_cast<const float*>(fx->params[i].values);
        return std::vector<float>(v, v + fx->params[i].count);
    };
    EXPECT_STREQ("amount", fx->params[0].name);
    EXPECT_EQ((std::vector<float>{1.5f, -2.0f}), floats(0));
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1}), floats(1));
    EXPECT_EQ(LayerEffectParam::kStrings, fx->params[2].valueKind);
    EXPECT_STREQ("spr_a", static_cast<char**>(fx->params[2].values)[0]);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), floats(3));
}

// Damaged lists: every offset and count that leaves the file, and cell
// counts no file could hold, fail the load naming room, layer and field.
TEST_F(LayerDataTest, DamagedLayerListsFailTheLoadNamingTheField)
{
    GameLayerDesc instances = Layer("I", 1, 2, 0);
    instances.instances = {100001};
    GameLayerDesc assets = Layer("A", 2, 3, 0);
    assets.assets[1] = {Sprite("s", 0, 0)};
    GameLayerDesc tiles = Layer("T", 3, 4, 0);
    tiles.tileWidth = tiles.tileHeight = 2;
    tiles.cells = {1, 2, 3, 4};
    ASSERT_TRUE(Build(OneRoom({instances, assets, tiles})));
    const std::vector<uint8_t> sound = built.bytes;
    const auto& at = built.roomLayerAt[0];
    const auto& data = built.roomLayerDataAt[0];
    // Four words of 4 bytes make the 16. So list + 4 holds the offset of layer 0 and list + 8 that
    // of layer 1, which the second case damages.
    const uint32_t list = at[0] - 16;  // count and three offsets before the first record
    struct Case {
        uint32_t offset, value;
        const char* message;
    } cases[] = {
        {list, 0x40000000u, "layer list count does not fit in the file"},
        {list + 8, 0xFFFFFF00u, "layer 1 record lies outside the file"},
        {at[0], 0xFFFFFFF0u, "layer 0 name is not terminated inside the file"},
        {at[0] + 44, 0x10000000u, "layer 0 property count does not fit in the file"},
        {data[0], 0x20000000u, "layer 0 instance count does not fit in the file"},
        {data[1] + 4, 0x7FFFFFF0u, "layer 1 sprite list lies outside the file"},
        {data[2] + 4, 0x10000u, "layer 2 tile size is larger than the file can hold"},
        {data[2] + 8, 0xFFFFFFFFu, "layer 2 tile size is negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<uint8_t> bytes = sound;
        for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        // The height is 2, so setting its two low bytes to 1 makes 0x0101, or 257. Both sizes are
        // positive, and it is their product, 16842752, that the file cannot hold.
        if (c.offset == data[2] + 4) bytes[data[2] + 8] = bytes[data[2] + 9] = 1;  // 65536 × 257 cells
        EXPECT_FALSE(LoadBytes(bytes));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(std::string("room 0 (r0): ") + c.message)) << g_WadFile.error;
        // The failed load is undone by hand, since the fixture does this once per test. Without it
        // the next case would start on what this one left.
        TearDown();
        SetUp();
    }
    EXPECT_TRUE(LoadBytes(sound)) << g_WadFile.error;
}

TEST(TilemapUnpackTest, RunsFillExactlyTheCellsAndReportMismatches)
{
    struct Case {
        // A head byte with its top bit set repeats the next cell, low seven bits plus one times:
        // 0x83 gives four sevens. Without that bit it counts cells that follow one by one: 0x02
        // takes two, and 0x00 takes none and moves on. Cells are 4 bytes, low byte first.
        std::vector<uint8_t> stream;
        int32_t expected;
        std::vector<uint32_t> cells;
        // The sz value is expected less got: 5 - 6 = -1 for a stream that is too long, 4 - 2 = 2
        // for one that is too short. A cell cut off by the end, as in the fifth case, is not
        // counted.
        const char* printed;
    } cases[] = {
        {{0x83, 7, 0, 0, 0, 0x02, 1, 0, 0, 0, 2, 0, 0, 0}, 6, {7, 7, 7, 7, 1, 2}, ""},
        {{0x83, 7, 0, 0, 0, 0x02, 1, 0, 0, 0, 2, 0, 0, 0}, 5, {7, 7, 7, 7, 1}, "size mismatch got 6 expected 5 - sz=-1\n"},
        {{0x87, 7, 0, 0, 0}, 3, {7, 7, 7}, "size mismatch got 8 expected 3 - sz=-5\n"},
        {{0x81, 7, 0, 0, 0}, 4, {7, 7, 0, 0}, "size mismatch got 2 expected 4 - sz=2\n"},
        {{0x03, 1, 0, 0, 0, 2, 0, 0}, 3, {1, 0, 0}, "size mismatch got 1 expected 3 - sz=2\n"},
        {{0x00, 0x80, 9, 0, 0, 0}, 1, {9}, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> cells(static_cast<size_t>(c.expected), 0);
        // One extra cell past the expected count acts as a guard: a run of eight cells into three
        // would overwrite 0xBEEF if it were not stopped.
        cells.push_back(0xBEEF);
        CaptureFd out;
        Tilemap_UnpackCells(c.stream.data(), c.stream.data() + c.stream.size(), cells.data(), c.expected);
        EXPECT_EQ(c.printed, out.Finish());
        EXPECT_EQ(0xBEEFu, cells.back()) << "nothing written past the cells";
        cells.pop_back();
        EXPECT_EQ(c.cells, cells);
    }
}

TEST(LayerViewStateTest, AViewSpaceLayerDrawsInThePortAndPutsTheRotatedCameraBack)
{
    CLayer* layer = LayerPool_AllocLayer();
    layer->kind = LAYER_KIND_VIEW_UI;
    LayerViewFrame frame;
    frame.viewport[2] = 1280;
    frame.viewport[3] = 960;
    frame.cameraActive = true;
    const float view[4] = {1000, 500, 640.5f, 360};
    std::copy(view, view + 4, frame.cameraView);
    frame.cameraAngle = 30;
    frame.roomUsesViews = true;
    const int32_t port[4] = {10, 20, 640, 480};
    std::copy(port, port + 4, frame.port);
    // The port is scaled by 2, so 10, 20, 640, 480 becomes the viewport 20, 40, 1280, 960.
    frame.portScaleX = frame.portScaleY = 2;

    LayerViewChange begin = LayerView_BeginState(layer, frame);
    EXPECT_TRUE(begin.setViewport);
    EXPECT_EQ((std::vector<int32_t>{20, 40, 1280, 960}), std::vector<int32_t>(begin.viewport, begin.viewport + 4));
    EXPECT_TRUE(begin.setupCamera);
    EXPECT_EQ((std::vector<float>{0, 0, 640.5f, 360}), std::vector<float>(begin.camera, begin.camera + 4));
    EXPECT_EQ(0.0f, begin.angle);

    LayerViewChange end = LayerView_EndState(layer, frame);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1280, 960}), std::vector<int32_t>(end.viewport, end.viewport + 4));
    // On the way back the position and angle are the camera's own, and the viewport is the
    // frame's. The width loses its fraction here: 640.5 comes back as 640.
    EXPECT_EQ((std::vector<float>{1000, 500, 640, 360}), std::vector<float>(end.camera, end.camera + 4));
    EXPECT_EQ(30.0f, end.angle) << "the camera keeps its rotation";

    layer->kind = LAYER_KIND_ROOM;
    EXPECT_FALSE(LayerView_BeginState(layer, frame).setViewport);
    EXPECT_FALSE(LayerView_EndState(layer, frame).setupCamera);
    LayerPool_FreeLayer(layer);
}

}  // namespace

namespace {

// The first fuzz seed started for real: placed instances land on the data
// layer that lists them, the others on managed layers; an element naming a
// missing instance is dropped; tile cells are unpacked.
TEST(LayerRoomStartTest, PlacedInstancesJoinTheirDataLayer)
{
    const std::vector<uint8_t> seed = RoomLayersFuzz_Seeds().at(0);
    Thread_MarkMainThread();
    Layers_Install();
    Load_SetChunkOwner(Wad_Tag("OBJT"), OBJT_Load);
    Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
    WadFile_SetImage(seed.data(), seed.size());
    // Scripts are prepared only after code and game data have loaded, and the && stops at the
    // first step that fails.
    ASSERT_TRUE(Code_Load() && LoadGameData() && Script_Prepare()) << g_WadFile.error;
    g_NewRoom = ROOM_CHANGE_NONE;
    Game_Start(false);
    CRoom* room = g_World.room;
    ASSERT_NE(nullptr, room);
    CInstance* listed = Instance_FindById(100001);
    CInstance* unlisted = Instance_FindById(100002);
    ASSERT_TRUE(listed && unlisted);
    EXPECT_EQ(10, listed->m_layerId);
    EXPECT_EQ(100.0f, listed->m_depth);
    CLayer* managed = Layer_FindById(room, unlisted->m_layerId);
    ASSERT_NE(nullptr, managed);
    EXPECT_TRUE(managed->managed);
    EXPECT_EQ(6, room->layers->layers.count);
    EXPECT_EQ(1, Layer_FindById(room, 10)->elements.count) << "the element of the missing instance is dropped";
    EXPECT_EQ(nullptr, room->layers->instanceMap.Find(100005));
    const auto* map = static_cast<CLayerTilemapElement*>(Layer_FindById(room, 13)->elements.head);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 2, 3, 4, 4, 4, 4, 4, 5 | kTileMirror, 6}),
              std::vector<uint32_t>(map->cells, map->cells + 12));
    // This test has no fixture, so it cleans up by hand. The game ends first, while its room still
    // exists, and the WAD image is freed after the rooms whose names can point into it.
    Game_End();
    Room_FreeAll();
    Instance_DeleteAll();
    g_CarriedInstances.clear();
    Event_FreeObjectLists();
    Object_FreeAll();
    Load_Reset();
    WadFile_Free();
    g_Program.running = false;
    Layer_Hooks() = LayerHooks();
}

}  // namespace

}  // namespace layer_data_test
