// The PNG reader and encoder, write_png_file and screen_save in a running game.
#include "TextureSupport.h"

#include "program/RunProgram.h"
#include "support/CaptureCompare.h"
#include "support/CaptureFd.h"

#include <png.h>

#include <filesystem>

namespace texture_test {
namespace pngtest {
namespace {

// Feeds hand-built, damaged and freshly written PNG data to the shared decoder and compares the
// pixels. OtherPng uses libpng itself to build the colour types that the Png helper cannot supply,
// with Append collecting its output in a PngWrite. Decode copies the pixels out before it frees
// the reader, because the pointer Image_ReadPNG returns belongs to the reader. The last test goes
// the other way: a game run as a program saves two captures, which are then read back and
// measured.
struct PngWrite {
    std::vector<uint8_t> bytes;
};

void Append(png_structp png, png_bytep data, png_size_t n)
{
    // libpng hands back the pointer given to png_set_write_fn, here the PngWrite on OtherPng's
    // stack, so it must outlive the write calls.
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    w->bytes.insert(w->bytes.end(), data, data + n);
}

// A 2 x 1 PNG of a colour type the encoder does not write: palette (with a
// transparency chunk) or plain RGB.
std::vector<uint8_t> OtherPng(bool palette)
{
    PngWrite out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, nullptr);
    png_set_IHDR(png, info, 2, 1, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[2] = {{10, 20, 30}, {40, 50, 60}};
    png_byte alpha[2] = {0, 128};
    if (palette) {
        png_set_PLTE(png, info, colours, 2);
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    // Two pixels wide at eight bits, so the palette image uses just the first two bytes, as colour
    // indices 0 and 1. The RGB image uses all six, after its first pixel is filled in below.
    png_byte row[6] = {0, 1, 0, 40, 50, 60};
    if (!palette) row[0] = 10, row[1] = 20, row[2] = 30;
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& png, int32_t* w, int32_t* h, bool downsample = false)
{
    const uint8_t* p = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), w, h, downsample);
    std::vector<uint8_t> pixels;
    // The size is taken from the w and h the reader has just stored, at four bytes a pixel. A
    // failed read leaves the vector empty.
    if (p) pixels.assign(p, p + static_cast<size_t>(*w) * *h * 4);
    Image_FreePNGReader();
    return pixels;
}

TEST(PNGTest, EveryColourTypeComesOutAsRgba)
{
    int32_t w, h;
    // Index 0 becomes colour 0 with its tRNS alpha 0, and index 1 becomes colour 1 with alpha 128.
    // The RGB image has no alpha, so it gets 255.
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 128}), Decode(OtherPng(true), &w, &h));
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}), Decode(OtherPng(false), &w, &h));
    const std::vector<uint8_t> pattern = Pattern(3, 2);
    EXPECT_EQ(pattern, Decode(Png(3, 2, pattern), &w, &h));
}

TEST(PNGTest, EachReadDecodesTheDataItIsGiven)
{
    int32_t w, h;
    const std::vector<uint8_t> a = Png(2, 2, Pattern(2, 2)), b = Png(3, 1, Pattern(3, 1));
    ASSERT_NE(nullptr, Image_ReadPNG(a.data(), static_cast<int32_t>(a.size()), &w, &h, false));
    // The reader is not freed between the two reads, so a leftover of the first image would show
    // here.
    const uint8_t* second = Image_ReadPNG(b.data(), static_cast<int32_t>(b.size()), &w, &h, false);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(3, w);
    EXPECT_EQ(Pattern(3, 1), std::vector<uint8_t>(second, second + 12));
    Image_FreePNGReader();
}

TEST(PNGTest, TheGlobalScaleHalvesPngPages)
{
    struct Case {
        // The scale divides both sides and drops the remainder: 256 x 128 at 4 gives 64 x 32, and
        // 3 x 3 at 2 gives 1 x 1.
        int32_t scale, width, height, outWidth, outHeight;
    } cases[] = {{4, 256, 128, 64, 32}, {2, 3, 3, 1, 1}, {1, 5, 3, 5, 3}};
    for (const Case& c : cases) {
        g_TextureGlobalScale = c.scale;
        int32_t w, h;
        Decode(Png(c.width, c.height, std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height * 4, 9)), &w, &h, true);
        EXPECT_EQ(c.outWidth, w);
        EXPECT_EQ(c.outHeight, h);
    }
    // The scale is a global, so it goes back to 1 for the tests that follow.
    g_TextureGlobalScale = 1;
}

