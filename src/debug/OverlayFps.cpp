// The "FPS" window: the frame rate and the device's counts in its title, the
// frame's spans as a timeline in its title bar, and a scrolling plot of the
// frame time, optionally with the spans stacked under it.
#include "core/DebugOverlayFlags.h"
#include "debug/OverlayPlot.h"
#include "debug/OverlayWindow.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "world/FrameSpans.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A ring of plot points: filled in order, then overwritten from the oldest.
struct ScrollingBuffer {
    static constexpr int32_t kCapacity = 2000;
    int32_t offset = 0;
    std::vector<ImVec2> points;

    ScrollingBuffer() { points.reserve(kCapacity); }
    void Add(float x, float y)
    {
        if (static_cast<int32_t>(points.size()) < kCapacity) {
            points.emplace_back(x, y);
        } else {
            points[static_cast<size_t>(offset)] = ImVec2(x, y);
            offset = (offset + 1) % kCapacity;
        }
    }
};

struct FpsWindow {
    std::vector<ScrollingBuffer> buffers;  // buffer i: span i (0 alone, others stacked)
    double yMaximum = 0;
    float elapsed = 0;
    float history = 10;
    bool stacked = false;
    int32_t startupSkip = 5;
    int32_t bufferSpanCount = 0;
    int32_t colourList = -1;
};
FpsWindow g_fps;

// Four frames at 60 per second fill the title bar's timeline.
constexpr double kTimelineMicros = 66666.664;

float Seconds(const FrameSpan& span) { return static_cast<float>(span.end - span.start) / 1000000.0f; }

// The "FPS" colour list: white, then the spans' colours by span index, and
// white for the last span.
void MakeColourList(const FrameSpan* spans, int32_t n)
{
    static ImU32 colours[1024];
    for (ImU32& c : colours) c = 0xFFFFFFFFu;
    for (int32_t k = 1; k <= n - 2; ++k) colours[k] = spans[k].colour;
    g_fps.colourList = OverlayPlot_AddColourList("FPS", colours, 1024);
}

void PrepareBuffers(const FrameSpan* spans, int32_t n)
{
    if (g_fps.buffers.empty() || g_fps.bufferSpanCount != n) {
        g_fps.buffers.clear();
        g_fps.buffers.resize(static_cast<size_t>(n));
        g_fps.bufferSpanCount = n;
    }
    if (g_fps.colourList < 0) MakeColourList(spans, n);
}

// Adds this frame's points; returns the stacked sum of spans 1..n-1.
float AddPoints(const FrameSpan* spans, int32_t n)
{
    const float x = g_fps.elapsed;
    if (n > 0) g_fps.buffers[0].Add(x, Seconds(spans[0]));
    float sum = 0;
    for (int32_t i = 1; i < n; ++i) {
        sum += Seconds(spans[i]);
        g_fps.buffers[static_cast<size_t>(i)].Add(x, sum);
    }
    return sum;
}

// The y range grows to the next power of ten over the stacked spans; frames
// of a thirtieth of a second or more leave it alone.
void RaiseYMaximum(float sum)
{
    if (!(sum < 1.0f / 30.0f)) return;
    const auto c = static_cast<double>(std::pow(10.0f, std::ceil(std::log10(sum))));
    if (c > g_fps.yMaximum) g_fps.yMaximum = c;
}

void DrawTimeline(const char* title, const FrameSpan* spans, int32_t n, int64_t frameStart)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const auto w = static_cast<int32_t>(std::ceil(ImGui::CalcTextSize(title, nullptr, false).x));
    const int32_t g = (w + 75) / 75 * 75;
    const auto barWidth = static_cast<int32_t>(size.x - 75.0f - static_cast<float>(g));
    const auto left = static_cast<int32_t>(static_cast<float>(g) + pos.x);
    const float top = pos.y + ImGui::GetStyle().FramePadding.y;
    const float bottom = top + std::trunc(ImGui::GetTextLineHeight());
    const auto at = [&](int64_t t) {
        return static_cast<float>(static_cast<double>(t - frameStart) / kTimelineMicros * barWidth + left);
    };
    dl->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
    for (int32_t i = 1; i < n; ++i)
        dl->AddRectFilled(ImVec2(at(spans[i].start), top), ImVec2(at(spans[i].end), bottom), spans[i].colour);
    for (int32_t k = 0; k <= 4; ++k) {
        const auto x = static_cast<float>(left + k * (barWidth / 4));
        dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), 0xFFFFFFFFu, 1.0f);
    }
    dl->PopClipRect();
}

void DrawPlot(const FrameSpan* spans, int32_t n)
{
    ImGui::BeginGroup();
    ImGui::Checkbox("Stacked", &g_fps.stacked);
    ImGui::SameLine();
    ImGui::TextUnformatted("       ");
    ImGui::SameLine();
    ImGui::SliderFloat("History", &g_fps.history, 1.0f, 30.0f, "%.1f s");
    ImGui::EndGroup();
    const ImVec4 background(0.2f, 0.2f, 0.2f, DebugOverlay_Flags.alpha);
    OverlayPlot_PushStyleColour(OverlayPlotColour_FrameBg, background);
    OverlayPlot_PushStyleColour(OverlayPlotColour_PlotBg, background);
    if (OverlayPlot_Begin("##Scrolling", ImVec2(-1, 200))) {
        OverlayPlot_SetupAxisLimits(OverlayPlotAxis_X, g_fps.elapsed - g_fps.history, g_fps.elapsed);
        OverlayPlot_SetupAxisLimits(OverlayPlotAxis_Y, 0, g_fps.yMaximum);
        const auto line = [](const char* name, const ScrollingBuffer& b) {
            const ImVec2* p = b.points.empty() ? nullptr : b.points.data();
            OverlayPlot_Line(name, p ? &p->x : nullptr, p ? &p->y : nullptr, static_cast<int32_t>(b.points.size()),
                             b.offset, sizeof(ImVec2));
        };
        if (g_fps.stacked) {
            OverlayPlot_PushColourList(g_fps.colourList);
            for (int32_t i = 1; i < n; ++i) {
                OverlayPlot_NextLineColour(i);
                line(spans[i].name, g_fps.buffers[static_cast<size_t>(i)]);
            }
            OverlayPlot_PopColourList();
        }
        if (n > 0) line("FrameTime", g_fps.buffers[0]);
        OverlayPlot_End();
    }
    OverlayPlot_PopStyleColour(2);
}

}  // namespace

void DebugOverlay_FpsWindow(OverlayWindow& window)
{
    if (g_fps.startupSkip > 0) {
        --g_fps.startupSkip;
        return;
    }
    int32_t n = 0;
    const FrameSpan* spans = FrameSpans_Table(&n);
    const int64_t frameStart = FrameSpans_FrameStart();
    PrepareBuffers(spans, n);
    g_fps.elapsed += ImGui::GetIO().DeltaTime;
    RaiseYMaximum(AddPoints(spans, n));
    ImGui::SetNextWindowSize(ImVec2(0.8f * static_cast<float>(g_Display.backBufferWidth), -1.0f),
                             ImGuiCond_FirstUseEver);
    char title[256];
    snprintf(title, sizeof title, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", g_GfxFrameStats.textureSwaps,
             g_GfxFrameStats.vertexBatches, static_cast<int32_t>(OverlayFrameFps), window.name ? window.name : "FPS");
    const bool expanded = ImGui::Begin(title, &window.open);
    DrawTimeline(title, spans, n, frameStart);
    if (expanded) DrawPlot(spans, n);
    OverlayWindow_RecordCollapsed(window);
    ImGui::End();
}
