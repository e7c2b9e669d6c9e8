// The video player on clips made here by ffmpeg (64x48, 2 s, a test
// pattern with a 440 Hz tone, and the same without sound): frames due on
// the play clock against an ffmpeg RGBA dump, the end, the loop, seeking,
// the sound feed's chunks, the console lines and hostile files. Frames run
// on a virtual clock that only the test moves, never by wall time.
#include "support/MediaTools.h"
#include "GfxFixture.h"

#include "support/CaptureFd.h"

#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "gfx/Surface.h"
#include "gfx/VideoPlayer.h"
#include "os/Clock.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "vm/RefKind.h"
#include "world/AsyncRequest.h"
#include "world/GameFrame.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace video_test {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 64, kH = 48;
constexpr int64_t kFrame = 400000;  // 25 frames per second, 100-ns units
constexpr int64_t kDelta = 20000;   // microseconds per game frame: half a video frame

int64_t g_nanos = 0;
int64_t VirtualNanos() { return g_nanos; }

fs::path Dir() { return fs::temp_directory_path() / ("ravlin-video-" + std::to_string(getpid())); }
std::string At(const char* name) { return (Dir() / name).string(); }

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

struct Drawn {
    double status = 0;
    int32_t surface = -2, second = -2;
};

class VideoTest : public GfxTest {
protected:
    static void SetUpTestSuite()
    {
        GfxTest::SetUpTestSuite();
        fs::create_directories(Dir());
        const std::string pattern = "ffmpeg -y -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
        ASSERT_TRUE(Shell(pattern + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + At("clip.mp4")));
        ASSERT_TRUE(Shell(pattern + "-c:v libx264 -pix_fmt yuv420p " + At("silent.mp4")));
        ASSERT_TRUE(Shell("ffmpeg -y -v error -f lavfi -i sine=duration=1 " + At("tone.wav")));
        ASSERT_TRUE(Shell("ffmpeg -y -v error -i " + At("clip.mp4") + " -fps_mode passthrough -f rawvideo -pix_fmt rgba " +
                        At("clip.rgba")));
        s_reference = ReadAll(At("clip.rgba"));
        ASSERT_EQ(s_reference.size(), size_t{50} * kW * kH * 4);
    }

    static void TearDownTestSuite()
    {
        fs::remove_all(Dir());
        GfxTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        GfxTest::SetUp();
        Function_Shutdown();
        InitVideoFunctions();
        g_nanos = 1000000000;
        os::Clock_Hooks().nanos = VirtualNanos;
    }

    void TearDown() override
    {
        Call("video_close");
        VideoPlayer::Update();
        Draw();
        AsyncRequest_ResetList();
        os::Clock_Hooks().nanos = nullptr;
        GfxTest::TearDown();
    }

    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue r{};
        r.kind = RV_UNDEFINED;
        Function_Call(id, r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return r;
    }
    static double Number(const char* name, double arg = NAN)
    {
        RValue a{};
        a.real = arg;
        a.kind = RV_NUMBER;
        const RValue r = Call(name, std::isnan(arg) ? std::vector<RValue>{} : std::vector<RValue>{a});
        return r.real;
    }
    static void Open(const std::string& path)
    {
        RValue a{};
        RValue_InitString(&a, path.c_str());
        RValue r = Call("video_open", {a});
        RValue_Free(&a);
        RValue_Free(&r);
    }
    static Drawn Draw()
    {
        RValue r = Call("video_draw");
        Drawn d;
        if (RValue_GetKind(&r) == RV_ARRAY && r.arr->length == 3) {
            d.status = r.arr->items[0].real;
            EXPECT_EQ(RefKind_CodeOf(r.arr->items[1].i64), REFKIND_SURFACE);
            d.surface = RefKind_IndexOf(r.arr->items[1].i64);
            d.second = RefKind_IndexOf(r.arr->items[2].i64);
        }
        RValue_Free(&r);
        return d;
    }
    // One game frame of kDelta as the program runs it: its start, the draw,
    // the frame's video step (after `work`, the rest of the frame's drawing,
    // in microseconds) and the present.
    static Drawn Frame(int64_t work = 0)
    {
        g_nanos += kDelta * 1000;
        MainLoop_BeginFrame();
        const Drawn d = Draw();
        g_nanos += work * 1000;
        VideoPlayer::Update();
        End_Frame(true);
        Start_Frame();
        return d;
    }

