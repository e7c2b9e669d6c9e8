// The device's frames: pacing and its fallbacks, the present countdown,
// surviving a lost context, a built-in program that does not build, and the
// programs' sources under an outside GLSL checker.
#include "GfxFixture.h"
#include "world/FrameSpans.h"

#include "gfx/gl/GLShaders.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "world/FrameLoop.h"
#include "support/CaptureFd.h"

#include <fstream>

namespace device_test {

namespace {

int64_t LongWait() { return 100000; }
// A long wait that counts itself: on a loaded machine a call may find its
// slot already past and not wait at all.
int g_longWaits = 0;
int64_t CountedLongWait()
{
    ++g_longWaits;
    return LongWait();
}
int64_t ShortWait() { return 1000; }

struct PacingScope {
    PacingScope()
    {
        t.timingMethod = 1;
        t.vsyncUnsupported = false;
        t.vsyncsPerFrame = 1;  // the present waits for one blank
        d.previousCall = -1;
        d.correction = 0;
        d.waitWrite = d.waitRead = d.overThreshold = 0;
        t.refreshRate = 60.0f;
        GameSpeed_Set(625.0);  // 1.6 ms slots: every call waits, sleeping little
    }
    ~PacingScope()
    {
        GR_D3D_SetVBlankWaiter(nullptr);
        t.timingMethod = 2;
        GameSpeed_Reset();
    }
    DisplayState& d = g_Display;
    FrameTiming& t = g_FrameTiming;
};

TEST_F(GfxTest, PacingFallsBackToSleepsWithoutAnOutputOrAfterTenLongWaits)
{
    PacingScope pacing;
    CaptureFd noOutput;
    EXPECT_FALSE(GR_D3D_WaitForVsync());
    EXPECT_TRUE(g_FrameTiming.vsyncUnsupported);
    EXPECT_EQ("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n",
              noOutput.Finish());

    g_FrameTiming.vsyncUnsupported = false;
    GR_D3D_SetVBlankWaiter(ShortWait);
    for (int i = 0; i < 20; ++i) GR_D3D_WaitForVsync();
    EXPECT_FALSE(g_FrameTiming.vsyncUnsupported);
    GR_D3D_SetVBlankWaiter(CountedLongWait);
    g_longWaits = 0;
    CaptureFd out;
    for (int i = 0; i < 1000 && !g_FrameTiming.vsyncUnsupported; ++i) GR_D3D_WaitForVsync();
    EXPECT_TRUE(g_FrameTiming.vsyncUnsupported);
    EXPECT_EQ(g_longWaits, 10);
    EXPECT_EQ("Vsync wait times out of bounds - reverting to sleep based timing\n", out.Finish());
}

// The frame loop owns the timing state; the device answers its questions
// through the hooks that Graphics_Install fills.
TEST_F(GfxTest, TheDeviceReportsToTheFrameLoopWhichOwnsTheTimingState)
{
    PacingScope pacing;
    const ProgramSteps savedSteps = Program_Steps();
    Graphics_Install();
    FrameLoopHooks& hooks = FrameLoop_Hooks();
    ASSERT_TRUE(hooks.presentsWaitForVblank && hooks.refreshRate);
    EXPECT_FALSE(hooks.presentsWaitForVblank());  // no output that tells the blank
    GR_D3D_SetVBlankWaiter(ShortWait);
    EXPECT_TRUE(hooks.presentsWaitForVblank());
    EXPECT_GT(hooks.refreshRate(), 0.0f);

    // The loop's vsyncs per frame steer the device: none lets a call whose
    // slot has not come return at once, without asking for the blank.
    g_longWaits = 0;
    GR_D3D_SetVBlankWaiter(CountedLongWait);
    FrameTiming& t = pacing.t;
    t.vsyncsPerFrame = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(GR_D3D_WaitForVsync());
    EXPECT_EQ(0, g_longWaits);
    // The device's fallback is the loop's: vertical-blank pacing stops there.
    t.vsyncsPerFrame = 1;
    GR_D3D_SetVBlankWaiter(nullptr);
    CaptureFd out;
    GR_D3D_WaitForVsync();
    GR_D3D_WaitForVsync();
    out.Finish();
    EXPECT_TRUE(t.vsyncUnsupported);
    t.refreshRate = 120.0f;
    EXPECT_EQ(5000, FrameTiming_ApplyVsync(60, 5000));
    hooks = FrameLoopHooks();
    Program_Steps() = savedSteps;
}

TEST_F(GfxTest, SystemTimingNeverWaits)
{
    PacingScope pacing;
    GameSpeed_Set(1.0);  // a whole second per frame
    GR_D3D_SetVBlankWaiter(LongWait);
    g_FrameTiming.timingMethod = 2;
    const int64_t start = Timing_Time();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(GR_D3D_WaitForVsync());
    EXPECT_LT(Timing_Time() - start, 500000);
    EXPECT_EQ(0, g_Display.waitWrite);
}

TEST_F(GfxTest, ACountdownOfOneSkipsThePresentButPreparesTheBackBuffer)
{
    const int64_t presents = g_Display.presentCount;
    g_DisplayReset.countdown = 1;
    Quad(0, 0, 10, 10, Rgba(255, 0, 0));
    End_Frame(true);
    g_DisplayReset.countdown = 0;
    EXPECT_EQ(presents, g_Display.presentCount);
    EXPECT_TRUE(ReadWindowPixels(kSide, kSide).Near(5, 5, 255, 0, 0));
    End_Frame(true);
    EXPECT_EQ(presents + 1, g_Display.presentCount);
    Start_Frame();
}

TEST_F(GfxTest, TheOverlayDrawsOncePerEndedFrame)
{
    static int drawn = 0;
    drawn = 0;
    FrameSpans_Hooks().drawFrame = [] { ++drawn; };
    End_Frame(true);
    Start_Frame();
    End_Frame(false);
    FrameSpans_Hooks().drawFrame = nullptr;
    Start_Frame();
    End_Frame(true);  // unfilled: no overlay, the frame still ends
    Start_Frame();
    EXPECT_EQ(2, drawn);
}

PixelImage DrawScene(void (*quad)(float, float, float, float, uint32_t, float), PixelImage (*frame)())
{
    Graphics::Clear(Rgba(0, 0, 40), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    quad(4, 4, 30, 20, Rgba(200, 100, 0, 200), 10);
    quad(10, 10, 30, 30, Rgba(0, 255, 100, 128), -10);
    auto* v = static_cast<Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLEFAN, g_WhiteTexture, 24, 4));
    const float corners[4][2] = {{40, 40}, {60, 40}, {60, 60}, {40, 60}};
    for (int i = 0; i < 4; ++i) v[i] = {0, 0, Rgba(90, 90, 255), corners[i][0], corners[i][1], 0};
    return frame();
}

TEST_F(GfxTest, AForcedResetBetweenFramesDrawsTheSamePixels)
{
    const PixelImage before = DrawScene(Quad, Frame);
    GR_D3D_EndScene();
    GR_D3D_ResetDevice();
    ASSERT_TRUE(GR_HasDevice());
    g_RenderStateManager.Reset();
    Start_Frame();
    Graphics::SetViewport(0, 0, kSide, kSide);
    const PixelImage after = DrawScene(Quad, Frame);
    EXPECT_EQ(before.bytes, after.bytes);
}

TEST_F(GfxTest, ABrokenBuiltInProgramIsReportedAndItsDrawsRefused)
{
    GR_D3D_EndScene();
    GL_BreakBuiltinSource(true);
    CaptureFd out;
    GR_D3D_ResetDevice();
    Start_Frame();
    Quad(0, 0, 4, 4, Rgba(255, 255, 255));
    Graphics::Flush();
    const std::string text = out.Finish();
    GL_BreakBuiltinSource(false);
    GR_D3D_EndScene();
    GR_D3D_ResetDevice();
    Start_Frame();
    EXPECT_NE(std::string::npos, text.find("OpenGL function failed: error 0x502\n\nCall:  at line ")) << text;
    EXPECT_NE(std::string::npos, text.find("Draw failed due to invalid input layout\n")) << text;
}

TEST(GfxSources, AnOutsideCheckerAcceptsTheBuiltInPrograms)
{
    if (system("command -v glslangValidator > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator is not installed";
    for (int p = 0; p < PIPELINE_COUNT; ++p) {
        for (bool vertex : {true, false}) {
            const std::string path = std::string("/tmp/ravlin-builtin-") + std::to_string(getpid()) + "-" +
                                     std::to_string(p) + (vertex ? ".vert" : ".frag");
            std::ofstream(path) << GL_BuiltinSource(static_cast<BuiltinPipeline>(p), vertex);
            const std::string command = "glslangValidator " + path + " > /dev/null 2>&1";
            EXPECT_EQ(0, system(command.c_str())) << path;
            unlink(path.c_str());
        }
    }
}

}  // namespace

}  // namespace device_test
