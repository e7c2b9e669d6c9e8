// The start-up splash in games run by the real program: splash.png beside
// the game is drawn scaled to fit the window, aspect ratio kept and centred,
// before the first room; the create event's capture of the back buffer
// still holds it. A missing file draws nothing; a bad one is logged and the
// game starts all the same.
#include "program/RunProgram.h"

#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "draw/Splash.h"

#include <cstring>

namespace program_test {
namespace splash_program_test {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;  // bytes R, G, B, A
// The colour of a captured pixel: what is drawn there decides it, not the back buffer's alpha.
constexpr uint32_t kColour = 0x00FFFFFFu, kBlack = 0;

// An 80 x 40 window whose one instance captures the back buffer in its
// create event, before any frame is drawn, and ends the game in its step.
std::string Game(const std::string& shot)
{
    return "project Splash\nspeed 60\nwindow 80 40 0\ncode c\npush.s \"" + shot +
           "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\nend\ncode s\n" + Call("game_end", {}) +
           "end\nobject o\nevent 0 0 c\nevent 3 0 s\nroom r0 width=80 height=40\ninstance 0 100001\nroom-order 0\n";
}

// A w x h image, its left half red and its right half blue.
std::vector<uint8_t> HalvesPNG(int32_t w, int32_t h)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = x < w / 2 ? kRed : kBlue;
    std::vector<uint8_t> png;
    const char* failure = nullptr;
    EXPECT_TRUE(PNG_EncodeRGBA(pixels.data(), w, h, &png, &failure)) << failure;
    return png;
}

class Splash : public ProgramTest {
protected:
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs the game and reads its capture into `shot` (80 x 40 RGBA).
    ProgramRun RunAndCapture(std::vector<uint32_t>* shot)
    {
        Write("g.win", Game("shot.png"));
        const ProgramRun run = Run({"-game", "g.win"});
        const std::string png = ReadFile(InSaveArea("shot.png", "Splash"));
        int32_t w = 0, h = 0;
        const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
        if (rgba && w == 80 && h == 40) {
            shot->resize(80 * 40);
            memcpy(shot->data(), rgba, shot->size() * 4);
        }
        Image_FreePNGReader();
        return run;
    }
};

struct Point {
    int32_t x, y;
    uint32_t colour;
};

TEST_F(Splash, IsDrawnFittedAndCentredBeforeTheFirstRoom)
{
    struct Case {
        int32_t w, h;
        std::vector<Point> points;
    };
    // 4 x 4 fits the height: 40 x 40 at x 20..60. 8 x 2 fits the width: 80 x 20 at y 10..30.
    const Case cases[] = {
        {4, 4, {{10, 20, kBlack}, {30, 5, kRed}, {50, 35, kBlue}, {70, 20, kBlack}}},
        {8, 2, {{40, 5, kBlack}, {10, 12, kRed}, {70, 28, kBlue}, {40, 35, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        WriteBytes("splash.png", HalvesPNG(c.w, c.h));
        std::vector<uint32_t> shot;
        const ProgramRun run = RunAndCapture(&shot);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        ASSERT_EQ(80u * 40u, shot.size()) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("Splash!\n"));
        for (const Point& p : c.points)
            EXPECT_EQ(p.colour & kColour, shot[static_cast<size_t>(p.y) * 80 + p.x] & kColour)
                << std::hex << "at " << p.x << "," << p.y;
    }
}

TEST_F(Splash, WithoutTheFileNothingIsDrawn)
{
    std::vector<uint32_t> shot;
    const ProgramRun run = RunAndCapture(&shot);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ASSERT_EQ(80u * 40u, shot.size()) << run.out;
    for (uint32_t pixel : shot) ASSERT_EQ(kBlack, pixel & kColour);
    EXPECT_EQ(std::string::npos, run.out.find("Splash: ")) << run.out;
}

TEST_F(Splash, ABadFileIsLoggedAndTheGameStillRuns)
{
    const std::vector<uint8_t> whole = HalvesPNG(4, 4);
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, "not a PNG image"},
        {std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size()) - 20), "damaged PNG data"},
        {HalvesPNG(kSplashMostSide + 1, 1), "image size out of range"},
        {{}, "not a PNG image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        WriteBytes("splash.png", c.bytes);
        std::vector<uint32_t> shot;
        const ProgramRun run = RunAndCapture(&shot);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("splash.png not shown: " + std::string(c.reason) + "\n")) << run.out;
        ASSERT_EQ(80u * 40u, shot.size()) << "the game ran no create event\n" << run.out;
        EXPECT_EQ(kBlack, shot[20 * 80 + 40] & kColour);
    }
}

}  // namespace
}  // namespace splash_program_test
}  // namespace program_test
