/*
 * Builds small games from text descriptions, loads them from memory and checks how a game is asked
 * to end or restart. The fixture registers the callable functions before a test's Load parses,
 * builds and loads the game; by the time Load returns, the global scripts have run. A request
 * appears as a value in g_NewRoom, which the main loop or Game_End then takes and sets back to
 * ROOM_CHANGE_NONE. This state is global to the process, so tests depend on the resets around
 * them.
 */
#include "builder/GameBuilder.h"
#include "harness/VMHarness.h"

#include "core/DebugEvents.h"
#include "core/Error.h"
#include "startup/ChunkLoop.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "world/GameControl.h"
#include "world/RoomFlow.h"
#include "world/InstanceBuiltins.h"

#include <gtest/gtest.h>

namespace game_control_test {

namespace {

int g_marks = 0;
void Mark(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    ++g_marks;
}

class GameControlTest : public testing::Test {
protected:
    VMHarness vm;

    void SetUp() override
    {
        // The table is emptied and filled before a test calls Load, because the loaded code calls
        // t_mark and game_end while Load is still running.
        Function_Shutdown();
        Function_Add("t_mark", Mark, 0);
        InitInstanceFunctions();
        GameControl_Install();
        g_marks = 0;
        g_Program = ProgramState();
    }
    void TearDown() override
    {
        Load_Reset();
        WadFile_Free();
        Options_Reset();
        Function_Shutdown();
        g_NewRoom = ROOM_CHANGE_NONE;
        g_Program = ProgramState();
    }

    bool Load(const char* description)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        if (!Game_ParseDescription(description, &game, &error) || !Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        // The steps run left to right and the first failure skips the rest.
        return Code_Load() && LoadGameData() && Script_Prepare();
    }
};

TEST_F(GameControlTest, GameEndRunsTheEndCodeOnceSetsTheCodeAndStopsTheGlobalScripts)
{
    // The first script calls game_end(3) and then game_end() without an argument: the second
    // request must neither run the end code again nor change the exit code from 3.
    ASSERT_TRUE(Load("code bye\ncall.i t_mark {argc=0}\npopz.v\nend\ngame-end bye\n"
                     "code first\npush.i.e 3\nconv.i.v\ncall.i game_end {argc=1}\npopz.v\n"
                     "call.i game_end {argc=0}\npopz.v\nend\n"
                     "code second\ncall.i t_mark {argc=0}\npopz.v\nend\n"
                     "global-script first\nglobal-script second\n"));
    EXPECT_EQ(1, g_marks);  // the end code ran once; the second global script did not run
    EXPECT_EQ(-1, g_WadFile.gameEndCount);
    EXPECT_EQ(ROOM_CHANGE_GAME_END, g_NewRoom);
    EXPECT_EQ(3, g_Program.exitCode);

    // Set to true so that the false below can come only from handling the room change.
    g_Program.running = true;
    MainLoop_HandleRoomChange();
    EXPECT_FALSE(g_Program.running);
    EXPECT_EQ(ROOM_CHANGE_NONE, g_NewRoom);
}

TEST_F(GameControlTest, AFatalErrorAsksForTheGameToEnd)
{
    EXPECT_FALSE(GameControl_GameEndRequested());
    // An assertion that stops the test, since the next line calls through this pointer.
    ASSERT_NE(nullptr, Error_Hooks().requestGameEnd);
    Error_Hooks().requestGameEnd();
    EXPECT_EQ(ROOM_CHANGE_ERROR_END, g_NewRoom);
    EXPECT_TRUE(GameControl_GameEndRequested());
    Game_End();
    EXPECT_EQ(ROOM_CHANGE_NONE, g_NewRoom);
}

// An attached debugger hears of a restart unless the game turned debugging off.
TEST_F(GameControlTest, GameRestartAsksForARestartAndTellsTheDebugger)
{
    for (const bool debuggerDisabled : {false, true}) {
        SCOPED_TRACE(debuggerDisabled);
        g_GameHeader.debuggerDisabled = debuggerDisabled;
        g_NewRoom = ROOM_CHANGE_NONE;
        // Drops events queued earlier, so the count below covers this restart alone.
        Debug_TakeEvents();
        vm.Run("call.i game_restart {argc=0}\npopz.v\n");
        EXPECT_EQ(ROOM_CHANGE_RESTART, g_NewRoom);
        const std::vector<DebugEvent> events = Debug_TakeEvents();
        if (debuggerDisabled) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(DEBUG_EVENT_LIFECYCLE, events[0].category);
            EXPECT_EQ("Game restarted", events[0].text);
        }
    }
    // The last pass left the flag true; later tests must not inherit it.
    g_GameHeader.debuggerDisabled = false;
}

}  // namespace

}  // namespace game_control_test
