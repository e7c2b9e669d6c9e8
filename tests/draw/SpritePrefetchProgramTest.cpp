// sprite_prefetch and sprite_flush in a game run by the real program: a
// skeleton sprite's atlas pages are prefetched and flushed like a bitmap
// sprite's frames (the answer stays -1), and it still draws afterwards.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"

#include "builder/SkeletonWriter.h"
#include "support/CaptureCompare.h"

namespace program_test {
namespace sprite_prefetch_program_test {
namespace {

using skeleton_game::Said;

TEST_F(ProgramTest, SkeletonSpritesPrefetchAndFlushTheirAtlasPages)
{
    const std::string step =
        Say("answers", {Call("sprite_prefetch", {N(0)}), Call("sprite_prefetch", {N(1)}), Call("sprite_flush", {N(0)}),
                        Call("sprite_flush", {N(1)})}) +
        Do(Call("draw_clear", {N(0)})) + Do(Call("draw_self")) + Do(Call("screen_save", {S("shot.png")}));
    Write("g.win", "project Test\nspeed 60\n" + skeleton_game::SpriteLine(dir) + "sprite spr 4 4 frames=1\n" +
                       "code e3_0\n" + step + Do(Call("game_end")) + "end\n"
                       "object o_hero sprite=0\nevent 3 0 e3_0\nroom r0\ninstance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("-1 0 -1 0", Said(run.out, "answers")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("does not have skeleton")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("atlas texture not valid")) << run.out;
    // The flushed page comes back from its copy: the body region's colour at the instance.
    const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
    ASSERT_GT(shot.width, 40) << run.out;
    uint32_t pixel;
    memcpy(&pixel, &shot.rgba[(static_cast<size_t>(30) * shot.width + 40) * 4], 4);
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), pixel);
}

}  // namespace
}  // namespace sprite_prefetch_program_test
}  // namespace program_test
