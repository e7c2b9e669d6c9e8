// The "FPS" window over frames timed on a virtual clock: hidden for its first
// five frames, its title with the device's counts and the last frame rate,
// the y range of its plot, and the spans' timeline in the title bar.
#include "OverlayFrame.h"

#include "debug/OverlayPlot.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "os/Clock.h"
#include "world/FrameSpans.h"

#include <algorithm>
#include <cstring>

namespace overlay_fps_test {

namespace {

int64_t g_nanos = 1000000000;
int64_t VirtualNanos() { return g_nanos; }

struct Span {
    uint32_t colour;
    const char* name;
    int64_t micros;
};

// The frame loop's spans, in their colours.
constexpr uint32_t kTimingWait = 0xFF804040u, kCollector = 0xFFFF0000u, kIO = 0xFF00FF00u, kUpdate = 0xFF0000FFu,
                   kDraw = 0xFF00FFFFu;

class OverlayFps : public OverlayFrameTest {
protected:
    void SetUp() override
    {
        OverlayFrameTest::SetUp();
        os::Clock_Hooks().nanos = VirtualNanos;
        g_Display.backBufferWidth = 1000;
        g_Display.backBufferHeight = 700;
        fps = Window("FPS", 0x2, DebugOverlay_FpsWindow);
    }
    void TearDown() override
    {
        os::Clock_Hooks().nanos = nullptr;
        g_Display.backBufferWidth = g_Display.backBufferHeight = 0;
        OverlayFrameTest::TearDown();
    }

    // One frame: the spans one after the other, each as long as given, then
    // the window drawn and the frame ended.
    void TimedFrame(std::initializer_list<Span> spans)
    {
        DebugOverlay_BeginFrame();
        for (const Span& s : spans) {
            DebugOverlay_PushTiming(s.colour, s.name);
            g_nanos += s.micros * 1000;
            DebugOverlay_PopTiming();
        }
        Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
            DebugOverlay_FpsWindow(fps);
        });
        g_nanos += 1000;
        DebugOverlay_DrawFrame();
    }

    // The five spans of a frame of `micros` work in all.
    void WorkFrame(int64_t micros)
    {
        const int64_t each = micros / 5;
        TimedFrame({{kTimingWait, "TimingWait", each},
                    {kCollector, "Garbage Collector", each},
                    {kIO, "IO&Quza", each},
                    {kUpdate, "Update", each},
                    {kDraw, "Draw", each}});
    }

    static ImGuiWindow* FpsWidgetWindow() { return ImGui::FindWindowByName("###FPS"); }

    OverlayWindow fps;
};

TEST_F(OverlayFps, AfterFiveFramesTheTitleShowsTheCountsAndTheLastRate)
{
    for (int i = 0; i < 5; ++i) {
        WorkFrame(5000);
        EXPECT_EQ(FpsWidgetWindow(), nullptr) << "frame " << i;
    }
    // A new window is drawn from its second frame.
    WorkFrame(5000);
    ImGuiWindow* window = FpsWidgetWindow();
    ASSERT_NE(window, nullptr);
    g_GfxFrameStats = {3, 7};
    OverlayFrameFps = 59.9f;
    WorkFrame(5000);
    EXPECT_TRUE(Shows("FPS - tswaps=3, vbatches=7, 59fps"));
    EXPECT_FALSE(Shows("###"));
    // Other counts, the same window.
    g_GfxFrameStats = {12, 40};
    WorkFrame(5000);
    EXPECT_EQ(FpsWidgetWindow(), window);
    EXPECT_TRUE(Shows("FPS - tswaps=12, vbatches=40, 199fps"));
    g_GfxFrameStats = {};
}

TEST_F(OverlayFps, TheYRangeGrowsToTheNextPowerOfTenBelowAThirtiethOfASecond)
{
    for (int i = 0; i < 8; ++i) WorkFrame(5000);
    const OverlayPlotShown* plot = OverlayPlot_FindShown("##Scrolling");
    ASSERT_NE(plot, nullptr);
    EXPECT_NEAR(plot->yMax, 0.01, 1e-6);
    EXPECT_EQ(plot->yMin, 0);
    // Without stacking, one line: the frame time.
    EXPECT_EQ(plot->lines, 1);
    WorkFrame(25000);
    EXPECT_NEAR(OverlayPlot_FindShown("##Scrolling")->yMax, 0.1, 1e-6);
    WorkFrame(40000);
    EXPECT_NEAR(OverlayPlot_FindShown("##Scrolling")->yMax, 0.1, 1e-6);
    WorkFrame(5000);
    EXPECT_NEAR(OverlayPlot_FindShown("##Scrolling")->yMax, 0.1, 1e-6);  // it only grows
    // The x range follows the summed frame deltas over the history.
    plot = OverlayPlot_FindShown("##Scrolling");
    EXPECT_NEAR(plot->xMax - plot->xMin, 10.0, 1e-4);
}

TEST_F(OverlayFps, TheTitleBarShowsTheSpansInTheirColoursOverFourFrames)
{
    for (int i = 0; i < 7; ++i) WorkFrame(5000);
    for (uint32_t colour : {kTimingWait, kCollector, kIO, kUpdate, kDraw})
        EXPECT_EQ(OfColour(colour).size(), 6u) << std::hex << colour;

    // A span of a quarter of the timeline from the frame's start reaches the
    // second of the five tick lines.
    TimedFrame({{kTimingWait, "TimingWait", 16667}});
    const std::vector<ImDrawVert> bar = OfColour(kTimingWait);
    ASSERT_EQ(bar.size(), 6u);
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : bar) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    // The tick lines are white quads one pixel wide from the bar's top down;
    // the first triangle of each runs down its right edge.
    std::vector<float> ticks;
    float top = 1e9f;
    for (const ImDrawVert& v : bar) top = std::min(top, v.pos.y);
    const std::vector<ImDrawVert> white = OfColour(0xFFFFFFFFu);
    for (size_t k = 0; k + 3 <= white.size(); k += 3) {
        const ImVec2 a = white[k].pos, b = white[k + 1].pos, c = white[k + 2].pos;
        if (std::fabs(a.y - top) < 1.5f && std::fabs(a.x - b.x) < 0.01f && b.y - a.y > 5 &&
            std::fabs(b.x - c.x - 1) < 0.01f)
            ticks.push_back(a.x - 0.5f);
    }
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_NEAR(left, ticks[0], 1.0f);
    EXPECT_NEAR(right, ticks[1], 1.5f);
    EXPECT_NEAR(ticks[4] - ticks[0], 4 * (ticks[1] - ticks[0]), 0.01f);
}

}  // namespace

}  // namespace overlay_fps_test
