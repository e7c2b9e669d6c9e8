// The main window: the start-up block it shares with a relaunched program
// (WindowState), the display reset it asks the graphics layer for
// (DisplayResetRequest), its creation, and its event handling, which feeds
// the input state. Main thread only.
#pragma once

#include "os/Window.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct WindowState {
    int32_t clientWidth;
    int32_t clientHeight;
    int32_t windowWidth;
    int32_t windowHeight;
    int32_t x;
    int32_t y;
    int32_t savedWidth;
    int32_t savedHeight;
    uint32_t style;
    uint32_t windowedStyle;
    uint32_t borderlessStyle;
    uint32_t framedStyle;
    int32_t minWidth;
    int32_t maxWidth;
    int32_t minHeight;
    int32_t maxHeight;
    uint8_t hasFocus;
    uint8_t fullscreen;
    uint8_t exclusiveFullscreen;
    uint8_t borderlessFullscreen;
    uint8_t reserved68[4];
    uint64_t window;
    uint32_t childThreadId;
    uint8_t pacingOverride;
    uint8_t reserved85[3];
    int32_t frameReadyCounter;
    uint8_t placement[44];
};
#pragma pack(pop)
static_assert(sizeof(WindowState) == 136);

// Asked of the graphics layer: the main loop counts the countdown down and
// applies the pending size while it is above 1, then resets the device.
struct DisplayResetRequest {
    uint8_t reset = 0;
    int32_t pendingWidth = -1;  // -1: none
    int32_t pendingHeight = -1;
    int32_t countdown = 0;
    int32_t antialias = 0;  // the level display_reset asked for
};

// Window styles, kept as the style words the window was made with.
enum : uint32_t {
    STYLE_FULLSCREEN = 0x80000000,
    STYLE_BORDERLESS = 0x80080000,
    STYLE_FRAMED_SIZEABLE = 0x00CF0000,
    STYLE_FRAMED = 0x00CA0000,
};

// Messages the window's input side takes.
enum : uint32_t {
    WM_CLOSE_MESSAGE = 0x10,
    WM_ACTIVATEAPP_MESSAGE = 0x1C,
    WM_CHAR_MESSAGE = 0x102,
    WM_MOUSEMOVE_MESSAGE = 0x200,
    WM_MOUSEWHEEL_MESSAGE = 0x20A,
    WINDOW_MESSAGE_RESIZED = 0x404,
    WINDOW_MESSAGE_RESIZE_END = 0x405,
};

constexpr uint32_t kWindowOpaque = 0xFF000000u;

struct MainWindow {
    void* handle = nullptr;
    uint32_t framedStyle = STYLE_FRAMED;
    uint32_t windowedStyle = STYLE_FRAMED;
    int32_t gameWidth = 640;  // the size the game asked for
    int32_t gameHeight = 480;
    void* cursors[16] = {};
    void* shownCursor = nullptr;
    bool cursorVisible = true;  // the game's show-cursor option
    int32_t cursorConstant = 0;
    int32_t captureCount = 0;
    bool interactiveSizing = false;
    // Some window systems announce the size the window was made at: that
    // first announcement alone is skipped, any other size is a resize.
    bool skipFirstSize = true;
    int32_t createdWidth = 0, createdHeight = 0;
    std::string caption;
    // What the room draw clears the window to (0xAABBGGRR, always opaque):
    // the game's options colour from its start, then window_set_colour's.
    uint32_t colour = kWindowOpaque;
    // A headless run draws only when a script asks: its window is made
    // without a drawing surface, and the graphics library with its driver
    // (the larger part of a start) is loaded when something first draws.
    bool withoutGraphics = false;
};

extern MainWindow g_MainWindow;
extern DisplayResetRequest g_DisplayReset;
// The shared block (never null once the program set it up; a private copy before).
WindowState* Window_State();

// Creates the window at the header's size (or the inherited block's).
// Prints "Failed to create mainwindow\n" (and the video library's reason on
// standard error) and answers false when no window can be made.
bool Window_CreateMain();
// The main window made able to draw (see MainWindow::withoutGraphics): the
// handle to draw into, null when that failed (reported).
void* Window_GiveGraphics();
// Pumps the window's events into the window procedure.
void Window_ProcessMessages();
// The input side of the window procedure; posted messages come here too.
void Window_HandleInputMessage(uint32_t message, int64_t wParam, int64_t lParam);
void Window_Free();

// Window control.
void Window_SetFullscreen(bool on);
void Window_SetCaption(const char* text);
void Window_ApplyCaption();
// The window colour becomes `bgr` (0xBBGGRR; any alpha given is replaced).
void Window_SetColour(uint32_t bgr);
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
void Window_SetMousePosition(int32_t x, int32_t y);
void Window_SetCursor(int32_t constant);
// The frame follows the windowed style; in fullscreen only the style is kept.
void Window_SetShowBorder(bool show);
// Places the client area's top-left (not in fullscreen or as a wallpaper).
void Window_SetPosition(int32_t x, int32_t y);
// Records the size for the display reset and applies it at once unless it
// is the current one or the window is fullscreen; ignored unless both are
// above 0.
void Window_SetSize(int32_t width, int32_t height);
// Centres the window on the display (not in fullscreen or as a wallpaper).
void Window_Center();
// The state's minimum and maximum client sizes, on the window at once.
void Window_ApplySizeLimits();
void Window_RegisterFunctions();

// Fills the program's window steps and adds the registrar.
void Platform_Install();
// Fills game_change's window hooks.
void Window_InstallHandOver();

// Which part of the desktop the live wallpaper covers, chosen by -monitor
// from the attached monitors:
// mode 0: the primary monitor (the first listed); 1: the monitor `index`
// when it is listed, else the primary; 2: every monitor together. The
// choice is kept to the work area (the desktop less its panels) when they
// overlap. Without monitors: the work area.
os::Rect Wallpaper_ChooseArea(int32_t mode, int32_t index, const std::vector<os::Rect>& monitors,
                              const os::Rect& workArea);
