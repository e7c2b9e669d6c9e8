// A video opened in a Create event, played by the real program run in
// process on a virtual clock: loading and the first frame's work take 1.3 s
// each (a test built-in moves the clock), yet the clip starts at its first
// picture, shows every picture in order and lasts its length.
#include "support/MediaTools.h"
#include "input/GameInProcess.h"
#include "program/ScriptText.h"

#include "os/Clock.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace program_test {
namespace video_clock_program_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPictures = 45;             // 1.5 s at 30 per second
constexpr int64_t kPicture = 1000000 / 30;    // microseconds
constexpr int64_t kGameFrame = 1000000 / 60;  // the game's speed is 60
constexpr int64_t kSlowWork = 1300000;

// The main thread's clock is virtual: waits jump to their deadlines, each
// reading moves it by a microsecond (so the frame wait's spin ends), and
// t_work moves it by the work it stands for. Other threads (audio, the
// collector) keep the real clock.
int64_t g_nanos = 0;
std::thread::id g_mainThread;

bool OnMain() { return std::this_thread::get_id() == g_mainThread; }
int64_t RealNanos()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
int64_t VirtualNanos() { return OnMain() ? g_nanos += 1000 : RealNanos(); }
void VirtualSleep(int64_t deadline)
{
    if (OnMain()) {
        g_nanos = std::max(g_nanos, deadline);
        return;
    }
    const timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// What a draw event saw: video_draw's status, the position and the red of
// the picture at (8, 8) (-1 without one), in game frame `frame`.
struct Shown {
    int frame = 0;
    double status = 0, position = 0, red = -1;
};
std::vector<Shown> g_shown;
std::vector<int64_t> g_presented;  // virtual microseconds at the end of each frame

void Work(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    g_nanos += static_cast<int64_t>(args[0].real) * 1000000;
}
void NoteShown(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const double red = args[2].real < 0 ? -1 : static_cast<double>(static_cast<int64_t>(args[2].real) & 0xFF);
    g_shown.push_back({input_test::g_frame, args[0].real, args[1].real, red});
}
void RegisterTestBuiltins()
{
    Function_Add("t_work", Work, 1);
    Function_Add("t_shown", NoteShown, 3);
}

std::string Item(int index) { return Call("array_get", {Var("vd"), N(index)}); }

// Create: loading takes 1.3 s, then the clip opens. Draw: the clip's
// picture, noted and drawn; the first frame's work after it takes 1.3 s;
// the game ends once the player has closed.
std::string ClockGame()
{
    const std::string work = Do(Call("t_work", {N(kSlowWork / 1000)}));
    const std::string create = work + Do(Call("video_open", {S("clip.mp4")})) + SetVar("first", N(1));
    const std::string picture = SetVar("px", Call("surface_getpixel", {Item(1), N(8), N(8)})) +
                                Do(Call("draw_surface", {Item(1), N(0), N(0)}));
    const std::string draw = SetVar("vd", Call("video_draw")) + SetVar("st", Item(0)) + SetVar("px", N(-1)) +
                             If(Var("st"), N(0), picture) +
                             Do(Call("t_shown", {Var("st"), Call("video_get_position"), Var("px")})) +
                             When("first", 1, work + SetVar("first", N(0))) + If(Var("st"), N(-1), Do(Call("game_end")));
    return "version 17\nproject Clock\nwindow 64 48 0\nspeed 60\ncode c_create\n" + create + "end\ncode c_draw\n" + draw +
           "end\nobject o_clip\nevent 0 0 c_create\nevent 8 0 c_draw\nroom r0 width=64 height=48\ninstance 0 100001\n"
           "room-order 0\n";
}

fs::path Dir() { return fs::temp_directory_path() / ("ravlin-videoclock-" + std::to_string(getpid())); }
std::string At(const char* name) { return (Dir() / name).string(); }

class VideoClockGame : public testing::TestWithParam<const char*> {
protected:
    // 64x48 pictures, picture n grey with luma 16 + 4n (every picture its
    // own shade), with and without a tone; the red of each picture at
    // (8, 8) as ffmpeg decodes it.
    static void SetUpTestSuite()
    {
        fs::create_directories(Dir());
        const std::string ramp = "ffmpeg -y -v error -f lavfi -i \"color=black:size=64x48:rate=30:duration=1.5,"
                                 "geq=lum='16+4*N':cb=128:cr=128\" ";
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 ";
        ASSERT_TRUE(Shell(ramp + tone + "-c:v libx264 -qp 0 -pix_fmt yuv420p -c:a aac -shortest " + At("sound.mp4")));
        ASSERT_TRUE(Shell(ramp + "-c:v libx264 -qp 0 -pix_fmt yuv420p " + At("silent.mp4")));
        ASSERT_TRUE(Shell("ffmpeg -y -v error -i " + At("silent.mp4") + " -f rawvideo -pix_fmt rgba " + At("ramp.rgba")));
        const std::vector<uint8_t> rgba = ReadAll(At("ramp.rgba"));
        ASSERT_EQ(rgba.size(), size_t{kPictures} * 64 * 48 * 4);
        for (int32_t n = 0; n < kPictures; ++n) s_red.push_back(rgba[(static_cast<size_t>(n) * 64 * 48 + 8 * 64 + 8) * 4]);
    }
    static void TearDownTestSuite() { fs::remove_all(Dir()); }

    void SetUp() override
    {
        g_nanos = 5000000000;
        g_mainThread = std::this_thread::get_id();
        g_shown.clear();
        g_presented.clear();
        Builtins_AddRegistrar(BUILTINS_MISC, RegisterTestBuiltins);
        os::Clock_Hooks().nanos = VirtualNanos;
        os::Clock_Hooks().sleepUntilNanos = VirtualSleep;
    }
    void TearDown() override { os::Clock_Hooks() = os::ClockHooks(); }

    // The picture whose red is nearest.
    static int32_t PictureOf(double red)
    {
        int32_t best = 0;
        for (int32_t n = 1; n < kPictures; ++n)
            if (std::fabs(s_red[n] - red) < std::fabs(s_red[best] - red)) best = n;
        return best;
    }

    static inline std::vector<int32_t> s_red;
};

// Whole game frames in a span of the virtual clock (its readings add a few
// microseconds a frame).
int64_t Frames(int64_t micros) { return std::llround(static_cast<double>(micros) / kGameFrame); }

TEST_P(VideoClockGame, OpenedInCreateItShowsEveryPictureInOrderForItsLength)
{
    GameDescription game;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(ClockGame(), &game, &error)) << error;
    game.bundleFiles["clip.mp4"] = ReadAll(At(GetParam()));
    input_test::RunGame(game, 400, [](int) { g_presented.push_back(g_nanos / 1000); });

    ASSERT_FALSE(g_shown.empty()) << input_test::g_output;
    const Shown& first = g_shown.front();
    ASSERT_EQ(first.status, 0) << input_test::g_output;
    EXPECT_NEAR(first.position, kPicture / 1000.0, 0.01);
    const int64_t start = g_presented.at(static_cast<size_t>(first.frame));
    // Each picture in turn, first presented when its time has come.
    int32_t expected = 0;
    for (const Shown& s : g_shown) {
        if (s.status != 0) break;
        const int32_t picture = PictureOf(s.red);
        if (picture == expected - 1) continue;
        ASSERT_EQ(picture, expected) << "frame " << s.frame << ", position " << s.position;
        const int64_t late = g_presented.at(static_cast<size_t>(s.frame)) - start - expected * kPicture;
        EXPECT_LE(std::abs(Frames(late)), 2) << "picture " << picture << " is " << late << " us late";
        ++expected;
    }
    EXPECT_EQ(expected, kPictures);
    // The clip is gone after its length, within two frames.
    const auto closed = std::find_if(g_shown.begin(), g_shown.end(), [](const Shown& s) { return s.status == -1; });
    ASSERT_NE(closed, g_shown.end());
    const int64_t over = g_presented.at(static_cast<size_t>(closed->frame)) - start - kPictures * kPicture;
    EXPECT_GE(over, 0);
    EXPECT_LE(Frames(over), 2) << over << " us over";
}

INSTANTIATE_TEST_SUITE_P(Tracks, VideoClockGame, testing::Values("sound.mp4", "silent.mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

}  // namespace
}  // namespace video_clock_program_test
}  // namespace program_test
