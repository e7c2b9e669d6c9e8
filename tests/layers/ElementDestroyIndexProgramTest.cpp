// The element destroy built-ins do the same work, but each is a built-in of
// its own: a method made from one answers its own function index, the one
// after the built-in registered before it.
#include "games/GameScript.h"
#include "program/RunProgram.h"

#include <cstdio>
#include <set>

namespace program_test {
namespace element_destroy_index_program_test {
namespace {

// method_get_index of the built-in, as a real.
std::string IndexOf(const std::string& builtin)
{
    return "push.v $" + builtin + "$ {global}\ncall.i method_get_index {argc=1}\ncall.i real {argc=1}\n";
}

// Prints "tag before own": the two built-ins' indices.
std::string SayIndices(const std::string& tag, const std::string& before, const std::string& own)
{
    return "push.s \"" + tag + " \"\nconv.s.v\n" + IndexOf(before) + "call.i string {argc=1}\nadd.v.v\n" +
           "push.s \" \"\nconv.s.v\nadd.v.v\n" + IndexOf(own) + "call.i string {argc=1}\nadd.v.v\n" +
           "call.i show_debug_message {argc=1}\npopz.v\n";
}

TEST_F(ProgramTest, EachElementDestroyBuiltinHasItsOwnIndex)
{
    // Each destroy built-in and the built-in registered just before it.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"layer_background_create", "layer_background_destroy"},
        {"layer_sprite_create", "layer_sprite_destroy"},
        {"layer_tilemap_create", "layer_tilemap_destroy"},
        {"layer_tile_create", "layer_tile_destroy"},
        {"layer_text_create", "layer_text_destroy"},
    };
    std::string body;
    for (const auto& [before, destroy] : pairs) body += SayIndices(destroy, before, destroy);
    body += Call("game_end", {});
    Write("g.win", "project Test\nspeed 60\ncode c_create\n" + body +
                       "end\nobject o_ctl\nevent 0 0 c_create\nroom r0 width=64 height=64\ninstance 0 100001\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    std::set<long> indices;
    for (const auto& [before, destroy] : pairs) {
        const size_t at = run.out.find(destroy + " ");
        ASSERT_NE(std::string::npos, at) << run.out;
        long previous = -1, own = -1;
        ASSERT_EQ(2, sscanf(run.out.c_str() + at + destroy.size(), " %ld %ld", &previous, &own)) << run.out;
        EXPECT_EQ(previous + 1, own) << destroy;
        indices.insert(own);
    }
    EXPECT_EQ(pairs.size(), indices.size()) << run.out;
}

}  // namespace
}  // namespace element_destroy_index_program_test
}  // namespace program_test
