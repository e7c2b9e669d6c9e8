// The overlay's plot widget, read back from the draw lists: lines through
// rings in ring order, limits fitted around the data or fixed by the caller,
// the legend in the north-east corner, and the caller's colours.
#include "OverlayFrame.h"

#include "debug/OverlayPlot.h"

#include <cmath>

namespace overlay_plot_test {

namespace {

constexpr ImU32 kLine = IM_COL32(10, 200, 30, 255);

class OverlayPlot : public OverlayFrameTest {
protected:
    // Draws one plot of the given lines in a window of its own.
    void Plot(const std::function<void()>& setup, const std::function<void()>& lines)
    {
        Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("plots");
            if (OverlayPlot_Begin("##plot", ImVec2(-1, 300))) {
                setup();
                lines();
                OverlayPlot_End();
            }
            ImGui::End();
        });
        shown = OverlayPlot_FindShown("##plot");
        ASSERT_NE(shown, nullptr);
    }

    // Where a data point lands on the screen.
    ImVec2 At(float x, float y) const
    {
        const float w = shown->areaMax.x - shown->areaMin.x, h = shown->areaMax.y - shown->areaMin.y;
        return ImVec2(shown->areaMin.x + static_cast<float>((x - shown->xMin) / (shown->xMax - shown->xMin)) * w,
                      shown->areaMax.y - static_cast<float>((y - shown->yMin) / (shown->yMax - shown->yMin)) * h);
    }

    const OverlayPlotShown* shown = nullptr;
};

TEST_F(OverlayPlot, ARingIsPlottedFromItsOffsetInOrder)
{
    // Five (x, y) pairs, the oldest at index 2: the line runs 2, 3, 4, 0, 1.
    const float ring[5][2] = {{3, 9}, {4, 2}, {0, 5}, {1, 1}, {2, 7}};
    const int32_t colour = OverlayPlot_AddColourList("one", &kLine, 1);
    Plot([] {
        OverlayPlot_SetupAxisLimits(OverlayPlotAxis_X, 0, 10);
        OverlayPlot_SetupAxisLimits(OverlayPlotAxis_Y, 0, 10);
    }, [&] {
        OverlayPlot_PushColourList(colour);
        OverlayPlot_Line("ring", &ring[0][0], &ring[0][1], 5, 2, sizeof ring[0]);
        OverlayPlot_PopColourList();
    });
    EXPECT_EQ(shown->lines, 1);
    EXPECT_EQ(shown->points, 5);
    // Each segment is one quad, read as two triangles (0, 1, 2), (0, 2, 3):
    // corners 0 and 3 straddle the segment's start.
    const std::vector<ImDrawVert> quads = OfColour(kLine);
    ASSERT_GE(quads.size(), 24u);
    const int order[] = {2, 3, 4, 0, 1};
    for (int s = 0; s < 4; ++s) {
        const ImDrawVert* q = &quads[static_cast<size_t>(s) * 6];
        const ImVec2 start((q[0].pos.x + q[5].pos.x) / 2, (q[0].pos.y + q[5].pos.y) / 2);
        const ImVec2 expected = At(ring[order[s]][0], ring[order[s]][1]);
        EXPECT_NEAR(start.x, expected.x, 1.0f) << "segment " << s;
        EXPECT_NEAR(start.y, expected.y, 1.0f) << "segment " << s;
    }
}

