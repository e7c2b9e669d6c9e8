// Changing the main window once it exists: fullscreen, caption, cursor and
// mouse position, and the window built-ins that read it.
#include "core/DebugConsole.h"
#include "core/RValue.h"
#include "input/IOState.h"
#include "os/Window.h"
#include "platform/Window.h"
#include "startup/Options.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

namespace {

// Countdown that a fullscreen or size change starts from.
constexpr int32_t kDisplayResetFrames = 10;
// The slot CursorSlot gives for -1 and -5. Window_SetCursor uses it for whatever constant is asked
// while the mouse is locked.
constexpr int32_t kNoCursorSlot = 1;

void ReturnReal(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

// The cursor-table slot of a cursor constant; -1 for constants with none.
int32_t CursorSlot(int32_t constant)
{
    // Several constants share a slot: -12 and -21 both give 10, and -13 to -18 all give 11.
    // Positive values, -20 and values below -22 give -1, which Window_SetCursor takes as leave the
    // shown cursor alone.
    switch (constant) {
    case 0:
    case -2: return 0;
    case -1:
    case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12:
    case -21: return 10;
    case -19: return 12;
    case -22: return 14;
    default: return constant <= -13 && constant >= -18 ? 11 : -1;
    }
}

// Both outputs are zeroed first because the callers here ignore the answer: without a window they
// go on with a size of 0 by 0.
bool WindowClientSize(int32_t* width, int32_t* height)
{
    *width = *height = 0;
    if (!g_MainWindow.handle) {
        g_DebugConsole.Output("GetClientRect failed (%d)\n", 0);
        return false;
    }
    os::Window_GetClientSize(g_MainWindow.handle, width, height);
    return true;
}

void F_WindowGetWidth(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, Window_GetClientWidth()); }
void F_WindowGetHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, Window_GetClientHeight()); }

void F_WindowGetFullscreen(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    // Answers from the shared state, which Window_SetFullscreen changes even when there is no
    // window yet.
    ReturnReal(r, Window_State()->fullscreen ? 1 : 0);
}

void F_WindowMouseGetX(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, g_IOState.deviceX[0]); }
void F_WindowMouseGetY(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, g_IOState.deviceY[0]); }

void F_WindowSetCaption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ReturnReal(r, 0);
    Window_SetCaption(argc > 0 ? QZGS(args, 0) : "");
}

void F_WindowGetCaption(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    // The result gets a kind without a payload first, so the string setter does not meet whatever
    // the slot held before.
    r.kind = RV_UNDEFINED;
    RValue_SetString(&r, g_MainWindow.caption.c_str());
}

}  // namespace

void Window_SetFullscreen(bool on)
{
    WindowState* s = Window_State();
    // A repeated request must stop here: a second call with true would save the fullscreen size
    // over the windowed one and restart the countdown.
    if (on == (s->fullscreen != 0)) return;
    if (on) {
        // The size has to be taken before the switch below, while the window still has its
        // windowed size.
        int32_t width, height;
        WindowClientSize(&width, &height);
        s->savedWidth = width;
        s->savedHeight = height;
    }
    // State and reset request are updated ahead of the handle test, so a request made before the
    // window exists is still recorded.
    s->fullscreen = on;
    g_DisplayReset.countdown = kDisplayResetFrames;
    g_DisplayReset.reset = 1;
    if (!g_MainWindow.handle) return;
    const uint32_t mode = s->borderlessFullscreen ? os::WINDOW_FULLSCREEN_DESKTOP : os::WINDOW_FULLSCREEN;
    os::Window_SetFullscreen(g_MainWindow.handle, on ? mode : 0);
}

void Window_SetCaption(const char* text)
{
    // Null counts as an empty caption. The text is kept even without a window, so
    // Window_ApplyCaption can put it on a window made later.
    g_MainWindow.caption = text ? text : "";
    Window_ApplyCaption();
}

void Window_ApplyCaption()
{
    if (g_MainWindow.handle) os::Window_SetTitle(g_MainWindow.handle, g_MainWindow.caption.c_str());
}

void Window_SetColour(uint32_t bgr) { g_MainWindow.colour = bgr | kWindowOpaque; }

int32_t Window_GetClientWidth()
{
    int32_t width, height;
    WindowClientSize(&width, &height);
    return width;
}

