/*
 * Drives SDL's video side: picking a driver, creating and changing the window, and reading
 * displays, pointer and cursors. Video_Init comes first; it decides between a real display and the
 * offscreen driver, and calls that can run without video check SDL_WasInit themselves. Windows and
 * cursors travel as opaque pointers that are cast back to SDL types here. A window starts hidden,
 * and if made without graphics it can later be swapped for an OpenGL one, after which the old
 * pointer is dead. Failure reasons point into SDL's own error buffer, so they should be read
 * before the next SDL call.
 */
#include "os/Window.h"

#include "os/Env.h"
#include "os/Events.h"
#include "os/Stdio.h"
#include "os/X11Pointer.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace os {

namespace {

// Gives the held buttons as an SDL mask. Without video it returns 0 and leaves x and y alone, so
// callers preset them. If the X server cannot be asked, SDL's own state is the fallback.
uint32_t GlobalMouse(int* x, int* y)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    // SDL's global mouse state on X11 is refreshed only by the input
    // extension's raw motion events, which servers without it (or pointers
    // moved by synthetic input) never send, so it can stay where the pointer
    // first was: under the x11 driver the server itself is asked.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool left = false, right = false, middle = false;
    if (driver && std::strcmp(driver, "x11") == 0 && X11_QueryPointer(x, y, &left, &right, &middle))
        return (left ? SDL_BUTTON_LMASK : 0) | (right ? SDL_BUTTON_RMASK : 0) | (middle ? SDL_BUTTON_MMASK : 0);
    return SDL_GetGlobalMouseState(x, y);
}

SDL_Window* Native(void* window) { return static_cast<SDL_Window*>(window); }

// Looks only at the environment; whether the display really opens shows later, in
// SDL_InitSubSystem.
bool DisplayReachable()
{
    std::string value;
    return (Env_Get("DISPLAY", &value) && !value.empty()) || (Env_Get("WAYLAND_DISPLAY", &value) && !value.empty());
}

// Says once per process that the game runs without being shown.
void SayNoDisplay()
{
    static bool said = false;
    if (said) return;
    said = true;
    std::string display;
    const std::string text = Env_Get("DISPLAY", &display) && !display.empty()
                                 ? "No display could be opened at DISPLAY=" + display +
                                       ": the game runs offscreen and nothing will be shown.\n"
                                 : "No display found (DISPLAY is not set): the game runs offscreen and nothing will "
                                   "be shown.\n";
    Stderr_Write(text.data(), text.size());
}

// Override priority replaces a hint set earlier, which lets the fallback in Video_Init swap "x11"
// for "offscreen".
void UseDriver(const char* name) { SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name, SDL_HINT_OVERRIDE); }

bool Named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

// The OpenGL library stays loaded for the rest of the process once a game
// may draw: windows come and go with restarts (a game run after one
// without graphics too), and a driver unloaded with its window would leave
// its own blocks behind unreachable.
void KeepGraphicsLibrary()
{
    // Set only on success, so a failed load is tried again at the next call. SDL counts loads, and
    // this one is never given back, so destroying the last window does not unload the library.
    static bool kept = false;
    if (!kept) kept = SDL_GL_LoadLibrary(nullptr) == 0;
}

}  // namespace

// A driver named in the environment wins, then the caller's wish for offscreen; only with neither
// is one picked from the display variables. A failed OpenGL load does not make this return false.
bool Video_Init(bool preferOffscreen, const char** why, bool withoutGraphics)
{
    // A later call does not choose the driver again, but it can still load OpenGL when an earlier
    // one ran without graphics.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (!withoutGraphics) KeepGraphicsLibrary();
        return true;
    }
    std::string named, wayland;
    const bool driverNamed = Env_Get("SDL_VIDEODRIVER", &named) && !named.empty();
    // True when nobody chose a driver. Only then may a failed start be retried offscreen, and only
    // then is the player told about it.
    const bool fallBack = !driverNamed && !preferOffscreen;
    if (!driverNamed && preferOffscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    } else if (fallBack && !DisplayReachable()) {
        UseDriver("offscreen");
    } else if (fallBack && !(Env_Get("WAYLAND_DISPLAY", &wayland) && !wayland.empty())) {
        // Only an X display is named: no other driver is tried (their
        // libraries complain on the terminal when they find nothing).
        UseDriver("x11");
    }
    // Touches come as finger events only; the mouse is the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Without this, the click that gives the window focus would not also arrive as a button press.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // A display named but not reachable: the game still runs, unseen.
    if (!ok && fallBack) {
        UseDriver("offscreen");
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    const char* driver = ok ? SDL_GetCurrentVideoDriver() : nullptr;
    if (fallBack && (Named(driver, "offscreen") || Named(driver, "dummy"))) SayNoDisplay();
    if (!ok) {
        // After a retry this is the reason of the second attempt.
        if (why) *why = SDL_GetError();
        return false;
    }
    if (!withoutGraphics) KeepGraphicsLibrary();
    return true;
}

