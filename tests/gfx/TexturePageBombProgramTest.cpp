// Texture pages of a data file whose image is swapped for a few bytes that
// claim a far larger image than the page record, in games run by the real
// program: the page is refused at load with a line naming it, and the game
// draws on without decoding the claimed size.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "support/ImageBombs.h"

#include <cstring>

namespace program_test {
namespace texture_page_bomb_test {
namespace {

using namespace image_bombs;

uint32_t U32At(const std::string& d, size_t at)
{
    uint32_t v;
    memcpy(&v, d.data() + at, 4);
    return v;
}

// Every page's image bytes become `image` (zero-padded in place) and its
// record's length the image's.
bool SwapPages(const std::string& path, const Bytes& image)
{
    std::string d = ReadFile(path);
    const size_t chunk = d.find("TXTR");
    if (chunk == std::string::npos) return false;
    const uint32_t pages = U32At(d, chunk + 8);
    for (uint32_t k = 0; k < pages; ++k) {
        const uint32_t record = U32At(d, chunk + 12 + 4 * k);
        const uint32_t length = U32At(d, record + 8), data = U32At(d, record + 24);
        if (image.size() > length) return false;
        d.replace(data, length, image + std::string(length - image.size(), '\0'));
        const uint32_t now = static_cast<uint32_t>(image.size());
        memcpy(&d[record + 8], &now, 4);
    }
    std::ofstream(path, std::ios::binary).write(d.data(), static_cast<std::streamsize>(d.size()));
    return true;
}

TEST_F(ProgramTest, APageWhoseImageClaimsAnotherSizeThanItsRecordIsRefused)
{
    // Noise, so that the page's own image (64 x 64: packed with room) is larger than the swapped ones.
    std::string frame = "frame";
    for (uint32_t i = 0, v = 12345; i < 32 * 32; ++i, v = v * 1103515245u + 12345u)
        frame += " " + std::to_string(0xFF000000u | v >> 8);
    const std::string step = SetVar("t", Add(Var("t"), N(1))) + Say("step", {Var("t")}) +
                             If(Var("t"), N(3), Do(Call("game_end")));
    const std::string game = "project Test\nspeed 60\nsprite spr 32 32\n" + frame + "\ncode c_create\n" +
                             SetVar("t", N(0)) + "end\ncode c_step\n" + step + "end\ncode c_draw\n" +
                             Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})) +
                             "end\nobject o\nevent 0 0 c_create\nevent 3 0 c_step\nevent 8 0 c_draw\nroom r0\n"
                             "instance 0 100001\nroom-order 0\n";
    const struct {
        const char* what;
        Bytes image;
        const char* line;
    } cases[] = {
        {"jpeg", CutJpeg(4096, 4096), "Texture page 0: its image is 4096 x 4096, its record says 64 x 64\n"},
        {"gif", Gif(4096, 4095), "Texture page 0: its image is 4096 x 4095, its record says 64 x 64\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("g.win", game);
        ASSERT_TRUE(SwapPages(Path("g.win"), c.image));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.line)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("step 3\n")) << run.out;
        // Refused before any decode: the decoders never saw it.
        EXPECT_EQ(std::string::npos, (run.out + run.err).find("Corrupt JPEG data")) << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("ReadGIF ::")) << run.out;
    }
}

}  // namespace
}  // namespace texture_page_bomb_test
}  // namespace program_test
