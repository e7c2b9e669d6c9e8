// Two games in one process, the way an -exit restart runs them: the first
// game's end lets the collector free every object it made, so nothing the
// second game builds on may be one of those.
#include "support/CaptureFd.h"

#include "builder/GameBuilder.h"
#include "core/GarbageCollector.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "vm/FunctionTable.h"
#include "world/GameControl.h"
#include "world/Instance.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace game_restart_test {

namespace {

// One entry per instance that asked: whether its prototype is rooted in
// the running game's root set (looked up by address, never read).
std::vector<bool> g_prototypeRooted;

void Probe(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    g_prototypeRooted.push_back(self && GC_IsRoot(self->m_prototype));
    result.kind = RV_UNDEFINED;
}
void RegisterProbe() { Function_Add("t_probe", Probe, 0); }

TEST(GameRestart, TheSecondGameGivesItsInstancesALivePrototype)
{
    const std::string dir = testing::TempDir() + "ravlin-game-restart-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string game = dir + "/g.win";
    GameDescription description;
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription("project Restart\nspeed 60\n"
                                      "code create\ncall.i t_probe {argc=0}\npopz.v\n"
                                      "call.i game_end {argc=0}\npopz.v\nend\n"
                                      "object o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n",
                                      &description, &error))
        << error;
    ASSERT_TRUE(Game_Build(description, &built, &error)) << error;
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));

    const ProgramSteps saved = Program_Steps();
    World_InstallHooks();
    GameControl_Install();
    Builtins_AddRegistrar(BUILTINS_MISC, RegisterProbe);
    g_prototypeRooted.clear();
    {
        CaptureFd quiet;
        Program_ResetStaticState();
        EXPECT_EQ(0, Program_Main("ravlin -game " + game + " -exit " + game));
    }
    EXPECT_EQ((std::vector<bool>{true, true}), g_prototypeRooted) << "one entry per game";

    // What the program installed stays for the tests after this one otherwise.
    Program_ResetStaticState();
    Builtins_ClearRegistrars();
    Load_Hooks() = LoadHooks();
    Program_Steps() = saved;
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace game_restart_test
