/*
 * Walks through one sequence of calls on shared speed and frame-time state, so the steps cannot be
 * reordered.
 */
#include "startup/GameSpeed.h"

#include <gtest/gtest.h>

namespace game_speed_test {

TEST(GameSpeed, SetSpeedWinsElseTheLastFrameElseThirty)
{
    GameSpeed_Reset();
    GameSpeed_Set(0);
    EXPECT_EQ(30.0, GameSpeed_Get());
    const int64_t start = GameSpeed_LastFrameTime();
    // Times are in microseconds: a frame of 20000 gives 1000000 / 20000 = 50 frames per second.
    GameSpeed_NoteFrame(start + 20000);
    EXPECT_EQ(50.0, GameSpeed_Get());
    GameSpeed_Set(60);
    GameSpeed_NoteFrame(GameSpeed_LastFrameTime() + 5000);
    EXPECT_EQ(60.0, GameSpeed_Get());
    EXPECT_EQ(5000, GameSpeed_FrameTimeTotal());
    GameSpeed_PauseAccumulation(true);
    GameSpeed_NoteFrame(GameSpeed_LastFrameTime() + 5000);
    EXPECT_EQ(5000, GameSpeed_FrameTimeTotal());
    GameSpeed_Reset();
}

}  // namespace game_speed_test
