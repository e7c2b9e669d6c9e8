// The overlay's line plot: a framed plot area with line series, axis limits
// fixed by the caller or fitted to the data, optional axis labels, the
// limits printed at the axis ends, and a legend laid out horizontally in the
// north-east corner. Drawn with the current window's draw list; no hover, no
// interaction. Series are copied when they are added and drawn by End, so
// the caller's data need only live until the add returns. The point storage
// is kept between plots: once warm, a plot allocates nothing. Main thread,
// inside a widget frame.
#pragma once

#include <cstdint>

#include <imgui.h>

enum OverlayPlotAxis : int32_t { OverlayPlotAxis_X = 0, OverlayPlotAxis_Y = 1 };

enum OverlayPlotColour : int32_t {
    OverlayPlotColour_FrameBg = 0,  // around the plot area, behind the labels
    OverlayPlotColour_PlotBg,       // the plot area
    OverlayPlotColour_Count,
};

// Reserves an item of the given size (0 on an axis takes the content region
// left on it, a negative size that region less that much) and begins a plot. False when the item is
// clipped away: then nothing else is called for this plot, End included.
bool OverlayPlot_Begin(const char* id, ImVec2 size);
// Axis labels (null or "" for none). Between Begin and the first series.
void OverlayPlot_SetupAxes(const char* xLabel, const char* yLabel);
// Fixes an axis to min .. max for this plot; unfixed axes fit their data.
void OverlayPlot_SetupAxisLimits(OverlayPlotAxis axis, double min, double max);
// A line through count points read from a ring: point k is at index
// (offset + k) mod count of xs and ys, which step by stride bytes.
void OverlayPlot_Line(const char* label, const float* xs, const float* ys, int32_t count, int32_t offset = 0,
                      int32_t stride = sizeof(float));
// A line through count points the caller computes.
void OverlayPlot_LineWith(const char* label, ImVec2 (*point)(void* data, int32_t index), void* data, int32_t count);
// The next line takes this entry of the current colour list rather than the
// entry of its position among the plot's lines.
void OverlayPlot_NextLineColour(int32_t entry);
// Computes the fitted limits and draws the plot.
void OverlayPlot_End();

// Background colours of the plots begun while pushed; Pop takes count off.
void OverlayPlot_PushStyleColour(OverlayPlotColour which, ImVec4 colour);
void OverlayPlot_PopStyleColour(int32_t count = 1);

// Colour lists: the default one, and named lists added once (a name added
// again keeps its first list and id). Lines take their colours from the
// list pushed last. Add returns the list's id, -1 for an empty list.
int32_t OverlayPlot_AddColourList(const char* name, const ImU32* colours, int32_t count);
// -1 when no list has that name.
int32_t OverlayPlot_FindColourList(const char* name);
void OverlayPlot_PushColourList(int32_t id);
void OverlayPlot_PopColourList();

// What a plot showed when it ended: its id text, its plot area on the
// screen, its limits, its lines and their points, and the legend's box
// (empty without lines). The last 16 plots are kept, for the windows' own
// checks and tests.
struct OverlayPlotShown {
    char id[32] = {};
    ImVec2 areaMin, areaMax;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t lines = 0;
    int32_t points = 0;
    ImVec2 legendMin, legendMax;
};
// The latest plot with that id text, or null.
const OverlayPlotShown* OverlayPlot_FindShown(const char* id);