bool Display_UsableBounds(Rect* out)
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
    *out = {r.x, r.y, r.w, r.h};
    return true;
}

// Displays whose bounds cannot be read are left out, so a position in the list need not equal
// SDL's display index. A failed count is negative and gives an empty list.
std::vector<Rect> Display_Monitors()
{
    std::vector<Rect> monitors;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0) monitors.push_back({r.x, r.y, r.w, r.h});
    }
    return monitors;
}

// Uses the desktop mode rather than the current one, so an exclusive fullscreen window that
// changed the resolution does not alter the answer.
bool Display_Size(int32_t* width, int32_t* height)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

void* Window_Create(const char* title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                    const char** why)
{
    Uint32 sdl = (flags & WINDOW_NO_GRAPHICS) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (flags & WINDOW_RESIZABLE) sdl |= SDL_WINDOW_RESIZABLE;
    if (flags & WINDOW_BORDERLESS) sdl |= SDL_WINDOW_BORDERLESS;
    if (flags & WINDOW_FULLSCREEN) sdl |= SDL_WINDOW_FULLSCREEN;
    // SDL's desktop flag includes its plain fullscreen bit, so desktop mode wins when both are
    // asked for.
    if (flags & WINDOW_FULLSCREEN_DESKTOP) sdl |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Each axis is judged by itself: x = -1 with y = 40 centres the window across and puts it 40
    // down.
    const int px = x < 0 ? SDL_WINDOWPOS_CENTERED : x;
    const int py = y < 0 ? SDL_WINDOWPOS_CENTERED : y;
    SDL_Window* window = SDL_CreateWindow(title, px, py, width, height, sdl);
    if (!window && why) *why = SDL_GetError();
    return window;
}

// The new window is made before the old one is destroyed, so each failure path returns with the
// old one intact. On success the caller must drop the old pointer and use the returned one.
void* Window_AddGraphics(void* window, const char** why)
{
    SDL_Window* old = Native(window);
    const Uint32 flags = SDL_GetWindowFlags(old);
    if (flags & SDL_WINDOW_OPENGL) return window;
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    // The desktop flag carries the exclusive bit as well, so both kinds of fullscreen survive the
    // mask. Keeping the hidden bit means that a window already shown comes back shown.
    constexpr Uint32 kKept = SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP |
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &w, &h);
    SDL_Window* made = SDL_CreateWindow(SDL_GetWindowTitle(old), x, y, w, h, (flags & kKept) | SDL_WINDOW_OPENGL);
    if (!made) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    int limitW = 0, limitH = 0;
    SDL_GetWindowMinimumSize(old, &limitW, &limitH);
    // SDL reports 0 for a limit that was never set; there is nothing to copy then.
    if (limitW > 0 && limitH > 0) SDL_SetWindowMinimumSize(made, limitW, limitH);
    SDL_GetWindowMaximumSize(old, &limitW, &limitH);
    if (limitW > 0 && limitH > 0) SDL_SetWindowMaximumSize(made, limitW, limitH);
    SDL_DestroyWindow(old);
    return made;
}

void Window_Destroy(void* window)
{
    if (window) SDL_DestroyWindow(Native(window));
}

void Window_Show(void* window) { SDL_ShowWindow(Native(window)); }

void Window_SetTitle(void* window, const char* utf8) { SDL_SetWindowTitle(Native(window), utf8); }

// The zeros are written first, so the early return for a missing or minimised window still gives
// defined values. Minimised is taken from either the event layer or SDL, as SDL's size call alone
// would not give 0 x 0.
void Window_GetClientSize(void* window, int32_t* width, int32_t* height)
{
    *width = *height = 0;
    if (!window || Events_WindowMinimised() || (SDL_GetWindowFlags(Native(window)) & SDL_WINDOW_MINIMIZED)) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(Native(window), &w, &h);
    *width = w;
    *height = h;
}

void Window_SetClientSize(void* window, int32_t width, int32_t height) { SDL_SetWindowSize(Native(window), width, height); }