TEST_F(OverlayPlot, FittedLimitsCoverTheDataAndFixedOnesStay)
{
    const float xs[] = {-3, 0, 7, NAN};
    const float ys[] = {2, 9, 4, 100};
    Plot([] { OverlayPlot_SetupAxes("frames", "MB"); }, [&] { OverlayPlot_Line("a", xs, ys, 4); });
    EXPECT_EQ(shown->points, 3);  // the point that is not a number is left out
    EXPECT_LE(shown->xMin, -3);
    EXPECT_GE(shown->xMax, 7);
    EXPECT_LE(shown->yMin, 2);
    EXPECT_GE(shown->yMax, 9);
    EXPECT_LT(shown->yMax, 100);
    EXPECT_TRUE(Shows("frames"));
    EXPECT_TRUE(Shows("MB"));

    // A fixed axis keeps its limits; one value alone still gets a range.
    const float one[] = {5};
    Plot([] { OverlayPlot_SetupAxisLimits(OverlayPlotAxis_X, 100, 200); }, [&] { OverlayPlot_Line("b", one, one, 1); });
    EXPECT_EQ(shown->xMin, 100);
    EXPECT_EQ(shown->xMax, 200);
    EXPECT_LT(shown->yMin, 5);
    EXPECT_GT(shown->yMax, 5);

    // Nothing to fit: 0 .. 1.
    Plot([] {}, [] {});
    EXPECT_EQ(shown->yMin, 0);
    EXPECT_EQ(shown->yMax, 1);
}

TEST_F(OverlayPlot, TheLegendSitsNorthEastInOneRow)
{
    const float xs[] = {0, 1}, ys[] = {0, 1};
    Plot([] {}, [&] {
        OverlayPlot_Line("alloc", xs, ys, 2);
        OverlayPlot_Line("free", xs, ys, 2);
        OverlayPlot_Line("peak##hidden", xs, ys, 2);
    });
    const float line = ImGui::GetFontSize();
    EXPECT_LE(shown->legendMax.x, shown->areaMax.x);
    EXPECT_GT(shown->legendMax.x, shown->areaMax.x - line);
    EXPECT_GE(shown->legendMin.y, shown->areaMin.y);
    EXPECT_LT(shown->legendMin.y, shown->areaMin.y + line);
    EXPECT_LT(shown->legendMax.y - shown->legendMin.y, 2 * line);  // one row
    EXPECT_GT(shown->legendMax.x - shown->legendMin.x, 0);
    EXPECT_TRUE(Shows("alloc"));
    EXPECT_TRUE(Shows("free"));
    EXPECT_TRUE(Shows("peak"));
    EXPECT_FALSE(Shows("hidden"));
}

TEST_F(OverlayPlot, LinesTakeTheCallersColoursAndBackgrounds)
{
    const ImU32 map[] = {IM_COL32(1, 2, 3, 255), IM_COL32(4, 5, 6, 255), IM_COL32(7, 8, 9, 255)};
    const int32_t id = OverlayPlot_AddColourList("test map", map, 3);
    EXPECT_EQ(OverlayPlot_AddColourList("test map", &kLine, 1), id);  // the first list stays
    EXPECT_EQ(OverlayPlot_FindColourList("test map"), id);
    EXPECT_EQ(OverlayPlot_FindColourList("none such"), -1);
    const float xs[] = {0, 1}, ys[] = {0, 1};
    const ImVec4 frame(0.2f, 0.2f, 0.2f, 0.5f), area(0.25f, 0.5f, 0.75f, 1.0f);
    OverlayPlot_PushStyleColour(OverlayPlotColour_FrameBg, frame);
    OverlayPlot_PushStyleColour(OverlayPlotColour_PlotBg, area);
    Plot([] {}, [&] {
        OverlayPlot_PushColourList(id);
        OverlayPlot_Line("first", xs, ys, 2);   // entry 0
        OverlayPlot_NextLineColour(2);
        OverlayPlot_Line("chosen", xs, ys, 2);  // entry 2
        OverlayPlot_Line("third", xs, ys, 2);   // entry 2 by position
        OverlayPlot_PopColourList();
    });
    OverlayPlot_PopStyleColour(2);
    EXPECT_FALSE(OfColour(map[0]).empty());
    EXPECT_TRUE(OfColour(map[1]).empty());
    // Two lines and two legend swatches.
    EXPECT_EQ(OfColour(map[2]).size(), 2 * 6 + 2 * 6u);
    EXPECT_FALSE(OfColour(ImGui::ColorConvertFloat4ToU32(frame)).empty());
    EXPECT_FALSE(OfColour(ImGui::ColorConvertFloat4ToU32(area)).empty());
}

}  // namespace

}  // namespace overlay_plot_test