    // The "type" of each video event posted since the last call.
    static std::vector<std::string> Events()
    {
        std::vector<std::string> types;
        for (AsyncRequest* q = AsyncRequest_Head(); q; q = q->m_next) {
            int32_t map = -1;
            if (q->m_completion(q, q->m_userData, &map) != 70) continue;
            RValue key{};
            RValue_InitString(&key, "type");
            const DSMapEntry* e = DSMap_Get(map)->Find(&key);
            RValue_Free(&key);
            types.emplace_back(e ? e->value.str->text : "?");
        }
        AsyncRequest_ResetList();
        return types;
    }

    // Largest channel difference between the surface and reference frame n.
    static int32_t Difference(int32_t surface, int32_t n)
    {
        const PixelImage image = ReadTexturePixels(GR_Surface_GetNative(surface));
        EXPECT_EQ(image.width, kW);
        int32_t worst = 0;
        const uint8_t* ref = s_reference.data() + static_cast<size_t>(n) * kW * kH * 4;
        for (size_t i = 0; i < image.bytes.size(); ++i) worst = std::max(worst, std::abs(image.bytes[i] - ref[i]));
        return worst;
    }

    static int32_t DueFrame() { return static_cast<int32_t>(Video_Player()->clock / kFrame); }

    static inline std::vector<uint8_t> s_reference;
};

TEST_F(VideoTest, FramesFollowThePlayClockUntilTheEnd)
{
    Open(At("clip.mp4"));
    EXPECT_EQ(Events(), std::vector<std::string>{"video_start"});
    EXPECT_EQ(Number("video_get_status"), 2);
    FILE* probe = popen(("ffprobe -v error -show_entries format=duration -of csv=p=0 " + At("clip.mp4")).c_str(), "r");
    double probed = 0;
    ASSERT_EQ(fscanf(probe, "%lf", &probed), 1);
    pclose(probe);
    EXPECT_NEAR(Number("video_get_duration"), probed * 1000, 40);

    int32_t frames = 0;
    for (Drawn d; frames < 200; ++frames) {
        const int32_t due = std::min(DueFrame(), 49);
        d = Frame();
        ASSERT_EQ(d.status, 0) << frames;
        ASSERT_EQ(d.second, -1);
        ASSERT_LE(Difference(d.surface, due), 2) << "frame " << due;
        if (Video_Player()->state.load() == VIDEO_CLOSED) break;
    }
    // 2 s at 50 game frames per second, after the step of the first picture.
    EXPECT_EQ(frames, 101);
    EXPECT_EQ(Events(), std::vector<std::string>{"video_end"});
    const Drawn after = Draw();
    EXPECT_EQ(after.status, -1);
    EXPECT_EQ(after.surface, -1);
    EXPECT_EQ(Number("video_get_status"), 0);
}

// Opened in a Create event, the first frame carries the room start and the
// first draw's work (1.3 s each) before its present: the clip still starts
// at its first frame and shows every frame in order for its length.
TEST_F(VideoTest, TheClockStartsWhenTheFirstFrameIsPresented)
{
    g_nanos += 1300000000;
    Open(At("clip.mp4"));
    Events();
    Drawn d = Frame(1300000);
    ASSERT_LE(Difference(d.surface, 0), 2);
    int32_t draws = 1;
    for (; draws < 200 && Video_Player()->state.load() != VIDEO_CLOSED; ++draws) {
        d = Frame();
        if (Video_Player()->state.load() == VIDEO_CLOSED) break;
        // Two game frames to a video frame, counted from the first picture.
        const int32_t shown = std::min((draws - 1) * int32_t(kDelta * 10) / int32_t(kFrame), 49);
        ASSERT_LE(Difference(d.surface, shown), 2) << "draw " << draws << ", video frame " << shown;
    }
    EXPECT_NEAR(draws, 101, 2);  // 2 s at 50 game frames per second
}

TEST_F(VideoTest, LoopSeekAndPauseMoveThePicture)
{
    Open(At("silent.mp4"));
    EXPECT_EQ(Number("video_get_volume"), 1.0);
    EXPECT_EQ(Video_AudioFeed(), nullptr);
    Number("video_enable_loop", 1);
    double last = 0;
    for (int32_t i = 0; i < 200 && Number("video_get_position") >= last; ++i) {
        last = Number("video_get_position");
        Frame();
    }
    EXPECT_EQ(last, 2000);
    Frame();
    EXPECT_EQ(Number("video_get_position"), 40);  // rewound: the first frame's end

    for (int32_t i = 0; i < 60; ++i) Frame();
    Number("video_seek_to", 500);
    EXPECT_EQ(Number("video_get_position"), 500);
    const Drawn d = Frame();
    EXPECT_EQ(Number("video_get_position"), 520);
    EXPECT_LE(Difference(d.surface, 12), 2);

    Number("video_pause");
    EXPECT_EQ(Number("video_get_status"), 3);
    const int64_t clock = Video_Player()->clock;
    EXPECT_EQ(Frame().surface, d.surface);
    EXPECT_EQ(Video_Player()->clock, clock);
    Number("video_resume");
    EXPECT_EQ(Number("video_get_status"), 2);
}

