// The screens as games see them: which parts of a rectangle each monitor
// shows, which monitor suits a rectangle, and the GUI size and application
// surface placement that the views above this folder keep. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// One attached monitor: the part of the asked rectangle on it (all 0 when
// none) and its own rectangle, in desktop coordinates.
struct MonitorRecord {
    double visibleLeft = 0, visibleTop = 0, visibleRight = 0, visibleBottom = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The records of every attached monitor for the rectangle.
std::vector<MonitorRecord> Display_GetVisibleRects(double left, double top, double right, double bottom);
// The same over given monitor rectangles (only their own four fields are read).
void Display_FillVisibleRects(double left, double top, double right, double bottom, std::vector<MonitorRecord>* records);
// The monitor sharing the largest area with the rectangle (touching counts,
// with area 0; the first on a tie), else the nearest when allowed, else -1.
int32_t Display_FindMonitorForRect(double x, double y, double width, double height,
                                   const std::vector<MonitorRecord>& records, bool allowNearest);

// What the views keep: the GUI size and the application surface's place in
// the window. Unfilled: there is no GUI (sizes 0) and the surface fills the
// window.
struct DisplayViewHooks {
    void (*setGuiSize)(int32_t width, int32_t height) = nullptr;
    // Maximise on with up to four values: x scale, y scale, x offset, y offset.
    void (*setGuiMaximise)(int32_t count, const double* values) = nullptr;
    void (*guiSize)(int32_t* width, int32_t* height) = nullptr;
    // [left, top, right, bottom] of the application surface in the window.
    void (*applicationPosition)(double rect[4]) = nullptr;
    // A window point in a view's room coordinates (with its camera).
    void (*windowToRoomForView)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
};
DisplayViewHooks& Display_ViewHooks();

// Anti-aliasing of the two vector-sprite families (0: the swf built-ins,
// 1: the svg ones), kept here for the built-ins and handed to vector-sprite
// drawing through the hook on every change. Unfilled: no drawing reads them.
struct VectorAntialias {
    bool enabled = false;
    float level = 1.0f;  // 0..1
};
struct VectorAntialiasHooks {
    void (*changed)(int32_t family, const VectorAntialias& settings) = nullptr;
};
VectorAntialiasHooks& Display_VectorAntialiasHooks();
const VectorAntialias& Display_VectorAntialias(int32_t family);
