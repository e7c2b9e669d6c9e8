// The widget library's vector operators.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "debug/OverlayPlot.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds offsets instead of pointers, because the shared label and point storage may move whenever
// it grows.
struct Series {
    int32_t label;  // offset into the label storage
    int32_t first;  // first point in the point storage
    int32_t count;
    ImU32 colour;
};

// The colours must not be empty, since NextColour() divides by their number;
// OverlayPlot_AddColourList turns down a count of 0 for that reason.
struct ColourList {
    std::string name;
    std::vector<ImU32> colours;
};

struct StyleChange {
    OverlayPlotColour which;
    ImVec4 previous;
};

// An alpha below 0 stands for "the widget style's own colour".
const ImVec4 kStyleDefault(0, 0, 0, -1);

// Serves one plot at a time. OverlayPlot_Begin resets the labels, limits, points and series, while
// the colours, the colour lists and both stacks carry over from plot to plot.
struct PlotState {
    bool open = false;
    ImGuiID id = 0;
    ImRect frame;
    int32_t xLabel = -1, yLabel = -1;
    bool fixed[2] = {};
    double min[2] = {}, max[2] = {};
    // An entry for the next series alone; below 0 the series' own number picks the colour.
    int32_t nextColour = -1;
    ImVector<ImVec2> points;   // the series' points, kept between plots
    ImVector<ImVec2> screen;   // one series on the screen while drawing
    ImVector<Series> series;
    ImVector<char> labels;
    ImVec4 colours[OverlayPlotColour_Count] = {kStyleDefault, kStyleDefault};
    ImVector<StyleChange> styleStack;
    std::vector<ColourList> lists;
    ImVector<int32_t> listStack;
    char idText[32] = {};
    OverlayPlotShown shown;
    OverlayPlotShown recent[16];
    int32_t recentNext = 0;
};

PlotState& State()
{
    static PlotState state;
    // Puts "default" at index 0 before anyone can use the state. NextColour() and
    // OverlayPlot_PushColourList fall back to that index, and no code removes a list.
    if (state.lists.empty())
        state.lists.push_back({"default",
                               {IM_COL32(79, 163, 255, 255), IM_COL32(255, 140, 66, 255), IM_COL32(102, 204, 102, 255),
                                IM_COL32(230, 85, 85, 255), IM_COL32(186, 130, 230, 255), IM_COL32(240, 200, 70, 255),
                                IM_COL32(80, 210, 210, 255), IM_COL32(230, 120, 190, 255)}});
    return state;
}

// Copies the text with its terminator, so the caller's string need not outlive the call. In fresh
// storage "frames" lands at 0 and takes 7 bytes, so the next label starts at 7. Null or empty text
// stores nothing and gives -1.
int32_t StoreLabel(const char* text)
{
    if (!text || !*text) return -1;
    PlotState& s = State();
    const int32_t at = s.labels.Size;
    const auto length = static_cast<int32_t>(strlen(text));
    s.labels.resize(at + length + 1);
    memcpy(s.labels.Data + at, text, static_cast<size_t>(length) + 1);
    return at;
}

// The pointer holds only until the next StoreLabel(), which may move the storage.
const char* Label(int32_t at) { return at >= 0 ? State().labels.Data + at : nullptr; }

ImU32 NextColour()
{
    PlotState& s = State();
    const ColourList& list = s.lists[static_cast<size_t>(s.listStack.empty() ? 0 : s.listStack.back())];
    // The new series is not in the list yet, so its size is the new series' index: the third
    // series takes entry 2. The modulo below wraps, so with the 8 default colours the ninth series
    // gets the first one again.
    const int32_t entry = s.nextColour >= 0 ? s.nextColour : s.series.Size;
    s.nextColour = -1;
    return list.colours[static_cast<size_t>(entry) % list.colours.size()];
}

// Starts a series; points are appended by the caller.
void BeginSeries(const char* label)
{
    PlotState& s = State();
    s.series.push_back({StoreLabel(label ? label : ""), s.points.Size, 0, NextColour()});
}

// Extends the last series, so BeginSeries() has to come first. Because only that series grows, its
// points stay contiguous. A skipped point leaves no gap: its neighbours are joined directly.
void AddPoint(ImVec2 p)
{
    // A point that is not a number has no place on the plot.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    PlotState& s = State();
    s.points.push_back(p);
    ++s.series.back().count;
}

