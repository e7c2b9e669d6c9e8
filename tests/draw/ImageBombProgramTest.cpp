// Image files of a few bytes whose headers claim a huge image, added as
// sprites by games run by the real program: each is refused before the
// decode costs the size it claims, while a small screen around a smaller
// first image still loads.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "support/ImageBombs.h"

namespace program_test {
namespace image_bomb_test {
namespace {

using namespace image_bombs;

TEST_F(ProgramTest, SmallFilesClaimingHugeImagesAreRefusedAsSprites)
{
    struct Case {
        const char* file;
        Bytes bytes;
        const char* printed;  // "exists width"
    };
    const Case cases[] = {
        {"screen.gif", Gif(4096, 4095), "0 -1"},    // a huge screen around one pixel
        {"cut.jpg", CutJpeg(4096, 4096), "0 -1"},   // damaged data, the rest would be made up
        {"huge.jpg", CutJpeg(8193, 8192), "0 -1"},  // past the pixel bound
        {"small.gif", Gif(64, 48), "1 64"},         // a small screen is taken as it is
    };
    std::string step;
    for (const Case& c : cases) {
        std::ofstream(Path(c.file), std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        step += SetVar("s", Call("sprite_add", {S(c.file), N(1), N(0), N(0), N(0), N(0)})) +
                Say(c.file, {Call("sprite_exists", {Var("s")}), Call("sprite_get_width", {Var("s")})});
    }
    Write("g.win", "project Test\nspeed 60\ncode e3_0\n" + step + Do(Call("game_end")) +
                       "end\nobject o\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const Case& c : cases)
        EXPECT_NE(std::string::npos, run.out.find(std::string(c.file) + " " + c.printed + "\n")) << c.file << "\n"
                                                                                                  << run.out;
}

}  // namespace
}  // namespace image_bomb_test
}  // namespace program_test
