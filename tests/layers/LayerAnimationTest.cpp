// The per-step animation of layers: scrolling, background and sprite
// element frames by their speed kinds, and tilemap frames by their tile
// set's frame length, which a length or count of 0 leaves at frame 0.
#include "builder/GameBuilder.h"

#include "core/EngineThread.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "layers/Layer.h"
#include "startup/ChunkLoop.h"
#include "startup/GameSpeed.h"
#include "startup/Scripts.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace layer_animation_test {

namespace {

// Tile set i: three frames of the given length.
GameBackgroundDesc TileSet(int64_t frameLength, int32_t frameCount)
{
    GameBackgroundDesc b;
    b.name = "ts" + std::to_string(frameLength) + "_" + std::to_string(frameCount);
    b.tileWidth = b.tileHeight = 16;
    b.columns = 1;
    b.frameCount = frameCount;
    b.tileCount = 1;
    b.frameLength = frameLength;
    b.frames.assign(static_cast<size_t>(frameCount), 0);
    return b;
}

class LayerAnimation : public testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        Layers_Install();
        GameSpeed_Set(60);
        // Sprite 0: four frames, one a game frame; sprite 1: four, 30 a second.
        SpriteTable_Resize(2);
        for (int32_t k = 0; k < 2; ++k) {
            auto* s = new CSprite();
            s->frameCount = 4;
            s->playbackSpeed = k == 0 ? 1.0f : 30.0f;
            s->playbackSpeedType = k == 0 ? 1 : 0;
            SpriteTable_Store(k, s, k == 0 ? "per_frame" : "per_second");
        }
        layer = Layer_Create(&room, 0, "layer", LAYER_KIND_ROOM);
    }
    void TearDown() override
    {
        Layer_ClearRoomLayers(&room);
        Sprite_FreeAll();
        Background_FreeAll();
        Load_Reset();
        WadFile_Free();
        GameSpeed_Reset();
        Layer_Hooks() = LayerHooks();
    }

    // Loads a game whose only content is the tile sets.
    void LoadTileSets(const std::vector<GameBackgroundDesc>& sets)
    {
        GameDescription game;
        game.backgrounds = sets;
        std::string error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData()) << g_WadFile.error;
    }

    template <class Element>
    Element* Add(Element* e)
    {
        Layer_AddElement(&room, layer, e, true);
        return e;
    }

    // The values `read` gives after each of `steps` steps.
    template <class Read>
    std::vector<float> Steps(int32_t steps, Read read)
    {
        std::vector<float> seen;
        for (int32_t k = 0; k < steps; ++k) {
            Layer_StepElementAnimation(&room);
            seen.push_back(read());
        }
        return seen;
    }

    CRoom room;
    CLayer* layer = nullptr;
    BuiltGame built;
};

TEST_F(LayerAnimation, LayersScrollByTheirSpeeds)
{
    layer->hspeed = 2, layer->vspeed = -1;
    EXPECT_EQ((std::vector<float>{2, 4}), Steps(2, [&] { return layer->xOffset; }));
    EXPECT_EQ(-2.0f, layer->yOffset);
}

TEST_F(LayerAnimation, BackgroundsAndSpritesStepTheirFramesAndWrapOnce)
{
    auto* background = Add(LayerPool_AllocBackgroundElement());
    *background->settings = LayerBackgroundSettings{true, false, 0, false, false, 1, 1, false, 0xFFFFFF, 1, 3, 30, 0};
    auto* perFrame = Add(LayerPool_AllocSpriteElement());
    perFrame->spriteIndex = 0;
    auto* perSecond = Add(LayerPool_AllocSpriteElement());
    perSecond->spriteIndex = 1, perSecond->imageSpeed = 2;
    auto* missing = Add(LayerPool_AllocSpriteElement());
    missing->spriteIndex = 9, missing->imageIndex = 2;

    std::vector<float> backgrounds, perFrames, perSeconds;
    for (int32_t k = 0; k < 4; ++k) {
        Layer_StepElementAnimation(&room);
        backgrounds.push_back(background->settings->imageIndex);
        perFrames.push_back(perFrame->imageIndex);
        perSeconds.push_back(perSecond->imageIndex);
    }
    // 30 a second at 60 steps a second: half a frame a step, past the last
    // frame back to the first.
    EXPECT_EQ((std::vector<float>{3.5f, 0, 0.5f, 1}), backgrounds);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0}), perFrames);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0}), perSeconds);
    EXPECT_EQ(2.0f, missing->imageIndex);
}

TEST_F(LayerAnimation, TilemapsStepByTheFrameLengthAndStayOnFrame0WithoutOne)
{
    LoadTileSets({TileSet(100000, 3), TileSet(0, 3), TileSet(100000, 0)});
    ASSERT_EQ(3, Background_Count());
    std::vector<CLayerTilemapElement*> maps;
    for (int32_t set = 0; set < 4; ++set) {
        maps.push_back(Add(LayerPool_AllocTilemapElement()));
        maps.back()->tileSet = set;  // 3 names no tile set: left alone
    }
    maps[3]->frame = 7;
    // Ten frames a second at 60 steps a second.
    const std::vector<float> frames = Steps(20, [&] { return maps[0]->frame; });
    float expected = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        expected = std::fmod(expected + 1000000.0f / 100000.0f / 60.0f, 3.0f);
        EXPECT_FLOAT_EQ(expected, frames[k]) << "step " << k;
    }
    EXPECT_NEAR(20.0f / 6.0f - 3.0f, frames.back(), 1e-5);
    EXPECT_EQ(0.0f, maps[1]->frame);
    EXPECT_EQ(0.0f, maps[2]->frame);
    EXPECT_EQ(7.0f, maps[3]->frame);
}

}  // namespace

}  // namespace layer_animation_test