// Fits the axis to the points of all series together, unless OverlayPlot_SetupAxisLimits has fixed
// it.
void FitAxis(int axis)
{
    PlotState& s = State();
    if (s.fixed[axis]) return;
    double lo = INFINITY, hi = -INFINITY;
    for (const ImVec2& p : s.points) {
        const double v = axis == OverlayPlotAxis_X ? p.x : p.y;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without points lo is still above hi, and the axis becomes 0 to 1. When all values are equal
    // the next line widens the range by half a unit each way: 5 gives 4.5 to 5.5.
    if (lo > hi) lo = 0, hi = 1;
    if (lo == hi) lo -= 0.5, hi += 0.5;
    s.min[axis] = lo;
    s.max[axis] = hi;
}

ImU32 Colour(OverlayPlotColour which, ImGuiCol fallback)
{
    const ImVec4 c = State().colours[which];
    return c.w < 0 ? ImGui::GetColorU32(fallback) : ImGui::GetColorU32(c);
}

// The last argument leaves out whatever follows "##" in a label, which the library treats as
// hidden.
float TextWidth(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }

// The plot area inside the frame, leaving room for the limits and labels.
ImRect PlotArea(const char* yLow, const char* yHigh)
{
    const PlotState& s = State();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    const float left = std::max(TextWidth(yLow), TextWidth(yHigh)) + 2 * style.FramePadding.x;
    // The upper y limit is centred on the area's top edge, so half a line has to stay free above
    // it. With a 13 pixel line, a vertical padding of 3 and a y label, top is 13 + 3 + 6.5 = 22.5.
    const float top = (s.yLabel >= 0 ? line : 0) + style.FramePadding.y + line * 0.5f;
    const float bottom = line + (s.xLabel >= 0 ? line : 0) + style.FramePadding.y;
    return ImRect(s.frame.Min + ImVec2(left, top), s.frame.Max - ImVec2(style.FramePadding.x, bottom));
}

void DrawAxisTexts(ImDrawList* dl, const ImRect& area, const char* yLow, const char* yHigh)
{
    const PlotState& s = State();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    char xLow[32], xHigh[32];
    snprintf(xLow, sizeof xLow, "%g", s.min[OverlayPlotAxis_X]);
    snprintf(xHigh, sizeof xHigh, "%g", s.max[OverlayPlotAxis_X]);
    const float gap = style.FramePadding.x;
    dl->AddText(ImVec2(area.Min.x - gap - TextWidth(yHigh), area.Min.y - line * 0.5f), text, yHigh);
    dl->AddText(ImVec2(area.Min.x - gap - TextWidth(yLow), area.Max.y - line * 0.5f), text, yLow);
    dl->AddText(ImVec2(area.Min.x, area.Max.y + 1), text, xLow);
    dl->AddText(ImVec2(area.Max.x - TextWidth(xHigh), area.Max.y + 1), text, xHigh);
    if (const char* label = Label(s.xLabel))
        dl->AddText(ImVec2((area.Min.x + area.Max.x - TextWidth(label)) * 0.5f, area.Max.y + 1 + line), text, label);
    if (const char* label = Label(s.yLabel))
        dl->AddText(ImVec2(s.frame.Min.x + style.FramePadding.x, s.frame.Min.y + style.FramePadding.y), text, label);
}

ImVec2 ToScreen(const ImRect& area, ImVec2 p)
{
    const PlotState& s = State();
    const double xr = s.max[0] - s.min[0], yr = s.max[1] - s.min[1];
    // A range of 0, possible with fixed limits, puts points at the low edge instead of dividing by
    // 0. Otherwise x 250 within 0 to 1000, on an area 400 wide starting at 100, lands at 200.
    // Screen y grows downwards, so the height is taken off the bottom edge.
    const double fx = xr != 0 ? (p.x - s.min[0]) / xr : 0, fy = yr != 0 ? (p.y - s.min[1]) / yr : 0;
    return ImVec2(area.Min.x + static_cast<float>(fx) * area.GetWidth(),
                  area.Max.y - static_cast<float>(fy) * area.GetHeight());
}

void DrawLines(ImDrawList* dl, const ImRect& area)
{
    PlotState& s = State();
    for (const Series& series : s.series) {
        s.screen.resize(series.count);
        for (int32_t k = 0; k < series.count; ++k) s.screen[k] = ToScreen(area, s.points[series.first + k]);
        // The library draws nothing for fewer than two points, so such a series shows up only in
        // the legend.
        dl->AddPolyline(s.screen.Data, series.count, series.colour, ImDrawFlags_None, 1.0f);
    }
}

void DrawLegend(ImDrawList* dl, const ImRect& area)
{
    PlotState& s = State();
    if (s.series.empty()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeight();
    const float swatch = line * 0.6f, spacing = style.ItemSpacing.x;
    float width = 0;
    // The widths are summed before anything is drawn, because the box is placed from its right
    // edge and min.x depends on the total.
    for (const Series& series : s.series) width += swatch + style.ItemInnerSpacing.x + TextWidth(Label(series.label));
    width += spacing * static_cast<float>(s.series.Size - 1) + 2 * style.FramePadding.x;
    const ImVec2 max(area.Max.x - style.FramePadding.x, area.Min.y + style.FramePadding.y + line + 2 * style.FramePadding.y);
    const ImVec2 min(max.x - width, area.Min.y + style.FramePadding.y);
    dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_PopupBg, 0.75f));
    dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border));
    float x = min.x + style.FramePadding.x;
    const float y = min.y + style.FramePadding.y;
    for (const Series& series : s.series) {
        const float top = y + (line - swatch) * 0.5f;
        dl->AddRectFilled(ImVec2(x, top), ImVec2(x + swatch, top + swatch), series.colour);
        x += swatch + style.ItemInnerSpacing.x;
        const char* label = Label(series.label);
        dl->AddText(ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_Text), label, ImGui::FindRenderedTextEnd(label));
        x += TextWidth(label) + spacing;
    }
    // Replaces the empty rectangle that OverlayPlot_End recorded beforehand.
    s.shown.legendMin = min;
    s.shown.legendMax = max;
}

