// The display_* built-ins, the GUI size, the application surface's place
// and the window_* built-ins beyond the basic seven.
#include "core/ScriptArray.h"
#include "input/IOState.h"
#include "os/Display.h"
#include "os/Window.h"
#include "platform/Display.h"
#include "platform/PlatformHandlers.h"
#include "platform/Window.h"
#include "startup/Program.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/FrameLoop.h"
#include "world/GameVariables.h"

#include <algorithm>
#include <cmath>

namespace {

// Several handlers below fill in an answer before they consult a hook here, so an unset pointer
// still leaves a defined result.
DisplayViewHooks g_viewHooks;
VectorAntialiasHooks g_antialiasHooks;
// Indexed by family. The built-ins pass a literal 0 or 1, while the public getter folds its
// argument into that range.
VectorAntialias g_antialias[2];

// Gives each built-in the one signature the function table holds. The two instance parameters stay
// unnamed because no handler here uses them, and maybe_unused covers handlers that ignore their
// result or arguments.
#define BUILTIN(name) \
    void name([[maybe_unused]] RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// --- Monitors --------------------------------------------------------------------------

// Distance along one axis between [a0, a1] and [m0, m1]; 0 when they meet.
double AxisGap(double a0, double a1, double m0, double m1)
{
    // For [0, 100] against [150, 250] this returns 50. Swapping the two intervals gives the same
    // 50 through the next test, so the result is never negative.
    if (m0 > a1) return m0 - a1;
    if (a0 > m1) return a0 - m1;
    return 0;
}

// Builds records that hold only the monitors' own edges; the visible fields stay 0 until
// Display_FillVisibleRects works them out.
std::vector<MonitorRecord> AttachedMonitors()
{
    std::vector<MonitorRecord> records;
    for (int32_t i = 0; i < os::Display_Count(); ++i) {
        os::Rect b;
        // A monitor whose bounds cannot be read is left out, so a record's position in the list
        // can differ from the display number i.
        if (!os::Display_Bounds(i, &b)) continue;
        MonitorRecord m;
        // Position and size become edges: x 1920 with width 1280 gives left 1920 and right 3200.
        // The right and bottom edges lie just past the last pixel.
        m.left = b.x, m.top = b.y, m.right = b.x + b.width, m.bottom = b.y + b.height;
        records.push_back(m);
    }
    return records;
}

// --- Display family --------------------------------------------------------------------

BUILTIN(F_DisplayGetWidth)
{
    int32_t w = 0, h = 0;
    os::Display_Size(&w, &h);
    Platform_SetReal(r, w);
}

BUILTIN(F_DisplayGetHeight)
{
    int32_t w = 0, h = 0;
    os::Display_Size(&w, &h);
    Platform_SetReal(r, h);
}

BUILTIN(F_DisplayGetFrequency) { Platform_SetReal(r, os::Display_RefreshRate()); }

// Only records a request in g_DisplayReset; nothing is rebuilt inside the call. The table entry
// gives -1 as the argument count, so the handler has to test argc before it reads each argument.
BUILTIN(F_DisplayReset)
{
    Platform_SetReal(r, 0);
    // Only the low byte is kept: 260 becomes 4 and -1 becomes 255. Without an argument the level
    // is 0, not the previous one.
    const int32_t level = argc > 0 ? QZGI32(args, 0) & 0xFF : 0;
    // With one argument the vsync setting is kept.
    if (argc > 1) g_FrameTiming.vsyncSwitch = QZGB(args, 1);
    g_DisplayReset.antialias = level;
    g_DisplayReset.countdown = 1;
    g_DisplayReset.reset = 1;
}

BUILTIN(F_DisplayMouseGetX)
{
    // Starts at 0 so that a query that writes nothing still gives a defined answer. The call
    // yields both coordinates and this handler uses one.
    int32_t x = 0, y = 0;
    os::Mouse_GetGlobal(&x, &y);
    Platform_SetReal(r, x);
}

BUILTIN(F_DisplayMouseGetY)
{
    int32_t x = 0, y = 0;
    os::Mouse_GetGlobal(&x, &y);
    Platform_SetReal(r, y);
}

BUILTIN(F_DisplayMouseSet)
{
    Platform_SetReal(r, 0);
    // The pointer is moved only while the window has focus, so a game in the background does not
    // pull it away from another program. The result is 0 in both cases.
    if (Window_State()->hasFocus) os::Mouse_WarpGlobal(QZGI32(args, 0), QZGI32(args, 1));
}

BUILTIN(F_DrawEnableDrawEvent) { g_GameValues.drawEventEnabled = QZGB(args, 0); }

BUILTIN(F_DisplaySetTimingMethod)
{
    const int32_t method = QZGI32(args, 0);
    // A method outside 0 to 2 is ignored and the current one stays: after 1, a call with 3 still
    // leaves 1.
    if (method >= 0 && method <= 2) g_FrameTiming.timingMethod = method;
}
BUILTIN(F_DisplayGetTimingMethod) { Platform_SetReal(r, g_FrameTiming.timingMethod); }

// Negative margins become 0, so -5 is stored as 0.
BUILTIN(F_DisplaySetSleepMargin) { Program_SetSleepMargin(std::max(0, QZGI32(args, 0))); }
// The margin the frame wait uses.
BUILTIN(F_DisplayGetSleepMargin) { Platform_SetReal(r, Program_SleepMargin()); }

// --- Window family ---------------------------------------------------------------------

BUILTIN(F_WindowSetFullscreen) { Window_SetFullscreen(QZGB(args, 0)); }
BUILTIN(F_WindowSetShowBorder) { Window_SetShowBorder(QZGB(args, 0)); }
// There is no separate border flag: the border counts as shown when the style kept for windowed
// mode equals the framed style.
BUILTIN(F_WindowGetShowBorder) { Platform_SetReal(r, g_MainWindow.windowedStyle == g_MainWindow.framedStyle ? 1 : 0); }
// Only stores the choice; this handler does not itself switch the window's mode.
BUILTIN(F_WindowEnableBorderlessFullscreen) { Window_State()->borderlessFullscreen = QZGB(args, 0); }
BUILTIN(F_WindowGetBorderlessFullscreen) { Platform_SetReal(r, Window_State()->borderlessFullscreen ? 1 : 0); }

// Shared by the four limit setters, which differ only in the WindowState field they point at. The
// value must be stored before Window_ApplySizeLimits, which takes no arguments and so can only
// work from stored state.
void SetLimit(int32_t WindowState::*limit, RValue* args)
{
    Window_State()->*limit = QZGI32(args, 0);
    Window_ApplySizeLimits();
}
BUILTIN(F_WindowSetMinWidth) { SetLimit(&WindowState::minWidth, args); }
BUILTIN(F_WindowSetMaxWidth) { SetLimit(&WindowState::maxWidth, args); }
BUILTIN(F_WindowSetMinHeight) { SetLimit(&WindowState::minHeight, args); }
BUILTIN(F_WindowSetMaxHeight) { SetLimit(&WindowState::maxHeight, args); }

BUILTIN(F_WindowSetCursor) { Window_SetCursor(QZGI32(args, 0)); }
// Answers with the stored constant and does not ask the system which cursor is showing.
BUILTIN(F_WindowGetCursor) { Platform_SetReal(r, g_MainWindow.cursorConstant); }
BUILTIN(F_WindowSetColour) { Window_SetColour(QZGU32(args, 0)); }
// The kWindowOpaque bits are stripped, so a script sees the colour without them.
BUILTIN(F_WindowGetColour) { Platform_SetReal(r, g_MainWindow.colour & ~kWindowOpaque); }
BUILTIN(F_WindowSetPosition) { Window_SetPosition(QZGI32(args, 0), QZGI32(args, 1)); }
BUILTIN(F_WindowSetSize) { Window_SetSize(QZGI32(args, 0), QZGI32(args, 1)); }

BUILTIN(F_WindowSetRectangle)
{
    Window_SetPosition(QZGI32(args, 0), QZGI32(args, 1));
    Window_SetSize(QZGI32(args, 2), QZGI32(args, 3));
    // Raises only the reset flag. Unlike display_reset, the antialias level and the countdown keep
    // whatever they held. The separate position and size setters do not raise it in their
    // handlers.
    g_DisplayReset.reset = 1;
}

BUILTIN(F_WindowCenter) { Window_Center(); }

BUILTIN(F_WindowGetX)
{
    int32_t x = 0, y = 0;
    // Before a window exists there is no handle to ask, and the answer stays 0.
    if (g_MainWindow.handle) os::Window_GetPosition(g_MainWindow.handle, &x, &y);
    Platform_SetReal(r, x);
}

BUILTIN(F_WindowGetY)
{
    int32_t x = 0, y = 0;
    if (g_MainWindow.handle) os::Window_GetPosition(g_MainWindow.handle, &x, &y);
    Platform_SetReal(r, y);
}

// Returns one flat array with eight reals for each monitor: the visible left, top, right and
// bottom, then the monitor's own four edges. Two monitors give 16 values, and the second one's own
// left edge is at index 12.
BUILTIN(F_WindowGetVisibleRects)
{
    std::vector<MonitorRecord> records =
        Display_GetVisibleRects(QZGR(args, 0), QZGR(args, 1), QZGR(args, 2), QZGR(args, 3));
    // Whatever the result slot held is released before the array takes its place.
    RValue_Free(&r);
    // Starts empty and grows by Push, because the length depends on how many monitors were found.
    Array_CreateReals(&r, 0);
    for (const MonitorRecord& m : records) {
        for (double v : {m.visibleLeft, m.visibleTop, m.visibleRight, m.visibleBottom, m.left, m.top, m.right,
                         m.bottom}) {
            RValue cell = {};
            cell.real = v;
            cell.kind = RV_NUMBER;
            r.arr->Push(&cell);
        }
    }
}

// Without a window handle nothing is minimised, but the result is still undefined. The old result
// is freed before its kind is overwritten, since the kind is what tells how to release it.
BUILTIN(F_WindowMinimise)
{
    if (g_MainWindow.handle) os::Window_Minimise(g_MainWindow.handle);
    RValue_Free(&r);
    r.kind = RV_UNDEFINED;
}

BUILTIN(F_WindowRestore)
{
    if (g_MainWindow.handle) os::Window_Restore(g_MainWindow.handle);
    RValue_Free(&r);
    r.kind = RV_UNDEFINED;
}

BUILTIN(F_WindowMouseSet) { Window_SetMousePosition(QZGI32(args, 0), QZGI32(args, 1)); }

BUILTIN(F_WindowMouseSetLocked)
{
    const bool locked = QZGB(args, 0);
    // Asking for the state already in force does nothing, so a script that repeats the call every
    // frame does not keep restarting lockSkip.
    if (locked == (g_IOState.mouseLocked != 0)) return;
    g_IOState.lockSkip = 10;
    g_IOState.mouseLocked = locked;
    // The cursor constant itself is unchanged. It is applied again after mouseLocked has its new
    // value, so that the cursor is set under the new lock state.
    Window_SetCursor(g_MainWindow.cursorConstant);
}

BUILTIN(F_WindowMouseGetLocked)
{
    Platform_SetReal(r, g_IOState.mouseLocked ? 1 : 0);
    // The 1 or 0 is stored as a real and the kind is changed afterwards, so scripts receive a
    // bool. Retagging before the store would risk the store putting the number kind back.
    r.kind = RV_BOOL;
}
BUILTIN(F_WindowMouseGetDeltaX) { Platform_SetReal(r, g_IOState.mouseDeltaX); }
BUILTIN(F_WindowMouseGetDeltaY) { Platform_SetReal(r, g_IOState.mouseDeltaY); }

// Takes the position of pointer device 0 and lets the view hook turn it into room coordinates.
// Without the hook the untranslated position is returned and the view argument is not read.
void ViewMouse(RValue& r, RValue* args, bool wantX)
{
    int32_t x = g_IOState.deviceX[0], y = g_IOState.deviceY[0];
    // x and y go in by value and come back through the pointers, so using the same variables for
    // both is fine.
    if (g_viewHooks.windowToRoomForView) g_viewHooks.windowToRoomForView(QZGI32(args, 0), x, y, &x, &y);
    Platform_SetReal(r, wantX ? x : y);
}
BUILTIN(F_WindowViewMouseGetX) { ViewMouse(r, args, true); }
BUILTIN(F_WindowViewMouseGetY) { ViewMouse(r, args, false); }

// Like ViewMouse but without a view number: the conversion comes from the input hooks, not from
// g_viewHooks.
void ViewsMouse(RValue& r, bool wantX)
{
    int32_t x = g_IOState.deviceX[0], y = g_IOState.deviceY[0];
    if (Input_Hooks().windowToRoom) Input_Hooks().windowToRoom(x, y, &x, &y, true);
    Platform_SetReal(r, wantX ? x : y);
}
BUILTIN(F_WindowViewsMouseGetX) { ViewsMouse(r, true); }
BUILTIN(F_WindowViewsMouseGetY) { ViewsMouse(r, false); }

// A fixed answer of 1; the table uses it for window_get_visible.
BUILTIN(F_One) { Platform_SetReal(r, 1); }

// --- Vector-sprite anti-aliasing -----------------------------------------------------------

void AntialiasChanged(int32_t family)
{
    // The setting is already stored when this runs, so with no hook installed the change is still
    // readable through Display_VectorAntialias.
    if (g_antialiasHooks.changed) g_antialiasHooks.changed(family, g_antialias[family]);
}

// The hook is told on each call, even when the value did not change.
void EnableAntialias(int32_t family, RValue* args)
{
    g_antialias[family].enabled = QZGB(args, 0);
    AntialiasChanged(family);
}

void SetAntialiasLevel(int32_t family, RValue* args)
{
    // Levels are held to 0..1: 1.5 is stored as 1 and -0.25 as 0, so the matching getter reads
    // back the limited value and not the one passed in.
    g_antialias[family].level = std::clamp(QZGF(args, 0), 0.0f, 1.0f);
    AntialiasChanged(family);
}

BUILTIN(F_DrawEnableSwfAa) { EnableAntialias(0, args); }
BUILTIN(F_DrawEnableSvgAa) { EnableAntialias(1, args); }
BUILTIN(F_DrawSetSwfAaLevel) { SetAntialiasLevel(0, args); }
BUILTIN(F_DrawSetSvgAaLevel) { SetAntialiasLevel(1, args); }
BUILTIN(F_DrawGetSwfAaLevel) { Platform_SetReal(r, g_antialias[0].level); }
BUILTIN(F_DrawGetSvgAaLevel) { Platform_SetReal(r, g_antialias[1].level); }

#undef BUILTIN

}  // namespace

// --- Handlers the registry names ----------------------------------------------------------

PLATFORM_HANDLER(F_DisplayGetDpiX) { Platform_SetReal(r, os::Display_DpiX()); }
PLATFORM_HANDLER(F_DisplayGetDpiY) { Platform_SetReal(r, os::Display_DpiY()); }

PLATFORM_HANDLER(F_DisplaySetGuiSize)
{
    Platform_SetReal(r, 0);
    if (g_viewHooks.setGuiSize) g_viewHooks.setGuiSize(QZGI32(args, 0), QZGI32(args, 1));
}

PLATFORM_HANDLER(F_DisplaySetGuiMaximise)
{
    double values[4] = {};
    // At most four arguments fit in values; further ones are ignored. Entries that were not passed
    // stay 0, and the count tells the hook how many are real.
    const int32_t count = std::min(argc, 4);
    for (int32_t i = 0; i < count; ++i) values[i] = QZGR(args, i);
    // Exactly (-1, -1) asks for the defaults.
    const bool defaults = argc == 2 && values[0] == -1 && values[1] == -1;
    // The defaults are asked for with a count of 0, although values still holds the two -1s. So
    // (2, 2) arrives with count 2, and (-1, -1, 0, 0) arrives with count 4 and is taken literally.
    if (g_viewHooks.setGuiMaximise) g_viewHooks.setGuiMaximise(defaults ? 0 : count, values);
}

void GuiSize(int32_t* width, int32_t* height)
{
    *width = *height = 0;
    // Both outputs are already 0 here, which is why the two callers can pass uninitialised
    // variables.
    if (g_viewHooks.guiSize) g_viewHooks.guiSize(width, height);
}

PLATFORM_HANDLER(F_DisplayGetGuiWidth)
{
    int32_t w, h;
    GuiSize(&w, &h);
    Platform_SetReal(r, w);
}

PLATFORM_HANDLER(F_DisplayGetGuiHeight)
{
    int32_t w, h;
    GuiSize(&w, &h);
    Platform_SetReal(r, h);
}

PLATFORM_HANDLER(F_ApplicationGetPosition)
{
    // Starts as the whole client area, so a 1280 by 720 window without a hook gives [0, 0, 1280,
    // 720]. A hook overwrites the array in place.
    double rect[4] = {0, 0, static_cast<double>(Window_GetClientWidth()), static_cast<double>(Window_GetClientHeight())};
    if (g_viewHooks.applicationPosition) g_viewHooks.applicationPosition(rect);
    RValue_Free(&r);
    Array_CreateReals(&r, 4, rect[0], rect[1], rect[2], rect[3]);
}

// Returns the live object, so whoever installs the views assigns the pointers directly through the
// reference.
DisplayViewHooks& Display_ViewHooks() { return g_viewHooks; }
VectorAntialiasHooks& Display_VectorAntialiasHooks() { return g_antialiasHooks; }
// Any non-zero family reads entry 1, so an odd value such as 5 cannot index past the array.
const VectorAntialias& Display_VectorAntialias(int32_t family) { return g_antialias[family != 0]; }

// Clips the rectangle to each monitor. With x from 1800 to 2100 and monitors at 0..1920 and
// 1920..3840, the visible spans are 1800..1920 and 1920..2100.
void Display_FillVisibleRects(double left, double top, double right, double bottom, std::vector<MonitorRecord>* records)
{
    for (MonitorRecord& m : *records) {
        // Cleared first because the caller may pass records that still hold an earlier answer.
        m.visibleLeft = m.visibleTop = m.visibleRight = m.visibleBottom = 0;
        // The comparisons are strict, so a rectangle that only touches an edge shows nothing.
        // Writing the test as a negation also skips a rectangle with a NaN edge, since such
        // comparisons are false.
        if (!(right > m.left && left < m.right && bottom > m.top && top < m.bottom)) continue;
        m.visibleLeft = std::max(left, m.left);
        m.visibleTop = std::max(top, m.top);
        m.visibleRight = std::min(right, m.right);
        m.visibleBottom = std::min(bottom, m.bottom);
    }
}

std::vector<MonitorRecord> Display_GetVisibleRects(double left, double top, double right, double bottom)
{
    // The monitors are read again on each call, so one attached or removed in between is
    // reflected.
    std::vector<MonitorRecord> records = AttachedMonitors();
    Display_FillVisibleRects(left, top, right, bottom, &records);
    return records;
}

// One pass tracks two candidates: the best among monitors that meet the rectangle and the closest
// among those that do not. With no records the result is -1, whatever allowNearest says.
int32_t Display_FindMonitorForRect(double x, double y, double width, double height,
                                   const std::vector<MonitorRecord>& records, bool allowNearest)
{
    const double right = x + width, bottom = y + height;
    int32_t best = -1, nearest = -1;
    // Starting below 0 lets a monitor that only touches the rectangle, with area 0, still be
    // chosen.
    double bestArea = -1, nearestDistance = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const MonitorRecord& m = records[i];
        // Strict tests, so a shared edge does not count as separate. Display_FillVisibleRects
        // treats that same case as not visible.
        const bool separate = m.left > right || m.top > bottom || x > m.right || y > m.bottom;
        if (!separate) {
            const double area = (std::min(right, m.right) - std::max(x, m.left)) *
                                (std::min(bottom, m.bottom) - std::max(y, m.top));
            // Only a larger area replaces the best, which keeps the earlier monitor on a tie.
            if (area > bestArea) best = static_cast<int32_t>(i), bestArea = area;
            continue;
        }
        const double dx = AxisGap(x, right, m.left, m.right), dy = AxisGap(y, bottom, m.top, m.bottom);
        // Straight-line distance between the closest points: gaps of 30 across and 40 down give
        // 50. When the spans overlap on one axis, that gap is 0 and only the other counts.
        const double distance = std::sqrt(dx * dx + dy * dy);
        // The first separate monitor is taken whatever its distance, because nearestDistance has
        // no meaning until then.
        if (nearest < 0 || distance < nearestDistance) nearest = static_cast<int32_t>(i), nearestDistance = distance;
    }
    if (best >= 0) return best;
    return allowNearest ? nearest : -1;
}

