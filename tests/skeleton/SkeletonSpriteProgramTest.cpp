// Skeleton sprites in games run by the real program: loaded from the data
// file, animated by the instance's image index and drawn through the batch.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"

#include "builder/SkeletonWriter.h"
#include "draw/PNGReader.h"

namespace program_test {
namespace {

std::string Said(const std::string& out, const std::string& tag)
{
    const size_t at = ("\n" + out).find("\n" + tag + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + tag.size() + 1;
    return out.substr(from, out.find('\n', from) - from);
}

std::string Game(const std::string& sprites, const std::string& step, const std::string& extra = "")
{
    return "project Test\nspeed 60\n" + sprites + "code e3_0\n" + step + Do(Call("game_end")) + "end\n" + extra +
           "object o_hero sprite=0\nevent 3 0 e3_0\nroom r0\ninstance 0 100001 x=40 y=30\nroom-order 0\n";
}

struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    uint32_t At(int32_t x, int32_t y) const
    {
        uint32_t v;
        memcpy(&v, &rgba[(static_cast<size_t>(y) * w + x) * 4], 4);
        return v;
    }
};

Picture Load(const std::string& path)
{
    const std::string png = ReadFile(path);
    Picture p;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &p.w, &p.h, false);
    if (rgba) p.rgba.assign(rgba, rgba + static_cast<size_t>(p.w) * p.h * 4);
    Image_FreePNGReader();
    return p;
}

TEST_F(ProgramTest, SkeletonSpriteLoadsAnimatesAndDraws)
{
    const std::string shot = Path("shot.png");
    const std::string step = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_self")) +
                             Do(Call("screen_save", {S(shot)})) +
                             Say("frames", {Call("sprite_get_number", {N(0)}), Var("image_number")}) +
                             Say("anim", {Call("skeleton_animation_get"), Call("skeleton_animation_get_duration", {S("walk")})});
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("60 60", Said(run.out, "frames")) << run.out;
    EXPECT_EQ("walk 2", Said(run.out, "anim"));
    const Picture p = Load(shot);
    ASSERT_GT(p.w, 0) << run.out;
    // The body region's flat colour around the instance, the arm's 20 to the right.
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(40, 30));
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(33, 23));
    EXPECT_EQ(0xFF000000u, p.At(31, 30));
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(60, 30));
}

}  // namespace
}  // namespace program_test
