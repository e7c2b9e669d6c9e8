// Texture group statuses a game reads while it loads and unloads groups:
// a dynamic group without pages finishes its load, a dynamic group drawn
// from becomes resident and unloading takes it back to not loaded, and a
// group inside the game file refuses to be unloaded.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <sstream>

namespace program_test {
namespace texture_group_status_game_test {
namespace {

std::string Status(const char* group) { return Call("texturegroup_get_status", {S(group)}); }

// "s FRAME EMPTY DYN" each step. The sprite on "dyn" is drawn until its
// group is resident; then the group is unloaded and the game ends ten steps
// later (or after a minute of steps, should it never load).
std::string Game()
{
    const std::string create = SetVar("frames", N(0)) + SetVar("unloadedAt", N(-1)) +
                               Say("unload", {Call("texturegroup_unload", {S("infile")})}) +
                               Say("load", {Call("texturegroup_load", {S("empty")})});
    const std::string unload = Say("unloaded", {Call("texturegroup_unload", {S("dyn")})}) + SetVar("unloadedAt", Var("frames"));
    const std::string step = Say("s", {Var("frames"), Status("empty"), Status("dyn")}) +
                             If(Var("unloadedAt"), N(-1), If(Status("dyn"), N(3), unload)) +
                             If(Var("unloadedAt"), N(-1),
                                If(Var("frames"), Add(Var("unloadedAt"), N(10)), Do(Call("game_end"))), "ne") +
                             When("frames", 3600, Do(Call("game_end"))) + SetVar("frames", Add(Var("frames"), N(1)));
    const std::string draw = If(Var("unloadedAt"), N(-1), Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})));
    return "project Test\nspeed 60\nsprite red 8 8 frames=1 colour=0xFF0000FF\ntexture-group dyn type=1 sprites=red\n"
           "texture-group empty type=1\ntexture-group infile\ncode e0\n" + create + "end\ncode e3\n" + step +
           "end\ncode e8\n" + draw +
           "end\nobject o\nevent 0 0 e0\nevent 3 0 e3\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, TextureGroupStatusesFollowLoadsAndUnloads)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("TextureLoadManager::UnloadGroup(): Texture group infile is in WAD and can't be unloaded\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("unload -1\n")) << run.out;
    ASSERT_NE(std::string::npos, run.out.find("unloaded 0\n")) << run.out;
    std::istringstream in(run.out);
    int emptyLast = -9, dynLast = -9;
    for (std::string line; std::getline(in, line);) {
        int frame = 0, empty = 0, dyn = 0;
        if (sscanf(line.c_str(), "s %d %d %d", &frame, &empty, &dyn) != 3) continue;
        emptyLast = empty;
        dynLast = dyn;
    }
    EXPECT_EQ(3, emptyLast) << "a group without pages is loaded and resident\n" << run.out;
    EXPECT_EQ(0, dynLast) << run.out;
}

}  // namespace
}  // namespace texture_group_status_game_test
}  // namespace program_test