int32_t Window_GetClientHeight()
{
    int32_t width, height;
    WindowClientSize(&width, &height);
    return height;
}

void Window_SetMousePosition(int32_t x, int32_t y)
{
    // Without focus the request is dropped, not kept for later, so a window in the background does
    // not move the pointer.
    if (!Window_State()->hasFocus || !g_MainWindow.handle) return;
    os::Window_WarpMouse(g_MainWindow.handle, x, y);
}

void Window_SetCursor(int32_t constant)
{
    MainWindow& m = g_MainWindow;
    // Recorded before the tests below, so the constant last asked for is known even when the lock,
    // a hidden cursor or an unknown constant keeps it from being shown.
    m.cursorConstant = constant;
    const int32_t slot = g_IOState.mouseLocked ? kNoCursorSlot : CursorSlot(constant);
    if (slot < 0 || !m.cursorVisible) return;
    m.shownCursor = m.cursors[slot];
    os::Cursor_Show(m.shownCursor);
}

void Window_SetShowBorder(bool show)
{
    MainWindow& m = g_MainWindow;
    // The framed style comes from its own field, so hiding the border does not lose which frame to
    // bring back.
    const uint32_t wanted = show ? m.framedStyle : STYLE_BORDERLESS;
    if (wanted == m.windowedStyle) return;
    m.windowedStyle = wanted;
    if (Window_State()->fullscreen || !m.handle) return;
    os::Window_SetBordered(m.handle, show);
}

// Shared gate of Window_SetPosition and Window_Center. When it answers false the move is dropped;
// nothing is stored to be applied after fullscreen ends.
static bool Placeable() { return g_MainWindow.handle && !Window_State()->fullscreen && !g_ProgramOptions.wallpaper; }

void Window_SetPosition(int32_t x, int32_t y)
{
    if (Placeable()) os::Window_SetPosition(g_MainWindow.handle, x, y);
}

void Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return;
    DisplayResetRequest& d = g_DisplayReset;
    // Stored before the comparison, so the pending size is replaced even when the window already
    // has this size or is fullscreen; in those cases no reset is requested here.
    d.pendingWidth = width;
    d.pendingHeight = height;
    int32_t w, h;
    WindowClientSize(&w, &h);
    if ((w == width && h == height) || Window_State()->fullscreen) return;
    // A countdown of 1 is left alone because its reset is due next, and one above 10 is not
    // shortened. Other values restart at 10: 0 and 4 both become 10.
    if (d.countdown <= kDisplayResetFrames && d.countdown != 1) d.countdown = kDisplayResetFrames;
    d.reset = 1;
    if (g_MainWindow.handle) os::Window_SetClientSize(g_MainWindow.handle, width, height);
}

void Window_Center()
{
    int32_t dw = 0, dh = 0, cw, ch, top = 0, left = 0, bottom = 0, right = 0;
    if (!Placeable() || !os::Display_Size(&dw, &dh)) return;
    WindowClientSize(&cw, &ch);
    os::Window_GetBorders(g_MainWindow.handle, &top, &left, &bottom, &right);
    // The whole frame is centred, but the position set is that of the client area, hence the
    // border added back. With a display 1920 wide, a client width of 800 and side borders of 8,
    // frameX is (1920 - 816) / 2 = 552 and the client area starts at 560.
    const int32_t frameX = (dw - (cw + left + right)) / 2, frameY = (dh - (ch + top + bottom)) / 2;
    os::Window_SetPosition(g_MainWindow.handle, frameX + left, frameY + top);
}

void Window_ApplySizeLimits()
{
    const WindowState* s = Window_State();
    if (g_MainWindow.handle) os::Window_SetSizeLimits(g_MainWindow.handle, s->minWidth, s->minHeight, s->maxWidth, s->maxHeight);
}

void Window_RegisterFunctions()
{
    static const FunctionEntry kFunctions[] = {
        {"window_get_width", F_WindowGetWidth, 0},
        {"window_get_height", F_WindowGetHeight, 0},
        {"window_get_fullscreen", F_WindowGetFullscreen, 0},
        {"window_mouse_get_x", F_WindowMouseGetX, 0},
        {"window_mouse_get_y", F_WindowMouseGetY, 0},
        {"window_set_caption", F_WindowSetCaption, 1},
        {"window_get_caption", F_WindowGetCaption, 0},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}