void DrawArea(ImDrawList* dl, const ImRect& area, const char* yLow, const char* yHigh)
{
    // A frame too small for its margins gets no area, texts or legend; OverlayPlot_End still
    // records the plot.
    if (area.GetWidth() <= 0 || area.GetHeight() <= 0) return;
    dl->AddRectFilled(area.Min, area.Max, Colour(OverlayPlotColour_PlotBg, ImGuiCol_WindowBg));
    // Drawn before the clip rectangle is pushed, since these texts lie outside the area.
    DrawAxisTexts(dl, area, yLow, yHigh);
    dl->PushClipRect(area.Min, area.Max, true);
    DrawLines(dl, area);
    DrawLegend(dl, area);
    dl->PopClipRect();
    dl->AddRect(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_Border));
}

}  // namespace

// Returns false when the window skips its items or the frame is clipped away, and then leaves the
// plot state untouched. Call the setup and line functions only after true, because a successful
// begin discards earlier labels, limits and series.
bool OverlayPlot_Begin(const char* id, ImVec2 size)
{
    PlotState& s = State();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // A negative size is measured back from the region's far edge, so a width of -1 ends 1 pixel
    // short of it.
    const ImVec2 itemSize = ImGui::CalcItemSize(size, avail.x, avail.y);
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + itemSize);
    const ImGuiID itemId = window->GetID(id);
    // Reserves the layout space before the visibility test, so a plot scrolled out of view keeps
    // its place and the items below do not jump.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, itemId)) return false;
    s.open = true;
    s.id = itemId;
    snprintf(s.idText, sizeof s.idText, "%s", id);
    s.frame = frame;
    s.xLabel = s.yLabel = -1;
    s.fixed[0] = s.fixed[1] = false;
    s.nextColour = -1;
    // Shrinking an ImVector to 0 keeps its memory, so plots redrawn every frame soon stop
    // allocating.
    s.points.resize(0);
    s.series.resize(0);
    s.labels.resize(0);
    return true;
}

void OverlayPlot_SetupAxes(const char* xLabel, const char* yLabel)
{
    PlotState& s = State();
    s.xLabel = StoreLabel(xLabel);
    s.yLabel = StoreLabel(yLabel);
}

void OverlayPlot_SetupAxisLimits(OverlayPlotAxis axis, double min, double max)
{
    PlotState& s = State();
    s.fixed[axis] = true;
    s.min[axis] = min;
    s.max[axis] = max;
}

void OverlayPlot_Line(const char* label, const float* xs, const float* ys, int32_t count, int32_t offset,
                      int32_t stride)
{
    if (!State().open) return;
    // Started before the data is checked, so a line without data still takes up a series and its
    // colour.
    BeginSeries(label);
    if (count <= 0 || !xs || !ys) return;
    const auto* xBytes = reinterpret_cast<const char*>(xs);
    const auto* yBytes = reinterpret_cast<const char*>(ys);
    // Brings any offset, negative ones included, into 0 to count - 1. With count 5, an offset of
    // -2 becomes 3 and the points are read in the order 3, 4, 0, 1, 2.
    offset = ((offset % count) + count) % count;
    for (int32_t k = 0; k < count; ++k) {
        const size_t at = static_cast<size_t>((offset + k) % count) * static_cast<size_t>(stride);
        float x, y;
        // The stride is in bytes and may leave a float unaligned, so the value is copied out
        // instead of read through a pointer.
        memcpy(&x, xBytes + at, sizeof x);
        memcpy(&y, yBytes + at, sizeof y);
        AddPoint(ImVec2(x, y));
    }
}

