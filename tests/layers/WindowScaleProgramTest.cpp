// One room drawn by the real program in windows one, two and four times its
// size: a background colour, a tilemap with turned tiles, a scaled sprite
// element, a text element of block glyphs and a nine-slice drawn stretched
// with stretched, repeated, mirrored and single-copy parts. The application
// surface starts at the window's size and the room is drawn into it through
// the default camera, with textures point-sampled, so each larger capture
// must be the smallest one with every pixel repeated: nothing may move, blur
// or lose a row when only the window grows.
#include "games/ModelPictures.h"
#include "program/RunProgram.h"

#include <set>

namespace program_test {
namespace window_scale_program_test {
namespace {

constexpr int32_t kRoomWidth = 160, kRoomHeight = 120;

// A frame whose pixels all differ from their neighbours.
std::string Frame(int32_t size)
{
    std::string text = "frame";
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const auto red = static_cast<uint32_t>(x * 255 / (size - 1));
            const auto green = static_cast<uint32_t>(y * 255 / (size - 1));
            const uint32_t blue = (x + y) % 2 ? 0xFFu : 0x40u;
            text += " " + std::to_string(0xFF000000u | blue << 16 | green << 8 | red);
        }
    return text + "\n";
}

std::string Scene(int32_t scale, const std::string& shot)
{
    // The slice's centre is stretched by whole factors (8 source pixels to
    // 48 by 8 to 24): a texel edge at a fraction of a room pixel would meet
    // some window pixel's centre, where either texel is right.
    const std::string draw = Call("draw_sprite_stretched", {"1", "0", "60", "50", "64", "40"});
    return "project Test\nspeed 60\nroom-order 0\nwindow " + std::to_string(kRoomWidth * scale) + " " +
           std::to_string(kRoomHeight * scale) + " 0\n" + "sprite s_pat 16 16\n" + Frame(16) +
           "sprite s_slice 24 24\n" + Frame(24) + "nineslice 8 8 8 8 1 1 2 0 3 0\n" +
           "tileset ts 0 8 8 columns=2 tiles=4 image=1\n" +
           "font f_block line=10 image=32x8\nglyph 65 1 1 4 6 6\nglyph 97 15 1 3 4 4 0 2\nglyph 32 0 0 0 0 3\n" +
           ShotObject(shot, kRoomWidth * scale, kRoomHeight * scale) + Code("slice_draw", draw) +
           "object o_slice\nevent 8 0 slice_draw\n"
           "room r0 width=" +
           std::to_string(kRoomWidth) + " height=" + std::to_string(kRoomHeight) +
           "\ninstance 0 100001\ninstance 1 100002\n"
           "layer back 1 type=1 depth=200\nlayer-background -1 colour=0xFF403020\n"
           "layer tiles 2 type=4 x=4 y=4 depth=100\nlayer-tiles 0 4 2\ntile-row 1 2m 3f 1r\ntile-row 3mr 2 1mf 0\n"
           "layer sprites 3 type=3 depth=50\nlayer-sprite sp 0 100 10 xscale=2 yscale=3\n"
           "layer-text words 0 10 90 xscale=2 colour=0xFF00FFFF text Aa aA\n";
}

// The picture with every pixel repeated `scale` times across and down.
RgbaPicture Repeated(const RgbaPicture& p, int32_t scale)
{
    RgbaPicture big;
    big.width = p.width * scale, big.height = p.height * scale;
    big.rgba.resize(static_cast<size_t>(big.width) * big.height * 4);
    for (int32_t y = 0; y < big.height; ++y)
        for (int32_t x = 0; x < big.width; ++x)
            for (int c = 0; c < 4; ++c)
                big.rgba[(static_cast<size_t>(y) * big.width + x) * 4 + c] =
                    p.rgba[(static_cast<size_t>(y / scale) * p.width + x / scale) * 4 + c];
    return big;
}

TEST_F(ProgramTest, ARoomInALargerWindowIsTheSamePictureWithLargerPixels)
{
    RgbaPicture smallest;
    for (int32_t scale : {1, 2, 4}) {
        SCOPED_TRACE("window " + std::to_string(scale) + " times the room");
        const std::string shot = "shot" + std::to_string(scale) + ".png";
        Write("g.win", Scene(scale, shot));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
        ASSERT_FALSE(picture.rgba.empty()) << run.out << run.err;
        if (scale == 1) {
            smallest = picture;
            // The scene is drawn: the background, tiles, sprite and slice
            // give many colours.
            std::set<uint32_t> colours;
            for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
                colours.insert(picture.rgba[i] | picture.rgba[i + 1] << 8 | picture.rgba[i + 2] << 16);
            EXPECT_GT(colours.size(), 100u);
            continue;
        }
        EXPECT_EQ("", CompareCapture(picture, Repeated(smallest, scale), CaptureMatch::Exact));
    }
}

}  // namespace
}  // namespace window_scale_program_test
}  // namespace program_test