TEST(PNGTest, DamagedDataFailsWithItsMessage)
{
    std::vector<uint8_t> truncated = Png(4, 4, Pattern(4, 4));
    truncated.resize(truncated.size() / 2);
    // Ten bytes, longer than the eight of a PNG signature, so it is the content that is refused
    // and not the length.
    const std::vector<uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    struct Case {
        const std::vector<uint8_t>* data;
        const char* text;
    } cases[] = {{&truncated, "ReadPNG :: a PNG error occured\n"},
                 {&notPng, "Not a PNG\nReadPNG :: a PNG error occured\n"}};
    for (const Case& c : cases) {
        CaptureFd out;
        // Starting from 0 shows that the -1 expected below was stored by the failing read.
        int32_t w = 0, h = 0;
        EXPECT_EQ(nullptr, Image_ReadPNG(c.data->data(), static_cast<int32_t>(c.data->size()), &w, &h, false));
        EXPECT_EQ(-1, w);
        EXPECT_EQ(c.text, out.Finish());
    }
}

TEST(PNGTest, WritePngFileMakesItsFolders)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("ravlin-png-" + std::to_string(getpid()));
    const std::string path = dir + "/a/b/one.png";
    const uint8_t pixel[4] = {255, 0, 0, 128};
    EXPECT_EQ(1, write_png_file(path.c_str(), pixel, 1, 1));
    const RgbaPicture picture = LoadPngPicture(path);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 128}), picture.rgba);
    // one.png is a file, so no folder can be made beneath it and the call returns 0.
    EXPECT_EQ(0, write_png_file((dir + "/a/b/one.png/x/y.png").c_str(), pixel, 1, 1));
    std::filesystem::remove_all(dir);
}

class ScreenSaveTest : public program_test::ProgramTest {};

TEST_F(ScreenSaveTest, ScreenSaveWritesAnOpaqueCaptureIntoTheSaveArea)
{
    const std::string save = "push.s \"a/b/shot.png\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n";
    // Arguments are pushed last to first, so this asks for part.png at x -10, y 0, 100 wide and 50
    // high, in that order reversed: width 50, height 100. Clipped to the 64 x 48 window, x runs
    // from 0 to 40 and y from 0 to 48, hence the 40 x 48 checked below.
    const std::string savePart =
        "push.i 100\nconv.i.v\npush.i 50\nconv.i.v\npush.i 0\nconv.i.v\npush.i -10\nconv.i.v\n"
        "push.s \"part.png\"\nconv.s.v\ncall.i screen_save_part {argc=5}\npopz.v\n";
    Write("g.win", "project Shots\nspeed 60\nwindow 64 48 0\ncode init\n" + save + savePart +
                       "call.i game_end {argc=0}\npop.v.v $junk$ {global}\nend\nglobal-script init\n");
    const program_test::ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string shot = Path("save/Shots/a/b/shot.png");
    // The game draws nothing before it saves, so the capture must match an all-black picture
    // exactly.
    const RgbaPicture reference = LoadPngPicture(std::string(RAVLIN_SOURCE_DIR) + "/tests/games/reference/black_64x48.png");
    EXPECT_EQ("", CompareCapture(LoadPngPicture(shot), reference, CaptureMatch::Exact));
    const RgbaPicture part = LoadPngPicture(Path("save/Shots/part.png"));
    EXPECT_EQ(40, part.width);
    EXPECT_EQ(48, part.height);
    // An independent reader sees RGBA with full alpha.
    const std::string check = "/usr/bin/python3 -c \"from PIL import Image; i = Image.open('" + shot +
                              "'); assert i.mode == 'RGBA' and i.getextrema()[3] == (255, 255)\"";
    // A failed assert makes Python exit with a nonzero status, which system passes on.
    EXPECT_EQ(0, system(check.c_str()));
}

}  // namespace
}  // namespace pngtest
}  // namespace texture_test
