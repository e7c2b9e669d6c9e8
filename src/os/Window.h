// The program's one top-level window, its screen and its mouse cursor, on
// SDL2 video. Main thread only. The window layer above keeps the game's
// meaning of styles and sizes; this file only opens, moves, sizes and
// styles the native window.
#pragma once

#include <cstdint>
#include <vector>

namespace os {

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Starts the video subsystem once. With `preferOffscreen`, or when no
// display is reachable (no DISPLAY or WAYLAND_DISPLAY) and no driver was
// named, the offscreen driver is used. False (SDL's reason in *why) when no
// driver starts. Unless `withoutGraphics`, the OpenGL library is loaded
// at once (it stays loaded for the whole process).
bool Video_Init(bool preferOffscreen, const char** why, bool withoutGraphics = false);
// The primary display's usable area; false when unknown.
bool Display_UsableBounds(Rect* out);
bool Display_Size(int32_t* width, int32_t* height);
// The attached monitors' rectangles in desktop coordinates, the primary first.
std::vector<Rect> Display_Monitors();

enum WindowFlags : uint32_t {
    WINDOW_RESIZABLE = 1,
    WINDOW_BORDERLESS = 2,
    WINDOW_FULLSCREEN = 4,          // exclusive
    WINDOW_FULLSCREEN_DESKTOP = 8,  // borderless over the desktop
    WINDOW_NO_GRAPHICS = 16,        // no OpenGL surface (see Window_AddGraphics)
};

// Creates the window hidden, OpenGL-capable unless WINDOW_NO_GRAPHICS,
// centred when x and y are negative. Null (reason in *why) on failure.
void* Window_Create(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                    const char** why);
// A window made with WINDOW_NO_GRAPHICS made again OpenGL-capable, with its
// title, place, size, style and size limits (the old one is destroyed; an
// OpenGL-capable window comes back as it is). Loads the OpenGL library.
// Null (reason in *why, the old window kept) on failure.
void* Window_AddGraphics(void* window, const char** why);
void Window_Destroy(void* window);
void Window_Show(void* window);
void Window_SetTitle(void* window, const char* utf8);
// Client size; 0 x 0 while minimised.
void Window_GetClientSize(void* window, int32_t* width, int32_t* height);
void Window_SetClientSize(void* window, int32_t width, int32_t height);
// Client area's top-left on the screen.
void Window_GetPosition(void* window, int32_t* x, int32_t* y);
void Window_SetPosition(void* window, int32_t x, int32_t y);
// Frame sizes around the client area (0 where the system does not tell).
void Window_GetBorders(void* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right);
// fullscreenFlags: 0, WINDOW_FULLSCREEN or WINDOW_FULLSCREEN_DESKTOP.
bool Window_SetFullscreen(void* window, uint32_t fullscreenFlags);
void Window_SetBordered(void* window, bool bordered);
// Limits of 0 or less mean none.
void Window_SetSizeLimits(void* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
// The window icon from 32-bit RGBA pixels; false when it cannot be made.
bool Window_SetIcon(void* window, const uint32_t* rgba, int32_t width, int32_t height);
void Window_Minimise(void* window);
void Window_Restore(void* window);
// Moves the cursor to a client point.
void Window_WarpMouse(void* window, int32_t x, int32_t y);
// The cursor's position on the screen.
void Mouse_GetGlobal(int32_t* x, int32_t* y);
// The same with the buttons held: bit n - 1 for button n (1 left, 2 right,
// 3 middle, 4 and 5 the side buttons).
uint32_t Mouse_GetGlobalState(int32_t* x, int32_t* y);
void Mouse_Capture(bool on);

// System cursors by shape.
enum CursorShape : int32_t {
    CURSOR_ARROW,
    CURSOR_CROSS,
    CURSOR_IBEAM,
    CURSOR_SIZE_NESW,
    CURSOR_SIZE_NS,
    CURSOR_SIZE_NWSE,
    CURSOR_SIZE_WE,
    CURSOR_WAIT,
    CURSOR_HAND,
    CURSOR_NO,
    CURSOR_WAIT_ARROW,
    CURSOR_SIZE_ALL,
};
// Null when the system has no such cursor.
void* Cursor_CreateSystem(CursorShape shape);
void Cursor_Free(void* cursor);
// Shows the cursor (null: hides the cursor over the window).
void Cursor_Show(void* cursor);

}  // namespace os