void Window_GetPosition(void* window, int32_t* x, int32_t* y)
{
    int px = 0, py = 0;
    if (window) SDL_GetWindowPosition(Native(window), &px, &py);
    *x = px;
    *y = py;
}

void Window_SetPosition(void* window, int32_t x, int32_t y) { SDL_SetWindowPosition(Native(window), x, y); }

void Window_GetBorders(void* window, int32_t* top, int32_t* left, int32_t* bottom, int32_t* right)
{
    int t = 0, l = 0, b = 0, r = 0;
    // On failure all four are reset, so that no partly filled result gets out.
    if (window && SDL_GetWindowBordersSize(Native(window), &t, &l, &b, &r) != 0) t = l = b = r = 0;
    *top = t;
    *left = l;
    *bottom = b;
    *right = r;
}

// With neither flag the mask stays 0, which takes the window back to windowed mode. If both are
// set, the later assignment makes it desktop fullscreen.
bool Window_SetFullscreen(void* window, uint32_t fullscreenFlags)
{
    Uint32 sdl = 0;
    if (fullscreenFlags & WINDOW_FULLSCREEN) sdl = SDL_WINDOW_FULLSCREEN;
    if (fullscreenFlags & WINDOW_FULLSCREEN_DESKTOP) sdl = SDL_WINDOW_FULLSCREEN_DESKTOP;
    return SDL_SetWindowFullscreen(Native(window), sdl) == 0;
}

void Window_SetBordered(void* window, bool bordered) { SDL_SetWindowBordered(Native(window), bordered ? SDL_TRUE : SDL_FALSE); }

void Window_SetSizeLimits(void* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight)
{
    SDL_SetWindowMinimumSize(Native(window), minWidth > 0 ? minWidth : 0, minHeight > 0 ? minHeight : 0);
    SDL_SetWindowMaximumSize(Native(window), maxWidth > 0 ? maxWidth : 0, maxHeight > 0 ? maxHeight : 0);
}

// The surface borrows the caller's pixels instead of copying them, so they must stay valid during
// the call. SDL keeps its own copy of the icon, which is why the surface can be freed at once.
// Rows are tightly packed: 32 pixels wide means 128 bytes a row.
bool Window_SetIcon(void* window, const uint32_t* rgba, int32_t width, int32_t height)
{
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(rgba), width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return false;
    SDL_SetWindowIcon(Native(window), icon);
    SDL_FreeSurface(icon);
    return true;
}

void Window_Minimise(void* window) { SDL_MinimizeWindow(Native(window)); }
void Window_Restore(void* window) { SDL_RestoreWindow(Native(window)); }

void Window_WarpMouse(void* window, int32_t x, int32_t y) { SDL_WarpMouseInWindow(Native(window), x, y); }

void Mouse_GetGlobal(int32_t* x, int32_t* y)
{
    int px = 0, py = 0;
    GlobalMouse(&px, &py);
    *x = px;
    *y = py;
}

// Renumbers the buttons, because SDL puts middle before right: a held right button is 4 in SDL's
// mask and 2 here, a middle one 2 and then 4. The side buttons appear only when the state came
// from SDL, since the X11 query reports three buttons.
uint32_t Mouse_GetGlobalState(int32_t* x, int32_t* y)
{
    int px = 0, py = 0;
    const uint32_t held = GlobalMouse(&px, &py);
    *x = px;
    *y = py;
    uint32_t buttons = 0;
    if (held & SDL_BUTTON_LMASK) buttons |= 1u << 0;
    if (held & SDL_BUTTON_RMASK) buttons |= 1u << 1;
    if (held & SDL_BUTTON_MMASK) buttons |= 1u << 2;
    if (held & SDL_BUTTON_X1MASK) buttons |= 1u << 3;
    if (held & SDL_BUTTON_X2MASK) buttons |= 1u << 4;
    return buttons;
}

void Mouse_Capture(bool on)
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void* Cursor_CreateSystem(CursorShape shape)
{
    // Indexed by CursorShape, so the order must follow that enum: CURSOR_SIZE_NESW is 3 and picks
    // the fourth entry. The index is not checked, so `shape` must be one of the enum's values.
    static const SDL_SystemCursor kSystem[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_SIZEALL,
    };
    return SDL_CreateSystemCursor(kSystem[shape]);
}

// Freeing the cursor in use makes SDL go back to its default one.
void Cursor_Free(void* cursor)
{
    if (cursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

void Cursor_Show(void* cursor)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (cursor) SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
    // Hiding leaves the chosen cursor set in SDL; only its visibility changes.
    SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace os