// Adds each script name with its handler and argument count. Some names share a handler, such as
// the color and colour spellings, and names with nothing to do here map to handlers with a fixed
// or empty result so that scripts can still call them.
void Display_RegisterFunctions()
{
    static const FunctionEntry kFunctions[] = {
        {"display_get_width", F_DisplayGetWidth, 0},
        {"display_get_height", F_DisplayGetHeight, 0},
        {"display_get_frequency", F_DisplayGetFrequency, 0},
        {"display_get_orientation", F_ReturnZero, 0},
        {"display_reset", F_DisplayReset, -1},
        {"display_mouse_get_x", F_DisplayMouseGetX, 0},
        {"display_mouse_get_y", F_DisplayMouseGetY, 0},
        {"display_mouse_set", F_DisplayMouseSet, 2},
        {"display_set_ui_visibility", F_ReturnZero, 1},
        {"display_set_windows_alternate_sync", F_ReturnZero, 1},
        {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
        {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
        {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
        {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
        {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
        {"window_set_fullscreen", F_WindowSetFullscreen, 1},
        {"window_set_showborder", F_WindowSetShowBorder, 1},
        {"window_get_showborder", F_WindowGetShowBorder, 0},
        {"window_enable_borderless_fullscreen", F_WindowEnableBorderlessFullscreen, 1},
        {"window_get_borderless_fullscreen", F_WindowGetBorderlessFullscreen, 0},
        {"window_set_min_width", F_WindowSetMinWidth, 1},
        {"window_set_max_width", F_WindowSetMaxWidth, 1},
        {"window_set_min_height", F_WindowSetMinHeight, 1},
        {"window_set_max_height", F_WindowSetMaxHeight, 1},
        {"window_set_cursor", F_WindowSetCursor, 1},
        {"window_get_cursor", F_WindowGetCursor, 0},
        {"window_set_color", F_WindowSetColour, 1},
        {"window_set_colour", F_WindowSetColour, 1},
        {"window_get_color", F_WindowGetColour, 0},
        {"window_get_colour", F_WindowGetColour, 0},
        {"window_set_position", F_WindowSetPosition, 2},
        {"window_set_size", F_WindowSetSize, 2},
        {"window_set_rectangle", F_WindowSetRectangle, 4},
        {"window_center", F_WindowCenter, 0},
        {"window_get_x", F_WindowGetX, 0},
        {"window_get_y", F_WindowGetY, 0},
        {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
        {"window_minimise", F_WindowMinimise, 0},
        {"window_minimize", F_WindowMinimise, 0},
        {"window_restore", F_WindowRestore, 0},
        {"window_mouse_set", F_WindowMouseSet, 2},
        {"window_mouse_set_locked", F_WindowMouseSetLocked, 1},
        {"window_mouse_get_locked", F_WindowMouseGetLocked, 0},
        {"window_mouse_get_delta_x", F_WindowMouseGetDeltaX, 0},
        {"window_mouse_get_delta_y", F_WindowMouseGetDeltaY, 0},
        {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
        {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
        {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
        {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
        {"window_set_visible", F_ReturnNothing, 1},
        {"window_set_showicons", F_ReturnNothing, 1},
        {"window_set_stayontop", F_ReturnNothing, 1},
        {"window_set_sizeable", F_ReturnNothing, 1},
        {"window_default", F_ReturnNothing, 0},
        {"window_view_mouse_set", F_ReturnNothing, 3},
        {"window_views_mouse_set", F_ReturnNothing, 2},
        {"window_get_visible", F_One, 0},
        {"window_get_showicons", F_ReturnZero, 0},
        {"window_get_stayontop", F_ReturnZero, 0},
        {"window_get_sizeable", F_ReturnZero, 0},
        {"draw_enable_swf_aa", F_DrawEnableSwfAa, 1},
        {"draw_enable_svg_aa", F_DrawEnableSvgAa, 1},
        {"draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1},
        {"draw_set_svg_aa_level", F_DrawSetSvgAaLevel, 1},
        {"draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0},
        {"draw_get_svg_aa_level", F_DrawGetSvgAaLevel, 0},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}
