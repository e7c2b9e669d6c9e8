// Texture pages stored as JPEG, GIF and qoif decode through the image
// decoders and draw their pixels: a game draws one sprite of each and the
// capture holds PIL's decode (opaque pixels exactly, transparent GIF
// pixels not at all).
#include "draw/ImageFixtures.h"
#include "program/RunProgram.h"

#include "support/CaptureCompare.h"

namespace program_test {
namespace image_page_test {
namespace {

std::string Save(const std::string& shot)
{
    return "push.s \"" + shot + "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n";
}

TEST_F(ProgramTest, JpegGifAndQoifPagesDrawTheirPixels)
{
    // 2 x 2 opaque qoif: three set operations and a run.
    const Bytes qoif = {'f', 'i', 'o', 'q', 2, 0, 2, 0, 0, 0, 0, 0, 0xFE, 10, 20, 30, 0xFE, 200, 100, 50,
                        0xFE, 1, 2, 3, 0x40};
    std::ofstream(Path("q.qoif"), std::ios::binary).write(reinterpret_cast<const char*>(qoif.data()), qoif.size());
    const Expected jpeg = Reference("colour"), gif = Reference("plain");
    Expected q{2, 2, {10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 255, 1, 2, 3, 255}};
    const std::string shot = "shot.png";
    const std::string size = [](const Expected& e) { return std::to_string(e.width) + " " + std::to_string(e.height); }(jpeg);
    Write("g.win", "project Test\nspeed 60\n"
                   "sprite spr_j " + size + " image=" + Fixture("colour.jpg") + "\n"
                   "sprite spr_g " + std::to_string(gif.width) + " " + std::to_string(gif.height) + " image=" + Fixture("plain.gif") + "\n"
                   "sprite spr_q 2 2 image=" + Path("q.qoif") + "\n"
                   "code e3_0\n" + Call("draw_clear", {0}) + Call("draw_sprite", {0, 0, 0, 0}) +
                   Call("draw_sprite", {1, 0, 50, 0}) + Call("draw_sprite", {2, 0, 70, 0}) + Save(shot) +
                   Call("game_end", {}) + "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_GT(picture.width, 0) << run.out;
    const uint8_t* rgba = picture.rgba.data();
    const int32_t w = picture.width;
    auto expectAt = [&](const Expected& e, int32_t left, const char* what) {
        SCOPED_TRACE(what);
        int32_t wrong = 0;
        for (int32_t y = 0; y < e.height; ++y) {
            for (int32_t x = 0; x < e.width; ++x) {
                const uint8_t* want = &e.rgba[(static_cast<size_t>(y) * e.width + x) * 4];
                const uint8_t* got = rgba + (static_cast<size_t>(y) * w + left + x) * 4;
                const uint8_t black[3] = {0, 0, 0};
                wrong += memcmp(want[3] == 255 ? want : black, got, 3) != 0;
            }
        }
        EXPECT_EQ(0, wrong);
    };
    expectAt(jpeg, 0, "jpeg");
    expectAt(gif, 50, "gif");
    expectAt(q, 70, "qoif");
}

}  // namespace
}  // namespace image_page_test
}  // namespace program_test
