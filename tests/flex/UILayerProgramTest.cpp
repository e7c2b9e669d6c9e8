// UI layers through the real program: the UILR chunk is loaded and a
// script reaches a layer's root node by the layer's name.
#include "program/RunProgram.h"

namespace program_test {
namespace {

TEST_F(ProgramTest, AScriptReachesTheRootOfALoadedUILayer)
{
    const std::string code =
        "push.s \"UI\"\nconv.s.v\ncall.i layer_get_flexpanel_node {argc=1}\n"
        "call.i show_debug_message {argc=1}\npopz.v\n"
        "push.s \"ui\"\nconv.s.v\ncall.i layer_get_flexpanel_node {argc=1}\n"
        "call.i show_debug_message {argc=1}\npopz.v\n"
        "call.i game_end {argc=0}\npopz.v\n";
    GameDescription game;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription("project Test\ncode e0_0\n" + code +
                                          "end\nobject o_run\nevent 0 0 e0_0\nroom r0 width=640 height=480\n"
                                          "instance 0 100001\nroom-order 0\n",
                                      &game, &error))
        << error;
    game.uiLayers = {{.name = "other"}, {.name = "UI"}};
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    std::ofstream(Path("g.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find("ref flexpanel 1\nundefined\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace program_test