TEST_F(VideoTest, SoundIsFedInWholeChunksWhileBuffersAreFree)
{
    CaptureFd quiet;  // the audio library is not running here: its warnings
    Open(At("clip.mp4"));
    VideoAudioFeed* feed = Video_AudioFeed();
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(Video_Player()->audioFormat.rate, 44100);
    std::vector<uint8_t> sound(10000);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7);
    feed->next = 15;
    Video_Player()->FeedAudio(sound.data(), 10000);
    EXPECT_EQ(feed->next, 2);
    const IBuffer* last = Buffer_Get(feed->bufferIds[1]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_usedSize, 10000 - 2 * 4096);
    EXPECT_EQ(last->m_data[0], sound[2 * 4096]);
    // With every buffer taken the rest is dropped.
    feed->freeBuffers = 1;
    Video_Player()->FeedAudio(sound.data(), 10000);
    EXPECT_EQ(feed->next, 3);
}

TEST_F(VideoTest, ConsoleLinesOfRefusalsAndFailures)
{
    CaptureFd out;
    Open(At("silent.mp4"));
    Open(At("silent.mp4"));
    Video_Player()->characteristics = 0;  // as a pipe answers
    Number("video_seek_to", 100);
    Call("video_close");
    VideoPlayer::Update();
    Open(At("missing.mp4"));
    const std::string text = out.Finish();
    for (const char* line :
         {"Please close video player before attempting to play a new one\n", "Error seeking video (No capability)\n",
          "Unable to find file in bundle, passing to video open as-is\n",
          "Failed to create media source resolver for file.\n Error: FFFFFFFE.\n",
          "Failed to get file video source.\n Error: FFFFFFFE.\n", "Video player being freed\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_EQ(Video_Player(), nullptr);
    EXPECT_EQ(Draw().status, -1);
}

// The record lives on after a close and the next open reuses it, loop flag
// and all; a volume equal to the one just applied is ignored.
TEST_F(VideoTest, AClosedPlayerIsReusedWithItsLoopFlag)
{
    Number("video_enable_loop", 1);  // no player yet
    EXPECT_EQ(Number("video_is_looping"), 0);
    Open(At("silent.mp4"));
    VideoPlayer* first = Video_Player();
    Number("video_enable_loop", 1);
    Number("video_set_volume", -1);
    EXPECT_EQ(first->requestedVolume, 1.0);
    Call("video_close");
    Open(At("silent.mp4"));  // still ending: refused
    EXPECT_EQ(Number("video_get_status"), 0);
    VideoPlayer::Update();
    EXPECT_EQ(Events(), (std::vector<std::string>{"video_start", "video_end"}));
    Open(At("silent.mp4"));
    EXPECT_EQ(Video_Player(), first);
    EXPECT_EQ(Number("video_get_status"), 2);
    EXPECT_EQ(Number("video_is_looping"), 1);
    EXPECT_EQ(Events(), std::vector<std::string>{"video_start"});
}

TEST_F(VideoTest, HostileFilesEndInSetUpOrAQuietReadFailure)
{
    std::vector<uint8_t> clip = ReadAll(At("clip.mp4"));
    std::vector<uint8_t> corrupt = clip;
    for (size_t i = corrupt.size() / 3; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
    WriteAll(At("truncated.mp4"), {clip.begin(), clip.begin() + std::ssize(clip) / 2});
    WriteAll(At("corrupt.mp4"), corrupt);
    WriteAll(At("noise.mp4"), std::vector<uint8_t>(4096, 0xA5));
    CaptureFd quiet;
    for (const char* name : {"truncated.mp4", "corrupt.mp4", "noise.mp4", "tone.wav"}) {
        Open(At(name));
        for (int32_t i = 0; i < 300 && Video_Player() && Video_Player()->state.load() != VIDEO_CLOSED; ++i) Frame();
        EXPECT_TRUE(!Video_Player() || Video_Player()->state.load() == VIDEO_CLOSED) << name;
        EXPECT_EQ(Draw().status, -1) << name;
    }
}

}  // namespace

}  // namespace video_test