void OverlayPlot_LineWith(const char* label, ImVec2 (*point)(void* data, int32_t index), void* data, int32_t count)
{
    if (!State().open) return;
    BeginSeries(label);
    // The callback runs within this call, in index order, so data only has to live until it
    // returns.
    for (int32_t k = 0; k < count; ++k) AddPoint(point(data, k));
}

void OverlayPlot_NextLineColour(int32_t entry) { State().nextColour = entry; }

void OverlayPlot_End()
{
    PlotState& s = State();
    if (!s.open) return;
    s.open = false;
    // The order matters: the limits must be final before they are printed, and the printed y
    // limits set the left margin in PlotArea().
    FitAxis(OverlayPlotAxis_X);
    FitAxis(OverlayPlotAxis_Y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(s.frame.Min, s.frame.Max, Colour(OverlayPlotColour_FrameBg, ImGuiCol_FrameBg),
                      ImGui::GetStyle().FrameRounding);
    char yLow[32], yHigh[32];
    snprintf(yLow, sizeof yLow, "%g", s.min[OverlayPlotAxis_Y]);
    snprintf(yHigh, sizeof yHigh, "%g", s.max[OverlayPlotAxis_Y]);
    const ImRect area = PlotArea(yLow, yHigh);
    s.shown = {};
    memcpy(s.shown.id, s.idText, sizeof s.idText);
    s.shown.areaMin = area.Min;
    s.shown.areaMax = area.Max;
    s.shown.xMin = s.min[0], s.shown.xMax = s.max[0], s.shown.yMin = s.min[1], s.shown.yMax = s.max[1];
    s.shown.lines = s.series.Size;
    s.shown.points = s.points.Size;
    // An empty rectangle at the area's top right corner stands for "no legend" until DrawLegend()
    // fills it in.
    s.shown.legendMin = s.shown.legendMax = ImVec2(area.Max.x, area.Min.y);
    DrawArea(dl, area, yLow, yHigh);
    // Overwrites the oldest of the 16 records. The copy comes after DrawArea() so that it includes
    // the legend's rectangle.
    s.recent[s.recentNext] = s.shown;
    s.recentNext = (s.recentNext + 1) % 16;
}

void OverlayPlot_PushStyleColour(OverlayPlotColour which, ImVec4 colour)
{
    PlotState& s = State();
    s.styleStack.push_back({which, s.colours[which]});
    s.colours[which] = colour;
}


void OverlayPlot_PopStyleColour(int32_t count)
{
    PlotState& s = State();
    // Undoes the changes newest first, so nested pushes of the same colour unwind correctly. A
    // count above the number of pushes stops at the empty stack.
    for (; count > 0 && !s.styleStack.empty(); --count) {
        s.colours[s.styleStack.back().which] = s.styleStack.back().previous;
        s.styleStack.pop_back();
    }
}

int32_t OverlayPlot_AddColourList(const char* name, const ImU32* colours, int32_t count)
{
    // A name already present wins: its list is returned and the new colours are ignored. A null
    // name finds nothing, so it adds another list each time.
    const int32_t found = OverlayPlot_FindColourList(name);
    if (found >= 0) return found;
    if (!colours || count <= 0) return -1;
    PlotState& s = State();
    s.lists.push_back({name ? name : "", std::vector<ImU32>(colours, colours + count)});
    return static_cast<int32_t>(s.lists.size()) - 1;
}

int32_t OverlayPlot_FindColourList(const char* name)
{
    const PlotState& s = State();
    for (size_t i = 0; i < s.lists.size(); ++i)
        if (name && s.lists[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

void OverlayPlot_PushColourList(int32_t id)
{
    PlotState& s = State();
    // An unknown id, such as the -1 of a failed lookup, pushes list 0 instead of nothing, which
    // keeps pushes and pops paired.
    s.listStack.push_back(id >= 0 && static_cast<size_t>(id) < s.lists.size() ? id : 0);
}

void OverlayPlot_PopColourList()
{
    PlotState& s = State();
    if (!s.listStack.empty()) s.listStack.pop_back();
}

const OverlayPlotShown* OverlayPlot_FindShown(const char* id)
{
    const PlotState& s = State();
    // Walks from the newest record backwards, so the latest drawing of an id wins. With recentNext
    // at 3 the slots are 2, 1, 0, then 15. The test of r.id[0] passes over slots not yet used. The
    // pointer refers into the ring, whose slot is reused after 16 further plots at the latest.
    for (int32_t k = 1; k <= 16; ++k) {
        const OverlayPlotShown& r = s.recent[(s.recentNext - k + 16) % 16];
        if (id && strncmp(r.id, id, sizeof r.id - 1) == 0 && r.id[0]) return &r;
    }
    return nullptr;
}
