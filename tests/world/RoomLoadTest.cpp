// The ROOM chunk in process: a builder-made room's settings, views and
// physics fields land in its template.
#include "builder/GameBuilder.h"

#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <gtest/gtest.h>

namespace room_load_test {

namespace {

// Load takes each description through the same stages: Game_Build turns it into bytes, ROOM_Load
// is made the owner of the ROOM chunk, the bytes become the current image, and loading fills
// g_Rooms, which the tests then read.
class RoomLoadTest : public testing::Test {
protected:
    void TearDown() override
    {
        Room_FreeAll();
        Object_FreeAll();
        Load_Reset();
        WadFile_Free();
        // The chunk owner is registered outside the fixture, so it is taken back here for the
        // tests that follow.
        Load_SetChunkOwner(Wad_Tag("ROOM"), nullptr);
    }

    bool Load(const GameDescription& game)
    {
        BuiltGame built;
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // This must come before LoadGameData, or the ROOM chunk would have no loader to run.
        Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }
};

TEST_F(RoomLoadTest, ViewsSettingsAndGravityReachTheTemplate)
{
    GameDescription game;
    game.roomOrder = {0};
    GameRoomDesc room;
    room.name = "r0";
    room.caption = "Level";
    room.width = 1024;
    room.speed = 45;
    room.persistent = true;
    room.gravityX = -2.5f;
    room.gravityY = 9.8f;
    room.viewsEnabled = true;
    room.views.push_back({true, 10, 20, 320, 240, 5, 6, 640, 480, 64, 48, 4, 8, 3});
    // The negative position, speeds and object check that these fields are read as signed.
    room.views.push_back({false, -7, 0, 100, 50, 0, 0, 200, 100, 0, 0, -1, -1, -1});
    for (int i = 0; i < 7; ++i) room.views.push_back(GameViewDesc{});  // a ninth view is not read
    game.rooms.push_back(room);
    ASSERT_TRUE(Load(game)) << g_WadFile.error;
    ASSERT_EQ(1u, g_Rooms.templates.size());
    const CRoom& r = *g_Rooms.templates[0];
    EXPECT_EQ("r0", r.name);
    EXPECT_EQ("Level", r.caption);
    EXPECT_EQ(1024, r.width);
    EXPECT_EQ(480, r.height);
    EXPECT_EQ(45, r.speed);
    EXPECT_TRUE(r.persistent);
    EXPECT_TRUE(r.viewsEnabled);
    // The template keeps gravity as whole numbers cut toward zero: -2.5 becomes -2, where rounding
    // down would give -3, and 9.8 becomes 9.
    EXPECT_EQ(-2, r.gravityX);
    EXPECT_EQ(9, r.gravityY);

    const CView& v = r.views[0];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(10.0f, v.x);
    EXPECT_EQ(20.0f, v.y);
    EXPECT_EQ(320.0f, v.width);
    EXPECT_EQ(240.0f, v.height);
    EXPECT_EQ(5, v.portX);
    EXPECT_EQ(6, v.portY);
    EXPECT_EQ(640, v.portWidth);
    EXPECT_EQ(480, v.portHeight);
    EXPECT_EQ(64, v.hborder);
    EXPECT_EQ(48, v.vborder);
    EXPECT_EQ(4, v.hspeed);
    EXPECT_EQ(8, v.vspeed);
    EXPECT_EQ(3, v.object);
    // The description above gives no angle or camera, so both must hold their defaults.
    EXPECT_EQ(0.0f, v.angle);
    EXPECT_EQ(-1, v.camera);

    EXPECT_FALSE(r.views[1].visible);
    EXPECT_EQ(-7.0f, r.views[1].x);
    EXPECT_EQ(200, r.views[1].portWidth);
    EXPECT_EQ(-1, r.views[1].hspeed);
    // Views 0 and 1 are written out above, so slot 7 comes from the loop. A default description is
    // visible while an unfilled slot is hidden, which shows that the eighth view was read.
    EXPECT_TRUE(r.views[7].visible);
}

TEST_F(RoomLoadTest, ARoomWithoutViewsKeepsTheDefaults)
{
    GameDescription game;
    game.roomOrder = {0};
    game.rooms.push_back(GameRoomDesc{});
    game.rooms.back().name = "r0";
    ASSERT_TRUE(Load(game)) << g_WadFile.error;
    const CRoom& r = *g_Rooms.templates[0];
    EXPECT_FALSE(r.viewsEnabled);
    // Each slot must be a hidden view, 640 wide with a port 480 high, that follows no object.
    for (const CView& v : r.views) {
        EXPECT_FALSE(v.visible);
        EXPECT_EQ(640.0f, v.width);
        EXPECT_EQ(480, v.portHeight);
        EXPECT_EQ(32, v.hborder);
        EXPECT_EQ(-1, v.object);
    }
}

}  // namespace

}  // namespace room_load_test
